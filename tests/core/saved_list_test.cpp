// The list kept between sessions: what is written comes back as it was, a
// file that is not such a list is refused and moved aside (never written
// over), a write replaces the file whole, and only one window keeps the list.

#include "core/KeptSettings.h"
#include "core/SavedList.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace zd {
namespace {

SavedBatch sampleBatch() {
    SavedBatch batch;
    batch.address = "http://music.example/sort/c1/[1-3].html";
    batch.settings.saveFolder = "/home/用户/Music/DJ/";
    batch.settings.intervalSeconds = TypedSeconds::typed(utf8ToCp936("０９"));
    batch.settings.watchdog = true;
    batch.settings.watchdogSeconds = TypedSeconds::typed("45");
    batch.settings.skipExisting = false;
    batch.settings.fastMode = true;
    batch.settings.parallel = 3;
    batch.settings.downloadRecord = "/elsewhere/downloaded.txt";
    batch.currentRow = 1;
    batch.settings.proxy = "http://me:s3cret@127.0.0.1:3128";
    batch.settings.rateLimit = 512 * 1024;
    batch.settings.playlistFile = "/home/u/Music/DJ/list.m3u";
    batch.settings.writeTags = true;
    batch.settings.analyze = true;
    for (const RowState state : {RowState::complete, RowState::downloading, RowState::failed}) {
        TrackRecord record;
        record.number = numberToText(static_cast<double>(batch.rows.size() + 1));
        record.name = utf8ToCp936("舞曲 \"" + std::to_string(batch.rows.size()) + "\"");
        record.link = "http://music.example/play/" + record.number + ".html";
        record.state = state;
        record.siteRoot = "http://music.example/";
        record.total = 7'000'000'000LL; // beyond 32 bits
        record.validator = "\"etag-" + record.number + "\"";
        record.fileName = record.number + " (2).mp4";
        record.album = utf8ToCp936("慢摇舞曲 - 苇歌音乐网");
        batch.rows.push_back(std::make_shared<const TrackRecord>(record));
    }
    return batch;
}

TEST(SavedList, ABatchComesBackAsItWasWritten) {
    const SavedBatch written = sampleBatch();
    const std::optional<SavedBatch> read = parseSavedBatch(savedBatchJson(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address, written.address);
    const RunSettings& settings = read->settings;
    EXPECT_EQ(settings.saveFolder, written.settings.saveFolder);
    EXPECT_EQ(settings.intervalSeconds.text(), utf8ToCp936("０９")) << "as typed";
    EXPECT_EQ(settings.intervalSeconds.seconds(), 9);
    EXPECT_TRUE(settings.watchdog);
    EXPECT_EQ(settings.watchdogSeconds.seconds(), 45);
    EXPECT_FALSE(settings.skipExisting);
    EXPECT_TRUE(settings.fastMode);
    EXPECT_EQ(settings.parallel, 3);
    EXPECT_EQ(settings.downloadRecord, keptRecordName) << "the window's, beside the list";
    EXPECT_EQ(read->currentRow, 1);
    EXPECT_EQ(settings.proxy, "http://me@127.0.0.1:3128") << "the password is never kept";
    EXPECT_EQ(settings.rateLimit, 512 * 1024);
    EXPECT_EQ(settings.playlistFile, keptPlaylistName) << "the window names each run's anew";
    EXPECT_TRUE(settings.writeTags);
    EXPECT_TRUE(settings.analyze);
    EXPECT_EQ(savedBatchJson(written).indexOf("s3cret"), -1);
    ASSERT_EQ(read->rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->rows[i]->number, written.rows[i]->number);
        EXPECT_EQ(read->rows[i]->name, written.rows[i]->name);
        EXPECT_EQ(read->rows[i]->link, written.rows[i]->link);
        EXPECT_EQ(read->rows[i]->state, written.rows[i]->state);
        EXPECT_EQ(read->rows[i]->siteRoot, written.rows[i]->siteRoot);
        EXPECT_EQ(read->rows[i]->total, written.rows[i]->total);
        EXPECT_EQ(read->rows[i]->validator, written.rows[i]->validator);
        EXPECT_EQ(read->rows[i]->fileName, written.rows[i]->fileName);
        EXPECT_EQ(read->rows[i]->album, written.rows[i]->album);
    }
}

// The states are kept as the words the list has always held, so that older and
// newer versions read each other's lists.
TEST(SavedList, StatesAreKeptInTheFormatEveryVersionReads) {
    const struct {
        RowState state;
        const char* kept;
        RowState readBack; // a hand-off is the command line's: a kept list takes it as waiting
    } states[] = {
        {RowState::waiting, "等待下载", RowState::waiting},
        {RowState::downloading, "正在下载", RowState::downloading},
        {RowState::complete, "下载完成", RowState::complete},
        {RowState::failed, "下载错误", RowState::failed},
        {RowState::handedOff, "已交给aria2", RowState::waiting},
    };
    for (const auto& s : states) {
        SavedBatch batch;
        TrackRecord record;
        record.state = s.state;
        batch.rows.push_back(std::make_shared<const TrackRecord>(record));
        const QByteArray json = savedBatchJson(batch);
        EXPECT_NE(json.indexOf(QByteArray("\"state\": \"") + s.kept + "\""), -1) << s.kept << "\n" << json.constData();
        const std::optional<SavedBatch> read = parseSavedBatch(json);
        ASSERT_TRUE(read && read->rows.size() == 1u) << s.kept;
        EXPECT_EQ(read->rows[0]->state, s.readBack) << s.kept;
    }

    // A list as the program has written it all along.
    const std::optional<SavedBatch> kept = parseSavedBatch(R"({
    "address": "http://music.example/sort/c1/1.html", "currentRow": 1, "fastMode": false, "interval": "15",
    "keepRecord": false, "parallel": 1, "proxy": "", "rateLimitKBps": "", "saveFolder": "/home/u/DJ/",
    "skipExisting": true, "version": 1, "watchdog": false, "watchdogSeconds": "60",
    "rows": [
        {"fileName": "a.mp4", "link": "http://music.example/play/1.html", "name": "a", "number": "1",
         "siteRoot": "http://music.example/", "state": "下载完成", "total": 3000, "validator": "\"e1\""},
        {"fileName": "b.mp4", "link": "http://music.example/play/2.html", "name": "b", "number": "2",
         "siteRoot": "http://music.example/", "state": "正在下载", "total": 0, "validator": ""},
        {"fileName": "c.mp4", "link": "http://music.example/play/3.html", "name": "c", "number": "3",
         "siteRoot": "http://music.example/", "state": "下载错误", "total": 0, "validator": ""},
        {"fileName": "d.mp4", "link": "http://music.example/play/4.html", "name": "d", "number": "4",
         "siteRoot": "http://music.example/", "state": "等待下载", "total": 0, "validator": ""}
    ]
})");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->rows.size(), 4u);
    const RowState expected[] = {RowState::complete, RowState::downloading, RowState::failed, RowState::waiting};
    for (size_t row = 0; row < 4; ++row)
        EXPECT_EQ(kept->rows[row]->state, expected[row]) << row;
    EXPECT_EQ(kept->rows[0]->total, 3000);
    EXPECT_EQ(kept->currentRow, 1);
}

