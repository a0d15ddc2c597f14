/*
 * Puts a LibraryCatalogue to the run's use. Before a list, prepareList waits for the folder's
 * complete pages and returns a finisher that runs finishList on the catalogue's thread while the
 * caller waits. During a run, beginRun opens hearing, keepComplete posts each completed track,
 * endRun answers once whether the run was heard, and keepFailures posts each failure. settle waits
 * for all of it.
 */
#include "core/library/RunCatalogue.h"

#include "core/TrackTable.h"
#include "core/library/LibraryCatalogue.h"
#include "download/DownloadRecord.h"
#include "text/Codec.h"

#include <algorithm>
#include <utility>

namespace zd {

// The LibraryCatalogue hangs from parent, which deletes it; this class never does.
RunCatalogue::RunCatalogue(QObject* parent) : catalogue_(new LibraryCatalogue(parent)) {}

ListFinisher RunCatalogue::finisher(const std::filesystem::path& folder) {
    LibraryCatalogue* catalogue = catalogue_;
    // A folder whose catalogue was refused earlier is tried again for this list.
    catalogue->retry();
    // Runs on the thread that read the pages, which may wait for the catalogue.
    return [catalogue, folder = folder.string()](const std::vector<Text>& addresses, std::vector<TrackRecord>& records,
                                                 const std::vector<PageResult>& pages) {
        std::vector<Text> notes;
        // call blocks until finishList has run, which keeps addresses, records, pages and notes,
        // all taken by reference, alive for it.
        catalogue->call(folder, [&](Catalogue& opened) {
            notes = LibraryCatalogue::finishList(opened, addresses, records, pages);
        });
        return notes;
    };
}

ListFinisher RunCatalogue::prepareList(const std::filesystem::path& folder, bool withCatalogue) {
    // Cleared first, so a list read without the catalogue finds no page complete.
    completePages_.clear();
    if (!withCatalogue)
        return {};
    ListFinisher finish = finisher(folder);
    // The catalogue's thread fills completePages_ while this thread waits in call, so the set is
    // whole before prepareList returns.
    catalogue_->call(folder.string(), [this](Catalogue& catalogue) {
        for (std::string& page : catalogue.completePages())
            completePages_.insert(std::move(page));
    });
    return finish;
}

bool RunCatalogue::hasComplete(const Text& pageLink) const {
    // Keyed by the UTF-8 address's track identity, the same key finishList uses.
    return completePages_.count(trackIdentity(cp936ToUtf8(pageLink))) > 0;
}

void RunCatalogue::beginRun() {
    hearsRun_ = true;
    catalogue_->retry();
}

void RunCatalogue::keepComplete(const TrackRecord& record, const std::optional<std::filesystem::path>& folder) {
    if (!hearsRun_ || !folder)
        return;
    catalogue_->post(folder->string(), [address = cp936ToUtf8(record.link), file = cp936ToUtf8(record.fileName),
                                        size = std::max(record.total, record.received),
                                        validator = record.validator](Catalogue& catalogue) {
        catalogue.markComplete(address, file, size, validator);
    });
}

bool RunCatalogue::endRun() {
    // True only for the first endRun after beginRun; after leaveRunOut it is false.
    return std::exchange(hearsRun_, false);
}

void RunCatalogue::keepFailures(const std::filesystem::path& folder, const std::vector<FailedTrack>& failures) {
    // One post per failure, each a write tried again while another program holds the lock.
    for (const FailedTrack& failure : failures)
        catalogue_->post(folder.string(),
                         [failure](Catalogue& catalogue) { catalogue.markFailed(failure.address, failure.why); });
}

void RunCatalogue::settle() {
    catalogue_->settle();
}

} // namespace zd
