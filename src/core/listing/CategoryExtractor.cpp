/*
 * Turns addresses into pages and pages into rows of the track table. fetchPages reads the pages in
 * order. It pauses between two pages of one host, and it stops on a cancel or when KnownTracks
 * says a page brought nothing new. listPages then numbers the rows, drops links an earlier page
 * listed, and runs the finisher. extract does both steps on the caller's thread.
 * extractInBackground runs them on a thread that pushes its result, tagged with a generation, into
 * found_; applyRows then appends it in slices on this object's thread and reports it.
 */
#include "core/listing/CategoryExtractor.h"

#include "extract/AddressPattern.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace zd {

CategoryExtractor::CategoryExtractor(TrackTable& tracks, QObject* parent)
    : QObject(parent), tracks_(tracks), found_(this, [this] { deliverFound(); }) {}

// The worker's lambda captures this, so its thread must be joined before any member goes.
CategoryExtractor::~CategoryExtractor() {
    cancel();
}

NamedAddresses CategoryExtractor::addressesOf(const Text& addressText) {
    // The exact text "1" is refused with words for the user, without being expanded.
    if (compareText(addressText, "1") == 0)
        return {{}, utf8ToCp936("请选择需要提取的文本路径！")};
    const AddressExpansion expansion = expandAddressPattern(cp936ToUtf8(addressText));
    if (!expansion.ok)
        return {{}, utf8ToCp936("分类页面地址有误：" + expansion.error)};
    NamedAddresses named;
    for (const std::string& address : expansion.addresses)
        named.addresses.push_back(utf8ToCp936(address));
    return named;
}

// Stops at the first fault and returns the addresses gathered before it. For a malformed pattern,
// faultyAddress is the text as given; for a missing host, it is the expanded address, and error
// stays empty.
AddressList CategoryExtractor::addressesOf(const std::vector<std::string>& given) {
    AddressList list;
    for (const std::string& text : given) {
        const AddressExpansion expansion = expandAddressPattern(text);
        if (!expansion.ok) {
            list.fault = AddressList::Fault::malformed;
            list.faultyAddress = text;
            list.error = expansion.error;
            return list;
        }
        for (const std::string& address : expansion.addresses) {
            if (siteRootOf(utf8ToCp936(address)).empty()) {
                list.fault = AddressList::Fault::noHost;
                list.faultyAddress = address;
                return list;
            }
            list.addresses.push_back(utf8ToCp936(address));
        }
    }
    return list;
}

namespace {

// Sleeps in steps of at most 20 ms and checks the flag between them, so a cancel ends the pause
// within about a step. The last step is cut to what remains: 50 ms sleeps 20, 20 and 10. A null
// flag waits the whole pause.
void pauseUnlessCancelled(std::chrono::milliseconds pause, const std::atomic<bool>* cancel) {
    const auto end = std::chrono::steady_clock::now() + pause;
    constexpr std::chrono::milliseconds step(20);
    while (std::chrono::steady_clock::now() < end && !(cancel && cancel->load()))
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(step, end - std::chrono::steady_clock::now()));
}

} // namespace

// There is no early break, so seen gathers every link of the page even once a new one is found. A
// link seen on an earlier page never counts as new, known or not. With no known function, each
// unseen link is new.
bool KnownTracks::addsNewTrack(const std::vector<TrackRow>& rows, std::set<Text>& seen) const {
    bool adds = false;
    for (const TrackRow& row : rows)
        if (seen.insert(row.link).second && (!known || known(row) == TrackKnown::no))
            adds = true;
    return adds;
}

bool KnownTracks::endsReading(const CategoryPage& page, std::set<Text>& seen) const {
    // addsNewTrack runs first, unconditionally, so seen keeps gathering links even when the answer
    // cannot end the reading. Without known, or with readAllPages, reading never ends here.
    const bool adds = addsNewTrack(page.rows, seen);
    // A page that could not be read, or lists nothing, tells nothing of the later ones.
    return known && !readAllPages && page.fetched() && page.refusal.empty() && !page.rows.empty() && !adds;
}

