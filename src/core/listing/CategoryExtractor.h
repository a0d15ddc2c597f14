#pragma once
// Turns category pages into rows of the track table: the addresses a text
// names (checked before anything is emptied), the pages fetched in the
// foreground or on a thread of its own, and the rows numbered from 1 without
// the links an earlier page listed. A background extraction reports once,
// with what each page gave; one abandoned meanwhile reports nothing.

#include "core/RunOutcome.h"
#include "core/TrackTable.h"
#include "core/threads/HandoffQueue.h"
#include "extract/CategoryExtraction.h"
#include "text/Text.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zd {

// What a run that keeps a record has of a listed track already.
enum class TrackKnown {
    no,
    // A file of the track's name is in the save folder: maybe this track's,
    // maybe another's of the same name; the run's own check settles it.
    byFile,
    byRecord // the record names its page
};

// How an extraction treats the tracks a run has already. With no known, every
// track is new and every page is read.
struct KnownTracks {
    std::function<TrackKnown(const TrackRow& row)> known;
    // Otherwise the pages are read in order, and once one adds no new track the later ones are not.
    bool readAllPages = false;
    // Rows the record names are not listed (a watch's later rounds).
    bool leaveOutRecorded = false;

    // Whether the page adds a track that is new: one that no earlier page
    // listed (seen, which gathers the page's links) and that is not known.
    bool addsNewTrack(const std::vector<TrackRow>& rows, std::set<Text>& seen) const;
    // The page read, with no new track on it, ends the reading of the range.
    bool endsReading(const CategoryPage& page, std::set<Text>& seen) const;
};

// What becomes of a list once its pages are read, on the thread that read
// them: the rows are given their file names (and may be left out or added to,
// see LibraryCatalogue::finishList), and what the user should hear of it is
// answered. Without one, names are unique within the list.
using ListFinisher = std::function<std::vector<Text>(
    const std::vector<Text>& addresses, std::vector<TrackRecord>& records, const std::vector<PageResult>& pages)>;

// How a list is made, decided on the thread that reads its pages, just
// before the first one: what is known already (reading the catalogue may wait)
// and what becomes of the list.
struct ListPlan {
    KnownTracks known;
    ListFinisher finish;
};
using ListPreparation = std::function<ListPlan()>;

// What a text in the address box names: its pages, or why it names none.
struct NamedAddresses {
    std::vector<Text> addresses;
    Text refusal; // words for the user; empty when the text names pages
    bool ok() const { return refusal.empty(); }
};

class CategoryExtractor : public QObject {
    Q_OBJECT
public:
    explicit CategoryExtractor(TrackTable& tracks, QObject* parent = nullptr);
    ~CategoryExtractor() override; // abandons a running extraction and joins its thread

    // The addresses addressText names (one address, or a range in curl's
    // syntax); none, with the words that say why, for "1" or a malformed range.
    static NamedAddresses addressesOf(const Text& addressText);
    // The addresses given one by one (UTF-8; each may be a range), expanded,
    // each naming a host; the first that does not is the fault.
    static AddressList addressesOf(const std::vector<std::string>& given);
    // Fetches the pages here and appends their rows to the table.
    // proxy: see RunSettings::proxy.
    // The pages come in order; with known tracks, see KnownTracks. Pages not
    // read have no result. Once *giveUp is true (set from any thread, or a
    // signal handler), a page still being fetched fails at once. finish, when
    // given, makes the list's last step (see ListFinisher).
    // pagePause: the wait between two pages of one host (a watch's politeness).
    std::vector<PageResult> extract(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                    std::optional<int32_t> rowCount, const Text& proxy,
                                    const KnownTracks& knownTracks = {}, const std::atomic<bool>* giveUp = nullptr,
                                    const ListFinisher& finish = {},
                                    std::chrono::milliseconds pagePause = std::chrono::milliseconds(0));
    // The same with the pages fetched on a thread of its own, which first
    // runs prepare, when given; the rows go into the table on this object's
    // thread, a few thousand per turn, and extracted follows. False while one
    // is running already.
    bool extractInBackground(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                             std::optional<int32_t> rowCount, const Text& proxy, ListPreparation prepare = {},
                             std::chrono::milliseconds pagePause = std::chrono::milliseconds(0));
    bool running() const { return extraction_ != nullptr; }
    // Drops a running extraction: its thread stops soon, what it found is never
    // listed, and runningChanged(false) follows on a later turn.
    void abandon();
    // Abandons a running extraction and waits for its thread (at exit).
    void cancel();

signals:
    void runningChanged(bool running);
    void extracted(const std::vector<zd::PageResult>& pages);
    // A page was refused, or the list's last step has something to say: words for the user.
    void message(const zd::Text& text);

private:
    struct Listed {
        std::vector<PageResult> results;
        std::vector<TrackRecord> records; // in list order
        std::vector<Text> notes;          // what the list's last step had to say
    };
    struct Found {
        uint64_t generation = 0;
        Listed listed;
    };
    struct Extraction {
        uint64_t generation = 0; // tells this extraction's wake-ups from an abandoned one's
        std::vector<Text> addresses;
        std::atomic<bool> cancel{false};
        Listed listed; // what the thread found, once it is handed over
        std::thread thread;
        size_t applied = 0; // records already in the table
    };

    static std::vector<CategoryPage> fetchPages(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                                std::optional<int32_t> rowCount, const Text& proxy,
                                                const std::atomic<bool>* cancel, const KnownTracks& knownTracks,
                                                std::chrono::milliseconds pagePause);
    static Listed listPages(const std::vector<Text>& addresses, const std::vector<CategoryPage>& pages,
                            const KnownTracks& knownTracks, const ListFinisher& finish);
    void report(const Listed& listed);
    void deliverFound();
    // Appends the next rows of the extraction, if it is still the running one.
    void applyRows(uint64_t generation);

    TrackTable& tracks_;
    HandoffQueue<Found> found_;
    std::unique_ptr<Extraction> extraction_;
    uint64_t extractions_ = 0; // started so far
};

} // namespace zd