TEST(SavedList, EveryRowGetsAFileNameOfItsOwnWhenListed) {
    const auto record = [](const char* name, const char* fileName = "") {
        TrackRecord r;
        r.name = utf8ToCp936(name);
        r.fileName = utf8ToCp936(fileName);
        return r;
    };
    std::vector<TrackRecord> list{record("同名"), record("同名"), record("a/b"), record("a_b"),
                                  // A kept name stays; one that is not a safe name, or one taken, is given anew.
                                  record("kept", "kept (7).mp4"), record("x", "../../x.mp4"), record("y", "同名.mp4"),
                                  record("同名")};
    giveFileNames(list);
    const char* expected[] = {"同名.mp4",     "同名 (2).mp4", "a_b.mp4", "a_b (2).mp4",
                              "kept (7).mp4", "x.mp4",        "y.mp4",   "同名 (3).mp4"};
    for (size_t row = 0; row < list.size(); ++row)
        EXPECT_EQ(cp936ToUtf8(list[row].fileName), expected[row]) << row;
}

TEST(SavedList, WhatIsNotSuchAListIsRefused) {
    const char* refused[] = {
        "",
        "{\"version\": 1, \"rows\": [",                     // cut off mid-write
        "[1, 2, 3]",                                        // not an object
        "{\"version\": 2, \"rows\": []}",                   // another format
        "{\"version\": 1}",                                 // no rows
        "{\"version\": 1, \"rows\": [7]}",                  // a row that is no object
        "{\"version\": 1, \"rows\": [{\"name\": 5}]}",      // a field of the wrong type
        "{\"version\": 1, \"interval\": [], \"rows\": []}", // a setting of the wrong type
        "\xEF\xBB\xBF\xFF\xFE garbage \x01\x02",            // bytes of no text at all
    };
    for (const char* bytes : refused) {
        QString error;
        EXPECT_FALSE(parseSavedBatch(QByteArray(bytes), &error)) << bytes;
        EXPECT_FALSE(error.isEmpty()) << bytes;
    }
    // Readable but odd: an unknown state waits, a current row past the end is the end.
    const std::optional<SavedBatch> odd =
        parseSavedBatch("{\"version\": 1, \"currentRow\": 99, \"rows\": [{\"name\": \"x\", \"state\": \"paused\"}]}");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->rows[0]->state, RowState::waiting);
    EXPECT_EQ(odd->currentRow, 1);
}

