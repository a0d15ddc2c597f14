#include "download/TaggedMedia.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zd {
namespace {

namespace fs = std::filesystem;

// Whether a file is a track's complete file, with the media known and before it is.
TEST(HoldsMedia, TheMediasSizeOrBeforeItIsKnownAnyBytes) {
    test::TempFolder folder;
    const fs::path five = folder.path() / "five.mp4";
    std::ofstream(five) << "12345";
    const fs::path empty = folder.path() / "empty.mp4";
    std::ofstream{empty};
    const fs::path link = folder.path() / "link.mp4";
    fs::create_symlink(five, link);
    const fs::path subfolder = folder.path() / "folder.mp4";
    fs::create_directory(subfolder);

    struct Case {
        fs::path path;
        std::optional<MediaIdentity> media;
        bool holds;
    } cases[] = {
        {five, MediaIdentity{5, ""}, true},
        {five, MediaIdentity{6, ""}, false},
        {five, MediaIdentity{0, ""}, false}, // media of no known size is held by no file
        {five, std::nullopt, true},
        {empty, std::nullopt, false},
        {link, std::nullopt, false}, // a link is nobody's file
        {link, MediaIdentity{5, ""}, false},
        {subfolder, std::nullopt, false},
        {folder.path() / "missing.mp4", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(holdsMedia(c.path, c.media), c.holds)
            << c.path.filename() << " " << (c.media ? std::to_string(c.media->total) : "unknown");
}

} // namespace
} // namespace zd
