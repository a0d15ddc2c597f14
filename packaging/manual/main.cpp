// Writes the manual page or the bash completion, both made from the program's
// table of options, for the build to install:
//   zd_manual page DATE FILE | zd_manual completion FILE

#include "cli/BashCompletion.h"
#include "cli/ManualPage.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char* argv[]) {
    const std::string what = argc > 1 ? argv[1] : "";
    std::string text;
    const char* file = nullptr;
    if (what == "page" && argc == 4) {
        text = zd::manualPage(argv[2]);
        file = argv[3];
    } else if (what == "completion" && argc == 3) {
        text = zd::bashCompletion();
        file = argv[2];
    } else {
        std::fputs("usage: zd_manual page DATE FILE | zd_manual completion FILE\n", stderr);
        return 2;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "zd_manual: cannot write %s\n", file);
        return 1;
    }
    return 0;
}
