/*
 * Gives each test a scratch folder, created uniquely with mkdtemp and removed recursively on
 * destruction, and adds helpers that read a file whole and list a folder's entries apart from
 * catalogue and watch files.
 */
#include "TempFolder.h"

#include "catalogue/Catalogue.h"
#include "core/watch/FolderWatch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zd::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zd-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to live in a mutable
    // string.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> entriesBesideCatalogue(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    // rfind at position 0 is a prefix test, so every name that starts with Catalogue::fileName is
    // skipped, not only the exact name.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(Catalogue::fileName, 0) != 0 &&
            entry.path().filename() != FolderWatch::fileName)
            entries.push_back(entry.path());
    return entries;
}

} // namespace zd::test