// A list as this program has always written it comes back with the same fields;
// one from before the network settings, the fast mode and the tags takes their defaults.
TEST(SavedList, ListsOfEarlierSessionsLoadAndAreWrittenAsTheyWere) {
    const QByteArray kept = R"({
        "version": 1, "address": "http://music.example/sort/c1/1.html", "saveFolder": "/srv/dj/",
        "interval": " 9s", "watchdog": true, "watchdogSeconds": "45", "skipExisting": false, "keepRecord": true,
        "proxy": "http://me@127.0.0.1:3128", "rateLimitKBps": "256", "fastMode": true, "parallel": 3,
        "currentRow": 0, "rows": []})";
    const std::optional<SavedBatch> read = parseSavedBatch(kept);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->settings.intervalSeconds.seconds(), 9);
    EXPECT_EQ(QJsonDocument::fromJson(savedBatchJson(*read)), QJsonDocument::fromJson(kept));
    // A speed written by hand, or typed oddly, is kept as it was.
    for (const char* typed : {"0", "007", " 5", "x12"}) {
        QByteArray odd = kept;
        odd.replace(R"("rateLimitKBps": "256")", QByteArray(R"("rateLimitKBps": ")") + typed + "\"");
        const std::optional<SavedBatch> oddRead = parseSavedBatch(odd);
        ASSERT_TRUE(oddRead) << typed;
        EXPECT_EQ(QJsonDocument::fromJson(savedBatchJson(*oddRead)), QJsonDocument::fromJson(odd)) << typed;
    }

    const std::optional<SavedBatch> older = parseSavedBatch(R"({"version": 1, "interval": "20", "rows": []})");
    ASSERT_TRUE(older);
    const RunSettings& settings = older->settings;
    EXPECT_EQ(settings.intervalSeconds.seconds(), 20);
    EXPECT_EQ(settings.watchdogSeconds.text(), "60");
    EXPECT_TRUE(settings.skipExisting);
    EXPECT_TRUE(settings.proxy.empty());
    EXPECT_EQ(settings.rateLimit, 0);
    EXPECT_FALSE(settings.fastMode);
    EXPECT_EQ(settings.parallel, 1);
    EXPECT_TRUE(settings.downloadRecord.empty());
    EXPECT_TRUE(settings.playlistFile.empty());
    EXPECT_FALSE(settings.writeTags);
    EXPECT_FALSE(settings.analyze);
}

// A size that is no whole number of bytes in range is read as unknown; the row and
// the rows after it load as usual. A number beyond any double is refused by the
// JSON reader itself, and the list with it.
TEST(SavedList, ASizeOutOfRangeIsReadAsUnknown) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"7000000000", 7'000'000'000LL},
        {"1e30", 0},
        {"9223372036854775808", 0},
        {"-5", 0},
        {"2.5", 0},
        {"\"12\"", 0},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
    };
    for (const auto& [total, expected] : cases) {
        const std::string json = std::string("{\"version\": 1, \"rows\": [{\"name\": \"a\", \"total\": ") + total +
                                 "}, {\"name\": \"b\", \"total\": 5}]}";
        const std::optional<SavedBatch> read = parseSavedBatch(QByteArray::fromStdString(json));
        ASSERT_EQ(read.has_value(), expected.has_value()) << total;
        if (!read)
            continue;
        ASSERT_EQ(read->rows.size(), 2u) << total;
        EXPECT_EQ(read->rows[0]->total, *expected) << total;
        EXPECT_EQ(read->rows[1]->total, 5) << total;
    }
}

TEST(SavedList, AnUnreadableFileIsMovedAsideBeforeAnythingIsWritten) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "list.json";
    std::ofstream(path, std::ios::binary) << "{\"version\": 1, \"rows\": [";
    SavedList list(QString::fromStdString(path.string()));
    list.setSource([] { return sampleBatch(); });

    const SavedList::Loaded loaded = list.load();
    EXPECT_FALSE(loaded.batch);
    EXPECT_EQ(loaded.movedAside.toStdString(), path.string() + ".bad");
    EXPECT_EQ(test::readWholeFile(path.string() + ".bad"), "{\"version\": 1, \"rows\": [");
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(list.saveNow());
    QFile written(QString::fromStdString(path.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(parseSavedBatch(written.readAll()));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"list.json", "list.json.bad", "list.json.lock"}));
}

TEST(SavedList, NothingIsWrittenOverAFileThatWasNeverRead) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "list.json";
    std::ofstream(path, std::ios::binary) << "kept";
    SavedList list(QString::fromStdString(path.string()));
    list.setSource([] { return sampleBatch(); });
    list.scheduleSave();
    EXPECT_FALSE(list.saveNow());
    EXPECT_EQ(test::readWholeFile(path), "kept");
}

