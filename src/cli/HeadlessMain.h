#pragma once
// The whole life of a headless run, from its options to its exit status:
// what main calls when the command line asks for --headless.

#include <string>
#include <vector>

namespace zd {

// arguments: everything after the program's name. Starts Qt (offscreen) only
// when the options are right.
int runHeadless(char* programName, const std::vector<std::string>& arguments);

} // namespace zd
