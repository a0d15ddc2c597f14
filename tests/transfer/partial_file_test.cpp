// Two writers on one partial file, as two copies of the program on one save
// folder make them: the one that holds "<name>.part" finishes it exactly, the
// other one touches nothing, and a writer whose file was taken from under it
// never finishes someone else's file.

#include "transfer/PartialFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

namespace zd {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

class PartialFileTest : public ::testing::Test {
protected:
    fs::path part() const { return temp.path() / "x.mp4.part"; }
    fs::path final() const { return temp.path() / "x.mp4"; }
    Text folder() const { return temp.folderText(); }

    TempFolder temp;
    const std::string firstHalf = std::string(1000, 'a');
    const std::string secondHalf = std::string(1000, 'A');
};

TEST_F(PartialFileTest, ASecondWriterLeavesAPartialFileTheFirstHoldsAsItIs) {
    struct Case {
        const char* name;
        std::function<bool(PartialFile& second, const Text& folder)> refused; // true when it was turned away
    };
    const Case cases[] = {
        {"create", [](PartialFile& second,
                      const Text& folder) { return !second.create(folder, "x.mp4") && second.heldElsewhere(); }},
        {"append",
         [](PartialFile& second, const Text& folder) {
             return !second.openToAppend(folder, "x.mp4", 1000) && second.heldElsewhere();
         }},
        {"promote",
         [](PartialFile&, const Text& folder) {
             return PartialFile::promote(folder, "x.mp4") == PartialFile::Step::heldElsewhere;
         }},
        {"remove",
         [](PartialFile&, const Text& folder) {
             return PartialFile::remove(folder, "x.mp4") == PartialFile::Step::heldElsewhere;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartialFile first, second;
        ASSERT_TRUE(first.create(folder(), "x.mp4"));
        ASSERT_TRUE(first.write(firstHalf.data(), firstHalf.size()));

        EXPECT_TRUE(c.refused(second, folder()));
        EXPECT_EQ(test::readWholeFile(part()), firstHalf);
        EXPECT_FALSE(fs::exists(final()));

        ASSERT_TRUE(first.write(secondHalf.data(), secondHalf.size()));
        ASSERT_TRUE(first.finish(true));
        EXPECT_EQ(test::readWholeFile(final()), firstHalf + secondHalf);
        EXPECT_FALSE(fs::exists(part()));
        fs::remove(final());
    }
    // Once the first one is done, the name is free for the next writer.
    PartialFile next;
    EXPECT_TRUE(next.create(folder(), "x.mp4"));
    EXPECT_FALSE(next.heldElsewhere());
}

// What another copy may have done behind a writer's back: removed its file, or
// put its own in its place. The writer then fails as held elsewhere, renames
// nothing into place and removes nothing that is not its own.
TEST_F(PartialFileTest, AWriterWhoseFileWasTakenNeverFinishesIt) {
    const std::string others = std::string(400, 'b');
    for (const bool replaced : {false, true}) {
        for (const bool keepOnFailure : {false, true}) {
            SCOPED_TRACE(std::string(replaced ? "replaced" : "removed") + (keepOnFailure ? ", kept" : ""));
            PartialFile writer;
            writer.setKeepPartOnFailure(keepOnFailure);
            ASSERT_TRUE(writer.create(folder(), "x.mp4"));
            ASSERT_TRUE(writer.write(firstHalf.data(), firstHalf.size()));
            fs::remove(part());
            if (replaced)
                std::ofstream(part(), std::ios::binary) << others;
            ASSERT_TRUE(writer.write(secondHalf.data(), secondHalf.size()));

            EXPECT_FALSE(writer.finish(true));
            EXPECT_TRUE(writer.heldElsewhere());
            EXPECT_FALSE(fs::exists(final()));
            EXPECT_EQ(fs::exists(part()), replaced);
            EXPECT_EQ(test::readWholeFile(part()), replaced ? others : "");
            fs::remove(part());
        }
    }
}

// Continuing a partial file whose size is not the one measured means that
// another writer was at it in between; removing one that is gone already is done.
TEST_F(PartialFileTest, APartialFileThatChangedSizeOrWentIsNotContinued) {
    PartialFile writer;
    EXPECT_FALSE(writer.openToAppend(folder(), "x.mp4", 1000));
    EXPECT_TRUE(writer.heldElsewhere()) << "gone since it was measured";
    std::ofstream(part(), std::ios::binary) << firstHalf;
    EXPECT_FALSE(writer.openToAppend(folder(), "x.mp4", 600));
    EXPECT_TRUE(writer.heldElsewhere());
    EXPECT_EQ(test::readWholeFile(part()), firstHalf);
    ASSERT_TRUE(writer.openToAppend(folder(), "x.mp4", 1000));
    ASSERT_TRUE(writer.write(secondHalf.data(), secondHalf.size()));
    ASSERT_TRUE(writer.finish(true));
    EXPECT_EQ(test::readWholeFile(final()), firstHalf + secondHalf);
    // Nothing left to remove is no failure; a link there goes, and what it points at stays.
    EXPECT_EQ(PartialFile::remove(folder(), "x.mp4"), PartialFile::Step::done);
    fs::create_symlink(final(), part());
    EXPECT_EQ(PartialFile::remove(folder(), "x.mp4"), PartialFile::Step::done);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part())));
    EXPECT_EQ(test::readWholeFile(final()), firstHalf + secondHalf);
}

