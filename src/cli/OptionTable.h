#pragma once
// Every option the program takes, in both faces, as plain rows: the usage
// texts, the manual page and the shell completion are all made from these,
// so that none of them can name an option another does not, or describe it
// otherwise.

#include <string>
#include <vector>

namespace zd {

// What the argument of an option is, for the shell to offer while it is typed.
enum class OptionValue { none, file, folder, number, address, text };

struct OptionRow {
    std::string shortName;                // "-o", or empty
    std::string longName;                 // "--output"
    std::string argument;                 // "DIR" as the texts name it; empty when the option takes none
    bool argumentIsOptional;              // "--watch [MINUTES]": the option stands alone too
    OptionValue value;                    // none when argument is empty
    std::vector<std::string> description; // lines as the usage text wraps them
};

// The options of zarvo-dl --headless, in the order the usage text lists them.
const std::vector<OptionRow>& headlessOptionRows();

// The options of the window's command line (zarvo-dl [OPTION]... [ADDRESS]).
const std::vector<OptionRow>& windowOptionRows();

// "  -o, --output DIR        save folder …": each row's names, then its lines in
// a column at descriptionColumn (or two spaces after names that reach it).
std::string optionLines(const std::vector<OptionRow>& rows, size_t descriptionColumn);

// Sentences the usage text and the manual page both carry, as lines of the usage text.
std::vector<std::string> environmentLines();
std::vector<std::string> exitStatusLines();

// What zarvo-dl --headless --help prints.
std::string headlessUsageText();

// What zarvo-dl --help prints.
std::string windowUsageText();

} // namespace zd
