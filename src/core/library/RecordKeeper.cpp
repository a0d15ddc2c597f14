/*
 * Reads the download record through one private open that openForList and openForRun share;
 * readForList_ lets the run after a list take that list's read instead of reading again.
 * completeRecorded marks complete every row the record names, and knownOf decides how a listed
 * track is known, in this order: the record, then the pages the catalogue held complete, then,
 * only with skipExisting, a media file under the track's own name in the save folder. Failures
 * come back as words for the user, and a closed record makes add, notice and completeRecorded do
 * nothing.
 */
#include "core/library/RecordKeeper.h"

#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/library/RunCatalogue.h"
#include "download/MediaFileName.h"
#include "download/TaggedMedia.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include <utility>

namespace zd {

std::optional<Text> RecordKeeper::open(const std::filesystem::path& path) {
    // An empty path is no refusal: the record is closed, and later calls then see it closed.
    if (path.empty()) {
        record_.close();
        return std::nullopt;
    }
    if (!record_.open(path.string()))
        return utf8ToCp936("下载记录无法读取，未开始下载：" + record_.error());
    return std::nullopt;
}

std::optional<Text> RecordKeeper::openForList(const std::filesystem::path& path) {
    std::optional<Text> refusal = open(path);
    if (!refusal)
        readForList_ = record_.isOpen();
    return refusal;
}

std::optional<Text> RecordKeeper::openForRun(const std::filesystem::path& path) {
    // exchange clears the flag whatever comes next, so only the first run after a list skips the
    // read; an empty path still goes to open and closes the record.
    if (std::exchange(readForList_, false) && !path.empty())
        return std::nullopt;
    return open(path);
}

void RecordKeeper::completeRecorded(TrackTable& tracks, const std::function<void(int row, int64_t rowId)>& done) const {
    if (!record_.isOpen())
        return;
    // The table is read anew at each row: done may have changed it.
    for (int row = 0; row < tracks.rowCount(); ++row) {
        // Rows already complete are skipped, so done is never told twice of one row.
        if (!record_.contains(tracks.cellText(row, TrackTable::linkColumn)) || tracks.state(row) == RowState::complete)
            continue;
        tracks.setState(row, RowState::complete);
        done(row, tracks.rowId(row));
    }
}

std::optional<Text> RecordKeeper::notice() const {
    if (!record_.isOpen() || record_.notice().empty())
        return std::nullopt;
    return utf8ToCp936("下载记录中有损坏的行，已略过：" + record_.notice());
}

std::optional<Text> RecordKeeper::add(const Text& pageLink) {
    // A closed record takes nothing and says nothing; only a failed write comes back as words.
    if (!record_.isOpen() || record_.add(pageLink))
        return std::nullopt;
    return utf8ToCp936("无法写入下载记录：" + record_.error());
}

KnownTracks RecordKeeper::knownTracks(const RunSettings& settings, const RunCatalogue& catalogue, bool readAllPages,
                                      bool leaveOutRecorded) const {
    if (!record_.isOpen())
        return {};
    // The lambda holds this and catalogue by reference (settings is copied), so KnownTracks must
    // not outlive either.
    return {[this, settings, &catalogue](const TrackRow& row) { return knownOf(row, settings, catalogue); },
            readAllPages, leaveOutRecorded};
}

TrackKnown RecordKeeper::knownOf(const TrackRow& row, const RunSettings& settings,
                                 const RunCatalogue& catalogue) const {
    if (record_.contains(row.link))
        return TrackKnown::byRecord;
    // Complete in the catalogue: not new, though its file is checked again.
    if (catalogue.hasComplete(row.link))
        return TrackKnown::byFile;
    // The media is not known before the page is read: a file under the track's own name counts.
    const std::filesystem::path file = fileInFolder(settings.saveFolder, mediaFileName(row.name));
    if (settings.skipExisting && holdsMedia(file, std::nullopt))
        return TrackKnown::byFile;
    return TrackKnown::no;
}

} // namespace zd
