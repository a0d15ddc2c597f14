#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <vector>

namespace zd::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text ending in "/", the way the save folder is written.
    std::string folderText() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// Whole contents of a file, or an empty string when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// What a save folder holds beside the library's catalogue (and its journal)
// and its watch file: the tracks and their partial files.
std::vector<std::filesystem::path> entriesBesideCatalogue(const std::filesystem::path& folder);

} // namespace zd::test
