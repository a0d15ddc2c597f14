#pragma once
// The save folder's catalogue as a run uses it: the last step of every list
// read for the folder, the pages it holds complete already (asked once, while
// a list is read), every track a run completes, and, once a run that
// downloads here ends, the tracks that failed and why. A run whose files
// another program writes (aria2, an export of links) tells it nothing.

#include "core/listing/CategoryExtractor.h"
#include "text/Text.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace zd {

class LibraryCatalogue;
struct TrackRecord;

// A track a run left failed, as the catalogue keeps it (UTF-8).
struct FailedTrack {
    std::string address; // the track's page
    std::string why;
};

class RunCatalogue {
public:
    // The catalogue's thread belongs to parent, and goes with it.
    explicit RunCatalogue(QObject* parent);

    // Where what goes wrong with the catalogue is told (LibraryCatalogue::problem).
    LibraryCatalogue& catalogue() { return *catalogue_; }

    // The list's last step, with the catalogue of folder.
    ListFinisher finisher(const std::filesystem::path& folder);
    // Before a list is read for folder: learns which pages its catalogue holds
    // complete, waiting for the answer (on a thread that reads pages, and waits
    // on the network anyway), and answers the list's last step. Without the
    // catalogue (a list whose files another program writes): no pages, no step.
    ListFinisher prepareList(const std::filesystem::path& folder, bool withCatalogue);
    // The catalogue held the track complete when its pages were last read.
    bool hasComplete(const Text& pageLink) const;

    // A run that downloads here starts: it hears how the run goes.
    void beginRun();
    // A run whose files another program writes: it hears nothing of it.
    void leaveRunOut() { hearsRun_ = false; }
    // The track is complete in folder (none: the list was replaced meanwhile).
    void keepComplete(const TrackRecord& record, const std::optional<std::filesystem::path>& folder);
    // The run ended: true, once, when the catalogue hears how it went.
    bool endRun();
    void keepFailures(const std::filesystem::path& folder, const std::vector<FailedTrack>& failures);
    // Waits for everything posted, then tells at once what went wrong (see LibraryCatalogue::settle).
    void settle();

private:
    LibraryCatalogue* catalogue_;
    bool hearsRun_ = false;               // the run under way downloads here
    std::set<std::string> completePages_; // pages the catalogue had complete when the list was read
};

} // namespace zd
