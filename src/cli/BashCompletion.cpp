/*
 * Builds, as one string, a bash completion script from the window and headless option tables.
 * namesTaking and valueCases turn the options into case branches on the word before the cursor:
 * files or folders are completed for options that take them, and nothing is offered for typed
 * values. wordList gives the compgen word list used when the current word begins with '-'. The
 * script uses the headless table once "--headless" appears among the earlier words, and otherwise
 * the window table, with "--headless" itself added to the offered words.
 */
#include "cli/BashCompletion.h"

#include "cli/OptionTable.h"

#include <set>

namespace zd {
namespace {

// The names of every option of rows whose value is of the kind asked for, as a case pattern: "-o|--output".
std::string namesTaking(const std::vector<OptionRow>& rows, OptionValue value) {
    // The set sorts the names and drops duplicates, so a name shared by two rows of one kind
    // appears once; '-' sorts before letters, giving "--output|-o".
    std::set<std::string> names;
    for (const OptionRow& row : rows) {
        // Rows whose argument is optional are left out, so the word after such an option is
        // completed as an ordinary word, not as its value.
        if (row.value != value || row.argumentIsOptional)
            continue;
        if (!row.shortName.empty())
            names.insert(row.shortName);
        names.insert(row.longName);
    }
    std::string pattern;
    for (const std::string& name : names)
        pattern += (pattern.empty() ? "" : "|") + name;
    return pattern;
}

// The long names, and the short ones, that compgen offers for a word begun with '-'.
std::string wordList(const std::vector<OptionRow>& rows) {
    std::string words;
    for (const OptionRow& row : rows)
        words += (words.empty() ? "" : " ") + row.longName + (row.shortName.empty() ? "" : " " + row.shortName);
    return words;
}

// "    --output|-o) _zarvo_dl_folders ;;": the options of one face, by what their value is.
std::string valueCases(const std::vector<OptionRow>& rows) {
    std::string text;
    const auto branch = [&](OptionValue value, const char* action) {
        // A kind that no row takes adds no branch, so the case never gets an empty pattern.
        if (const std::string pattern = namesTaking(rows, value); !pattern.empty())
            text += "        " + pattern + ") " + action + " ;;\n";
    };
    branch(OptionValue::file, "_zarvo_dl_files");
    branch(OptionValue::folder, "_zarvo_dl_folders");
    // A number, an address or a token is the user's to type: nothing is offered.
    branch(OptionValue::number, "return 0");
    branch(OptionValue::address, "return 0");
    branch(OptionValue::text, "return 0");
    return text;
}

} // namespace

std::string bashCompletion() {
    const std::vector<OptionRow>& window = windowOptionRows();
    const std::vector<OptionRow>& headless = headlessOptionRows();
    // Each face's case branches and word list are spliced into the fixed text, so the script
    // follows the tables each time it is generated.
    return "# bash completion for zarvo-dl, made from its table of options.\n"
           "\n"
           "_zarvo_dl_files() {\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "}\n"
           "\n"
           "_zarvo_dl_folders() {\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
           "}\n"
           "\n"
           "_zarvo_dl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev='' i headless=''\n"
           "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    # bash splits \"--config=FILE\" at the '=' (COMP_WORDBREAKS): the option is the word before it.\n"
           "    if [[ $cur == = ]]; then\n"
           "        cur=''\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
           "    fi\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        [[ ${COMP_WORDS[i]} == --headless ]] && headless=1\n"
           "    done\n"
           "    COMPREPLY=()\n"
           "    if [[ -n $headless ]]; then\n"
           "        case $prev in\n" +
           valueCases(headless) +
           "        esac\n"
           "        [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '" +
           wordList(headless) +
           "' -- \"$cur\")\n"
           "    else\n"
           "        case $prev in\n" +
           valueCases(window) +
           "        esac\n"
           "        [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '--headless " +
           wordList(window) +
           "' -- \"$cur\")\n"
           "    fi\n"
           "    return 0\n"
           "}\n"
           "\n"
           "complete -F _zarvo_dl zarvo-dl\n";
}

} // namespace zd