std::vector<PageResult> CategoryExtractor::extract(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                                   std::optional<int32_t> rowCount, const Text& proxy,
                                                   const KnownTracks& knownTracks, const std::atomic<bool>* giveUp,
                                                   const ListFinisher& finish, std::chrono::milliseconds pagePause) {
    // Both steps run on the caller's thread, and all rows go into the table in one call. Unlike
    // the background path, runningChanged is never emitted.
    Listed listed =
        listPages(addresses, fetchPages(addresses, markers, rowCount, proxy, giveUp, knownTracks, pagePause),
                  knownTracks, finish);
    tracks_.appendRows(std::move(listed.records));
    report(listed);
    return listed.results;
}

bool CategoryExtractor::extractInBackground(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                            std::optional<int32_t> rowCount, const Text& proxy, ListPreparation prepare,
                                            std::chrono::milliseconds pagePause) {
    // Only one background extraction exists at a time; an abandoned one still counts until
    // applyRows drops it.
    if (extraction_)
        return false;
    extraction_ = std::make_unique<Extraction>();
    // Generations start at 1 and only grow, so a result queued by an earlier, abandoned extraction
    // never matches the current one.
    extraction_->generation = ++extractions_;
    extraction_->addresses = addresses;
    // The thread hands what it found back through the queue; cancel joins it first.
    Extraction& extraction = *extraction_;
    extraction.thread = std::thread([this, &extraction, markers, rowCount, proxy, prepare = std::move(prepare),
                                     pagePause] {
        // Without prepare, the plan knows no tracks and has no finisher, so names come from
        // giveFileNames.
        const ListPlan plan = prepare ? prepare() : ListPlan{};
        found_.push(Found{extraction.generation, listPages(extraction.addresses,
                                                           fetchPages(extraction.addresses, markers, rowCount, proxy,
                                                                      &extraction.cancel, plan.known, pagePause),
                                                           plan.known, plan.finish)});
    });
    emit runningChanged(true);
    return true;
}

void CategoryExtractor::deliverFound() {
    // A dropped result's thread is not joined here; cancel joined it already, or applyRows ends
    // its extraction.
    for (Found& found : found_.drain()) {
        // What a cancelled extraction found is dropped.
        if (!extraction_ || extraction_->generation != found.generation)
            continue;
        // The thread has already pushed, so the join waits only for its lambda to return.
        if (extraction_->thread.joinable())
            extraction_->thread.join();
        extraction_->listed = std::move(found.listed);
        applyRows(found.generation);
    }
}

void CategoryExtractor::applyRows(uint64_t generation) {
    // Reached from the timer too, by which time the extraction may have been dropped or replaced.
    if (!extraction_ || extraction_->generation != generation)
        return;
    Extraction& extraction = *extraction_;
    // An abandoned extraction is dropped here with nothing appended or reported; its thread was
    // joined in deliverFound.
    if (extraction.cancel.load()) {
        extraction_.reset();
        emit runningChanged(false);
        return;
    }
    // A long list goes in a few thousand rows per turn of the event loop, so
    // that the window goes on answering while the view takes them in.
    constexpr size_t rowsPerTurn = 4000;
    std::vector<TrackRecord>& records = extraction.listed.records;
    // For example, 10,000 records go in as 4000, 4000 and 2000 over three turns, with applied at
    // 4000, 8000 and then 10,000.
    const size_t end = std::min(records.size(), extraction.applied + rowsPerTurn);
    tracks_.appendRows({std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(extraction.applied)),
                        std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end))});
    extraction.applied = end;
    if (end < records.size()) {
        // With this as context, the call is dropped if the object is destroyed first; the
        // generation guards against a replaced extraction.
        QTimer::singleShot(0, this, [this, generation] { applyRows(generation); });
        return;
    }
    // extraction_ is emptied before the signals, so running() is false in their handlers and a
    // handler may start a new extraction; done keeps listed alive for report and extracted.
    const std::unique_ptr<Extraction> done = std::move(extraction_);
    emit runningChanged(false);
    report(done->listed);
    emit extracted(done->listed.results);
}

void CategoryExtractor::abandon() {
    // The extraction stays set, so running() stays true and a new one is refused until its result
    // arrives and applyRows drops it.
    if (extraction_)
        extraction_->cancel.store(true);
}

