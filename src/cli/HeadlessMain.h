#pragma once
// The whole life of a headless run, from its options to its exit status:
// what main calls when the command line asks for --headless.

namespace zd {

// argc and argv: main's own, whose strings the secrets are hidden in (they
// are what the process list shows). Starts Qt (offscreen) only when the
// options are right.
int runHeadless(int argc, char* argv[]);

} // namespace zd
