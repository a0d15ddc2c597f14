#pragma once
// The record of what was downloaded, as the run keeps it: read when a list is
// made or a run starts (once for a list and the run that follows it), asked
// what is known already of a listed track, and given every track a run
// completes. What counts as known is decided here: the record's word, then the
// catalogue's, then a file of the track's own name in the save folder. A
// problem comes back as words for the user; the run says them.

#include "core/listing/CategoryExtractor.h"
#include "download/DownloadRecord.h"
#include "text/Text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace zd {

class RunCatalogue;
class TrackTable;
struct RunSettings;

class RecordKeeper {
public:
    // Reads the record at path for a new list, or closes it for an empty path.
    // The refusal's words when it cannot be read: it is then left as it is,
    // never written over.
    std::optional<Text> openForList(const std::filesystem::path& path);
    // The same before a run starts, but for the first run after a list that
    // read the record: it is read once, so that a cut line set aside is told once.
    std::optional<Text> openForRun(const std::filesystem::path& path);
    // A track in the record is downloaded already, wherever its file went: each
    // listed row it names that is not complete yet becomes so, and done hears of it.
    void completeRecorded(TrackTable& tracks, const std::function<void(int row, int64_t rowId)>& done) const;
    // The lines the last read set aside, in words for the user; none when every line was whole.
    std::optional<Text> notice() const;
    // Adds a completed track when a record is open; a note for its row when it could not be written.
    std::optional<Text> add(const Text& pageLink);
    // How a list is read with the tracks known already (see KnownTracks):
    // nothing is known without an open record. Lives no longer than the reading.
    KnownTracks knownTracks(const RunSettings& settings, const RunCatalogue& catalogue, bool readAllPages,
                            bool leaveOutRecorded) const;

private:
    std::optional<Text> open(const std::filesystem::path& path);
    // What the record, the catalogue and the save folder hold of a listed track.
    TrackKnown knownOf(const TrackRow& row, const RunSettings& settings, const RunCatalogue& catalogue) const;

    DownloadRecord record_;
    bool readForList_ = false; // read for the list that the next run takes
};

} // namespace zd