void CategoryExtractor::cancel() {
    if (!extraction_)
        return;
    // Unlike abandon, this joins at once and resets without emitting runningChanged. A result
    // still queued is then dropped by deliverFound, since no extraction is set.
    extraction_->cancel.store(true);
    if (extraction_->thread.joinable())
        extraction_->thread.join();
    extraction_.reset();
}

void CategoryExtractor::report(const Listed& listed) {
    // Page refusals come first, in page order, then the finisher's notes.
    for (const PageResult& result : listed.results)
        if (!result.refusal.empty())
            emit message(result.address + utf8ToCp936("：") + result.refusal);
    for (const Text& note : listed.notes)
        emit message(note);
}

std::vector<CategoryPage> CategoryExtractor::fetchPages(const std::vector<Text>& addresses,
                                                        const ExtractionMarkers& markers,
                                                        std::optional<int32_t> rowCount, const Text& proxy,
                                                        const std::atomic<bool>* cancel, const KnownTracks& knownTracks,
                                                        std::chrono::milliseconds pagePause) {
    std::vector<CategoryPage> pages;
    std::set<Text> seen;
    Text lastHost;
    // seen lives only for this reading and is shared across its pages, so endsReading compares
    // each page with all before it.
    for (const Text& address : addresses) {
        if (cancel && cancel->load())
            break;
        // One host's pages one after another, with a pause between them; a
        // cancel cuts the pause short.
        const Text host = siteRootOf(address);
        // For a.com/1, a.com/2 and b.com/1, only a.com/2 waits. No pause comes before the first
        // page or on a change of host.
        if (pagePause.count() > 0 && !pages.empty() && host == lastHost)
            pauseUnlessCancelled(pagePause, cancel);
        if (cancel && cancel->load())
            break;
        lastHost = host;
        pages.push_back(fetchCategoryPage(address, markers, rowCount, cancel, {}, proxy));
        // The page that ends the reading is still kept and listed.
        if (knownTracks.endsReading(pages.back(), seen))
            break;
    }
    return pages;
}

CategoryExtractor::Listed CategoryExtractor::listPages(const std::vector<Text>& addresses,
                                                       const std::vector<CategoryPage>& pages,
                                                       const KnownTracks& knownTracks, const ListFinisher& finish) {
    Listed listed;
    std::set<Text> earlierLinks; // links of the pages before the current one

    int32_t number = 0;
    // Pages may be fewer than addresses when reading stopped early; those addresses get no result.
    for (size_t i = 0; i < pages.size() && i < addresses.size(); ++i) {
        const Text& address = addresses[i];
        const CategoryPage& page = pages[i];
        const Text siteRoot = siteRootOf(address);
        PageResult result{address, page.httpStatus, static_cast<int>(page.rows.size()), 0, 0, page.refusal, page.title};
        result.bodyCut = page.bodyCut;
        std::set<Text> links;
        for (const TrackRow& row : page.rows) {
            // A link an earlier page listed gets no row. A repeat within the same page does get a
            // row, but counts as fresh only once. For example, X twice on page 1 gives two rows,
            // and X on page 2 gives none.
            if (earlierLinks.count(row.link))
                continue;
            // The link joins links before the recorded-row check, so a row left out still keeps
            // later pages from listing its link.
            const bool firstOnPage = links.insert(row.link).second;
            const TrackKnown known = knownTracks.known ? knownTracks.known(row) : TrackKnown::no;
            // A row known by file is still listed, but not counted fresh.
            if (known == TrackKnown::byRecord && knownTracks.leaveOutRecorded)
                continue;
            if (known == TrackKnown::no && firstOnPage)
                ++result.fresh;
            TrackRecord record;
            record.number = numberToText(++number);
            record.name = row.name;
            record.link = row.link;
            record.state = row.state;
            record.siteRoot = siteRoot;
            // The album falls back to the address when the page has no title.
            record.album = page.title.empty() ? address : page.title;
            record.category = address;
            listed.records.push_back(std::move(record));
            ++result.rows;
        }
        earlierLinks.insert(links.begin(), links.end());
        listed.results.push_back(result);
    }
    // Here, off the window's thread when the pages were fetched on one.
    if (finish)
        listed.notes = finish(addresses, listed.records, listed.results);
    else
        giveFileNames(listed.records);
    return listed;
}

} // namespace zd
