#pragma once
// The completion of zarvo-dl's command line in bash, made from the table of
// options: the options of the face the command line names, and files or
// folders after an option that takes one.

#include <string>

namespace zd {

// A script for bash-completion's folder (…/bash-completion/completions/zarvo-dl).
std::string bashCompletion();

} // namespace zd