TEST(SavedList, ChangesAreWrittenWithinAboutASecondAndTogether) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "sub" / "list.json";
    SavedList list(QString::fromStdString(path.string()));
    int reads = 0;
    list.setSource([&] {
        ++reads;
        return sampleBatch();
    });
    EXPECT_FALSE(list.load().batch); // no file yet: nothing to restore, nothing moved
    for (int i = 0; i < 50; ++i)
        list.scheduleSave();
    ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(path); }, 20000));
    EXPECT_EQ(reads, 1) << "fifty changes, one write";
}

TEST(SavedList, AnEarlierBatchWrittenInTheBackgroundNeverReplacesALaterOne) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "list.json";
    SavedList list(QString::fromStdString(path.string()));
    SavedBatch batch;
    list.setSource([&] { return batch; });
    list.load();
    for (int i = 0; i < 20000; ++i) // long enough to be still on its way
        batch.rows.push_back(sampleBatch().rows[static_cast<size_t>(i % 3)]);
    list.saveSoon();
    batch.rows.clear(); // 删除全部, then the program ends
    ASSERT_TRUE(list.saveNow());
    list.flush();
    const std::optional<SavedBatch> kept = parseSavedBatch(QByteArray::fromStdString(test::readWholeFile(path)));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->rows.empty());
}

// Two writers of one list at once (threads here, two programs alike) each write
// through a temporary file of their own: the list is always one whole write.
TEST(SavedList, WritersAtOnceNeverShareATemporaryFile) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "list.json";
    const QString listPath = QString::fromStdString(path.string());
    const QByteArray contents[] = {QByteArray(64 * 1024, 'a'), QByteArray(96 * 1024, 'b')};
    std::atomic<int> failures{0}, writersDone{0};
    std::vector<std::thread> writers;
    for (const QByteArray& bytes : contents)
        writers.emplace_back([&, bytes] {
            for (int i = 0; i < 50; ++i)
                failures += writeFileAtomically(listPath, bytes) ? 0 : 1;
            ++writersDone;
        });
    int torn = 0;
    while (writersDone.load() < 2) {
        const std::string read = test::readWholeFile(path);
        torn += read.empty() || read == contents[0].toStdString() || read == contents[1].toStdString() ? 0 : 1;
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn, 0);
    const std::string last = test::readWholeFile(path);
    EXPECT_TRUE(last == contents[0].toStdString() || last == contents[1].toStdString());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file is left";
}

// The first window keeps the list; a second one shows it but never writes it,
// nor moves aside a list it cannot read. Once the first is gone, the next one keeps it.
TEST(SavedList, OnlyTheFirstListOnAFileKeepsIt) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "list.json";
    const QString listPath = QString::fromStdString(path.string());
    SavedBatch mine = sampleBatch(), theirs = sampleBatch();
    theirs.address = "http://music.example/sort/other/1.html";
    ASSERT_TRUE(writeFileAtomically(listPath, savedBatchJson(mine)));
    const std::string onDisk = test::readWholeFile(path);

    auto first = std::make_unique<SavedList>(listPath);
    first->setSource([&] { return mine; });
    const SavedList::Loaded firstLoaded = first->load();
    EXPECT_FALSE(firstLoaded.readOnly);

    SavedList second(listPath);
    second.setSource([&] { return theirs; });
    const SavedList::Loaded secondLoaded = second.load();
    EXPECT_TRUE(secondLoaded.readOnly);
    ASSERT_TRUE(secondLoaded.batch);
    EXPECT_EQ(secondLoaded.batch->address, mine.address);
    second.scheduleSave();
    second.saveSoon();
    EXPECT_FALSE(second.saveNow());
    second.flush();
    EXPECT_EQ(test::readWholeFile(path), onDisk);

    std::ofstream(path, std::ios::binary) << "{\"version\": 1, \"rows\": [";
    SavedList third(listPath);
    const SavedList::Loaded thirdLoaded = third.load();
    EXPECT_TRUE(thirdLoaded.readOnly);
    EXPECT_FALSE(thirdLoaded.batch);
    EXPECT_TRUE(thirdLoaded.movedAside.isEmpty());
    EXPECT_EQ(test::readWholeFile(path), "{\"version\": 1, \"rows\": [");

    mine.address = "http://music.example/sort/mine/2.html";
    ASSERT_TRUE(first->saveNow());
    first.reset();
    SavedList next(listPath);
    const SavedList::Loaded nextLoaded = next.load();
    EXPECT_FALSE(nextLoaded.readOnly);
    ASSERT_TRUE(nextLoaded.batch);
    EXPECT_EQ(nextLoaded.batch->address, mine.address);
}

} // namespace
} // namespace zd
