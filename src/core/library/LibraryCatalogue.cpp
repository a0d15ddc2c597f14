#include "core/library/LibraryCatalogue.h"

#include "download/DownloadRecord.h"
#include "download/MediaFileName.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace zd {

LibraryCatalogue::LibraryCatalogue(QObject* parent) : QObject(parent), problems_(this, [this] { tellProblems(); }) {
    thread_ = std::thread([this] { work(); });
}

LibraryCatalogue::~LibraryCatalogue() {
    tasks_.close();
    thread_.join();
}

void LibraryCatalogue::tellProblems() {
    for (const Text& words : problems_.drain())
        emit problem(words);
}

void LibraryCatalogue::post(const std::string& folder, Job job) {
    tasks_.push(Task{folder, std::move(job), true});
}

void LibraryCatalogue::call(const std::string& folder, const Job& job) {
    // A mutex and a condition the thread sanitizer follows, where a future's futex it would not.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    tasks_.push(Task{folder, [&](Catalogue& catalogue) {
                         job(catalogue);
                         // Told under the lock: the waiter's condition goes once it wakes.
                         const std::lock_guard lock(mutex);
                         done = true;
                         answered.notify_one();
                     }});
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
}

void LibraryCatalogue::settle() {
    call({}, [](Catalogue&) {});
    tellProblems();
}

void LibraryCatalogue::retry() {
    retry_.store(true);
}

void LibraryCatalogue::work() {
    while (std::optional<Task> task = tasks_.waitPop())
        runTask(*task);
    catalogue_.close();
}

void LibraryCatalogue::runTask(const Task& task) {
    if (retry_.exchange(false))
        refusedFolder_.clear();
    // A folder removed while its catalogue was open (rm -rf, while a watch
    // waits) gets a new one: the open file is gone with it, and writes to it would fail from then on.
    std::error_code gone;
    if (catalogue_.isOpen() && catalogue_.folder() == task.folder &&
        !std::filesystem::exists(std::filesystem::path(task.folder) / Catalogue::fileName, gone))
        catalogue_.close();
    // An empty folder asks for nothing: the job runs with what is open.
    if (!task.folder.empty() && (!catalogue_.isOpen() || catalogue_.folder() != task.folder) &&
        task.folder != refusedFolder_) {
        catalogue_.close();
        std::error_code error;
        std::filesystem::create_directories(task.folder, error);
        if (!catalogue_.open(task.folder)) {
            refusedFolder_ = task.folder;
            tell("曲库索引无法打开，本次只按文件夹中的文件判断：" + catalogue_.error());
        } else if (!catalogue_.notice().empty()) {
            tell("曲库索引：" + catalogue_.notice());
        }
    }
    if (!task.folder.empty() && catalogue_.folder() != task.folder)
        catalogue_.close();
    // A write another program's long transaction kept out is tried again for a minute or so.
    constexpr int mostTries = 6;
    bool failed = false;
    for (int tries = 1; tries <= mostTries; ++tries) {
        const int failuresBefore = catalogue_.failures();
        task.job(catalogue_);
        failed = catalogue_.failures() > failuresBefore;
        if (!failed || !task.mayRepeat || !catalogue_.busy())
            break;
    }
    // A write that failed is told once, not once per track.
    if (catalogue_.isOpen() && failed && catalogue_.error() != lastError_) {
        lastError_ = catalogue_.error();
        tell("无法写入曲库索引：" + lastError_);
    }
}

void LibraryCatalogue::tell(const std::string& words) {
    problems_.push(utf8ToCp936(words));
}

std::vector<Text> LibraryCatalogue::finishList(Catalogue& catalogue, const std::vector<Text>& addresses,
                                               std::vector<TrackRecord>& records,
                                               const std::vector<PageResult>& pages) {
    std::vector<Text> notes;
    if (!catalogue.isOpen()) {
        // Nothing says whose the folder's files are: none is replaced unless it holds the track's media.
        giveFileNames(records);
        for (TrackRecord& record : records)
            record.keepsOthersFiles = true;
        return notes;
    }
    std::vector<std::string> categories;
    for (const Text& address : addresses)
        categories.push_back(cp936ToUtf8(address));

    std::vector<TrackRecord> kept;
    std::set<std::string> listed; // by page identity
    for (TrackRecord& record : records) {
        const std::string address = cp936ToUtf8(record.link);
        const std::optional<CataloguedTrack> known = catalogue.track(address);
        if (known && catalogue.givenUp(*known)) {
            notes.push_back(record.name + utf8ToCp936("：连续 " + std::to_string(known->failedRuns) +
                                                      " 次未能下载，不再尝试（" + known->cause + "）"));
            continue;
        }
        listed.insert(trackIdentity(address));
        kept.push_back(std::move(record));
    }
    // Tracks earlier runs listed from these pages and did not finish: taken
    // up again whether or not the pages were read this time, or list them still.
    int owed = 0;
    for (const CataloguedTrack& track : catalogue.owedTracks(categories)) {
        if (!listed.insert(track.page).second)
            continue;
        TrackRecord record;
        record.name = track.name;
        record.link = utf8ToCp936(track.address);
        record.category = utf8ToCp936(track.category);
        record.siteRoot = siteRootOf(record.category);
        record.album = track.album.empty() ? record.category : track.album;
        kept.push_back(std::move(record));
        ++owed;
    }
    if (owed > 0)
        notes.push_back(utf8ToCp936("上次未完成的 " + std::to_string(owed) + " 首舞曲也在本次列表中"));
    int32_t number = 0;
    for (TrackRecord& record : kept)
        record.number = numberToText(++number);

    std::vector<Catalogue::Listing> listings;
    listings.reserve(kept.size());
    for (const TrackRecord& record : kept) {
        Catalogue::Listing listing;
        listing.track.address = cp936ToUtf8(record.link);
        listing.track.name = record.name;
        listing.track.category = cp936ToUtf8(record.category);
        listing.track.album = record.album;
        listing.candidate = [name = record.name](int32_t n) {
            return cp936ToUtf8(n == 1 ? mediaFileName(name) : numberedMediaFileName(name, n));
        };
        listings.push_back(std::move(listing));
    }
    const std::optional<std::vector<std::string>> names = catalogue.nameAndKeep(listings);
    for (size_t i = 0; names && i < kept.size(); ++i) {
        kept[i].fileName = utf8ToCp936((*names)[i]);
        // Only the track's own complete file may be replaced (a download asked for again).
        const std::optional<CataloguedTrack> track = catalogue.track(cp936ToUtf8(kept[i].link));
        kept[i].keepsOthersFiles =
            !track || track->state != CataloguedTrack::State::complete || track->file != (*names)[i];
    }
    // A catalogue that cannot be written still leaves no two rows one file, and no file of another's replaced.
    if (!names) {
        giveFileNames(kept);
        for (TrackRecord& record : kept)
            record.keepsOthersFiles = true;
    }
    for (const PageResult& page : pages) {
        static const char* const outcomes[] = {"read", "refused", "unreadable", "noTracks"};
        catalogue.notePage(cp936ToUtf8(page.address), page.title, page.found,
                           outcomes[static_cast<int>(page.outcome())]);
    }
    records = std::move(kept);
    return notes;
}

} // namespace zd
