#include "core/analysis/TrackAnalyzer.h"

#include "analysis/FingerprintMatch.h"
#include "analysis/TempoRange.h"
#include "analysis/TrackAnalysis.h"
#include "catalogue/Catalogue.h"
#include "core/library/LibraryCatalogue.h"
#include "download/AnalysedMedia.h"
#include "download/FileHandle.h"
#include "tags/AnalysisTags.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

// The file was replaced or changed while it was heard: what was found is not its.
constexpr const char* changedWhileHeardNote = "分析期间文件已被改动或替换，下次重新分析";

void fillFrom(HeardTrack& heard, const TrackListening& listening) {
    heard.problem = listening.problem;
    heard.heard = listening.problem.empty();
    heard.seconds = listening.seconds;
    heard.bpm = listening.bpm;
    heard.key = parseKey(listening.key).value_or(MusicalKey{});
    heard.gainDb = listening.gainDb;
    heard.peak = listening.peak;
}

} // namespace

TrackAnalyzer::TrackAnalyzer(LibraryCatalogue& catalogue, QObject* parent)
    : QObject(parent), catalogue_(catalogue), jobs_(std::make_unique<HandoffQueue<Queued>>()),
      answers_(this, [this] { deliver(); }) {}

TrackAnalyzer::~TrackAnalyzer() {
    // Its receivers may be going too: nothing more is told.
    blockSignals(true);
    stop();
}

int TrackAnalyzer::workersAtMost() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::max(1, cores - 1);
}

void TrackAnalyzer::analyse(AnalysisJob job) {
    ++inFlight_;
    Cancel cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(cancelsMutex_);
        cancels_.push_back(cancel);
    }
    jobs_->push(Queued{std::move(job), std::move(cancel)});
    if (static_cast<int>(workers_.size()) < std::min(inFlight_, workersAtMost()))
        workers_.emplace_back([this] { work(); });
}

void TrackAnalyzer::giveUp() {
    std::lock_guard lock(cancelsMutex_);
    for (const Cancel& cancel : cancels_)
        *cancel = true;
}

void TrackAnalyzer::stop() {
    giveUp();
    jobs_->close();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    // Whatever a worker left waiting is answered too.
    while (std::optional<Queued> waiting = jobs_->waitPop()) {
        HeardTrack dropped;
        dropped.rowId = waiting->job.rowId;
        dropped.file = waiting->job.file;
        dropped.cancelled = true;
        answers_.push(std::move(dropped));
    }
    {
        std::lock_guard lock(cancelsMutex_);
        cancels_.clear();
    }
    deliver();
    jobs_ = std::make_unique<HandoffQueue<Queued>>();
}

void TrackAnalyzer::work() {
    // Below the downloads and the window: listening may wait, they may not.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    while (std::optional<Queued> queued = jobs_->waitPop()) {
        HeardTrack answer;
        if (*queued->cancel) {
            answer.rowId = queued->job.rowId;
            answer.file = queued->job.file;
            answer.cancelled = true;
        } else {
            answer = listen(queued->job, *queued->cancel);
        }
        {
            std::lock_guard lock(cancelsMutex_);
            std::erase(cancels_, queued->cancel);
        }
        answers_.push(std::move(answer));
    }
}

