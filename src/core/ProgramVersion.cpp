/*
 * Builds the program's name-and-version line from ZD_VERSION.
 */
#include "core/ProgramVersion.h"

namespace zd {

std::string versionText() {
    return "zarvo-dl " ZD_VERSION "\n";
}

} // namespace zd
