#pragma once
// The program's name and version, as both faces print them.

#include <string>

namespace zd {

std::string versionText(); // "zarvo-dl <version>\n"

} // namespace zd