HeardTrack TrackAnalyzer::listen(const AnalysisJob& job, const std::atomic<bool>& cancel) {
    HeardTrack heard;
    heard.rowId = job.rowId;
    heard.file = job.file;
    const std::string folder = job.folder.string();

    // Copies a program killed while tagging left behind go, once a folder.
    bool firstInFolder = false;
    {
        std::lock_guard lock(cleanedMutex_);
        firstInFolder = cleanedFolders_.insert(folder).second;
    }
    if (firstInFolder)
        removeLeftAnalysisTemporaries(job.folder);

    std::optional<TrackListening> known;
    catalogue_.call(folder, [&](Catalogue& catalogue) {
        if (catalogue.isOpen())
            known = catalogue.listeningOf(job.file);
    });

    const FileHandle folderFd(::open(job.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Never through a link; a fifo planted in the file's place does not hold the worker up.
    const FileHandle file(folderFd.get() < 0 ? -1
                                             : ::openat(folderFd.get(), job.file.c_str(),
                                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat analysed {};
    const bool readable = file.get() >= 0 && ::fstat(file.get(), &analysed) == 0 && S_ISREG(analysed.st_mode);

    const auto tag = [&](const TrackListening& listening) {
        AnalysisTags tags;
        tags.bpm = listening.bpm;
        tags.key = listening.key;
        tags.gain = gainText(listening.gainDb);
        tags.peak = peakText(listening.peak);
        return tagAnalysedFile(job.folder, job.file, tags, analysed, job.media.validator);
    };

    if (known) {
        // Heard by an earlier run: its answer, in this run's tempo range; the tags
        // go in when this run writes tags and the file lost them (downloaded
        // again) or never had them (heard without tags).
        fillFrom(heard, *known);
        heard.bpm = foldTempo(known->bpm, job.tempoRange);
        heard.duplicateOf = known->duplicateOf;
        heard.earlier = true;
        if (readable && job.writeTags && heard.heard &&
            !holdsAnalysisTags("/proc/self/fd/" + std::to_string(file.get())).value_or(true) && !cancel) {
            TrackListening refolded = *known;
            refolded.bpm = heard.bpm;
            if (const char* note = analysisTagNote(tag(refolded)))
                heard.tagNote = note;
        }
        return heard;
    }
    if (!readable) {
        heard.problem = "文件无法读取，未分析";
        return heard;
    }
    const TrackAnalysis analysis = analyzeTrack(file.get(), job.tempoRange, &cancel);
    if (analysis.cancelled || cancel) {
        heard.cancelled = true;
        return heard;
    }
    TrackListening listening;
    if (!analysis.ok) {
        listening.problem = analysis.problem.empty() ? std::string("无法分析") : analysis.problem;
    } else {
        listening.bpm = analysis.bpm;
        listening.key = keyText(analysis.key, KeyNotation::standard);
        listening.gainDb = analysis.gainDb;
        listening.peak = analysis.peak;
        listening.fingerprint = fingerprintBytes(analysis.fingerprint);
        listening.seconds = analysis.seconds;
    }
    listening.analysedAt = static_cast<int64_t>(std::time(nullptr));
    fillFrom(heard, listening);

    // The tags go in before the catalogue hears of the track: a program cut
    // off between the two analyses it again rather than leaving it untagged.
    // What the catalogue keeps must be true of the file: a file that changed
    // meanwhile, or tags that could not be written for now (a full disk), leave
    // the track unheard, for the next run to take up.
    bool stands = true;
    if (analysis.ok && job.writeTags) {
        const AnalysisTagResult tagged = tag(listening);
        if (const char* note = analysisTagNote(tagged))
            heard.tagNote = note;
        stands = tagged.outcome != AnalysisTagging::failed && tagged.outcome != AnalysisTagging::fileChanged;
    } else {
        struct stat now {};
        stands = ::fstatat(folderFd.get(), job.file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                 now.st_dev == analysed.st_dev && now.st_ino == analysed.st_ino && now.st_size == analysed.st_size &&
                 now.st_mtim.tv_sec == analysed.st_mtim.tv_sec && now.st_mtim.tv_nsec == analysed.st_mtim.tv_nsec;
        if (!stands)
            heard.tagNote = changedWhileHeardNote;
    }
    if (cancel) {
        heard.cancelled = true;
        return heard;
    }
    if (!stands) {
        heard.heard = false;
        return heard;
    }
    // One step in the catalogue's order: of two copies heard at once, the second finds the first.
    catalogue_.call(folder, [&](Catalogue& catalogue) {
        if (!catalogue.isOpen())
            return;
        if (!listening.fingerprint.empty())
            if (std::optional<std::string> other = catalogue.duplicateOf(job.file, listening.fingerprint))
                listening.duplicateOf = *other;
        catalogue.noteListening(job.file, listening);
    });
    heard.duplicateOf = listening.duplicateOf;
    return heard;
}

void TrackAnalyzer::deliver() {
    for (HeardTrack& track : answers_.drain()) {
        --inFlight_;
        emit heard(track);
    }
}

} // namespace zd
