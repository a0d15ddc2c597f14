// The stream TagLib rewrites a file through: what it inserts and removes leaves
// exactly the bytes it should, across many blocks of the moves it makes, and a
// write it cannot make is told, not dropped.

#include "tags/CheckedFileStream.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zd {
namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(CheckedFileStream, InsertsAndRemovesExactlyTheBytesAsked) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "f";
    const std::string original = pattern(300000); // several blocks of a move
    struct Case {
        const char* name;
        bool insert;
        unsigned long start;
        unsigned long count; // bytes replaced or removed
        std::string data;
    };
    const Case cases[] = {
        {"grows near the start", true, 100, 0, "0123456789"},
        {"grows by more than a block", true, 5, 3, pattern(70000)},
        {"shrinks", true, 100, 10, "abc"},
        {"replaces as many", true, 100, 5, "vwxyz"},
        {"appends at the end", true, 300000, 0, "end"},
        {"removes more than a block", false, 5, 140000, ""},
        {"removes up to the end", false, 299990, 10, ""},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        std::string expected = original;
        {
            CheckedFileStream stream(file.string());
            ASSERT_FALSE(stream.readOnly());
            if (c.insert) {
                stream.insert(TagLib::ByteVector(c.data.data(), static_cast<unsigned>(c.data.size())), c.start,
                              c.count);
                expected.replace(c.start, c.count, c.data);
            } else {
                stream.removeBlock(c.start, c.count);
                expected.erase(c.start, c.count);
            }
            EXPECT_FALSE(stream.failed()) << c.name;
            EXPECT_EQ(stream.length(), static_cast<long>(expected.size())) << c.name;
        }
        EXPECT_TRUE(test::readWholeFile(file) == expected) << c.name;
    }
}

TEST(CheckedFileStream, AWriteItCannotMakeIsToldAndTheFileKept) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "f";
    std::ofstream(file, std::ios::binary) << "bytes";
    CheckedFileStream stream(file.string(), true);
    stream.insert("more", 0, 0);
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(test::readWholeFile(file), "bytes");
}

} // namespace
} // namespace zd