// Starting anew leaves nothing of what stood at the partial name: a longer file
// left by an earlier run must not show through past the end of the new body.
TEST_F(PartialFileTest, StartingAnewKeepsNothingOfAnEarlierPartialFile) {
    const struct {
        const char* name;
        std::optional<std::string> planted; // none: no file at the name
    } cases[] = {{"none", std::nullopt}, {"empty", ""}, {"longer than the body", std::string(3000, 's')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.planted)
            std::ofstream(part(), std::ios::binary) << *c.planted;
        PartialFile writer;
        ASSERT_TRUE(writer.create(folder(), "x.mp4")) << writer.error();
        ASSERT_TRUE(writer.write(secondHalf.data(), secondHalf.size()));
        ASSERT_TRUE(writer.finish(true));
        EXPECT_EQ(test::readWholeFile(final()), secondHalf);
        fs::remove(final());
    }
}

// The last step before the rename sees the file under its lock: what it writes goes
// with the file, and a file it answers is unfit is removed, never kept to be continued.
TEST_F(PartialFileTest, TheLastStepsChangesGoWithTheFileAndAFileItSpoiledIsRemoved) {
    for (const bool fit : {true, false}) {
        PartialFile writer;
        writer.setKeepPartOnFailure(true);
        ASSERT_TRUE(writer.create(folder(), "x.mp4")) << writer.error();
        ASSERT_TRUE(writer.write(firstHalf.data(), firstHalf.size()));
        const auto step = [&](int fd) { return ::write(fd, "!", 1) == 1 && fit; };
        EXPECT_EQ(writer.finish(true, step), fit);
        EXPECT_FALSE(fs::exists(part())) << fit;
        EXPECT_EQ(fs::exists(final()), fit);
        if (fit) {
            EXPECT_EQ(test::readWholeFile(final()), firstHalf + "!");
        }
        fs::remove(final());
    }
}

// A partial file that is a hard link shares its bytes with a file outside the
// folder: starting anew gives the name a file of its own, and it is never continued.
TEST_F(PartialFileTest, AHardLinkedPartialFileNeverWritesTheOtherFile) {
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    std::ofstream(elsewhere, std::ios::binary) << firstHalf;
    fs::create_hard_link(elsewhere, part());
    PartialFile writer;
    EXPECT_FALSE(writer.openToAppend(folder(), "x.mp4", 1000));
    EXPECT_FALSE(writer.heldElsewhere());
    ASSERT_TRUE(writer.create(folder(), "x.mp4"));
    EXPECT_TRUE(writer.replacedOddPart());
    ASSERT_TRUE(writer.write(secondHalf.data(), secondHalf.size()));
    ASSERT_TRUE(writer.finish(true));
    EXPECT_EQ(test::readWholeFile(final()), secondHalf);
    EXPECT_EQ(test::readWholeFile(elsewhere), firstHalf);
    EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
}

} // namespace
} // namespace zd
