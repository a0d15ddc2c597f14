#pragma once
// The library's catalogue: what is true of one save folder from one run to
// the next. One SQLite file beside the tracks (hidden, so that it travels
// with the folder) says which file is which track, which tracks are still
// owed, which failed and why, and which category pages were read when. Runs
// decide from it: a file name another track holds is never given again, and a
// track owed is taken up again whether or not its category page is read.
//
// Several programs may share one catalogue (the window, a watch, a cron run):
// every change is one short transaction, and a writer waits for another one's
// lock within a bound. A catalogue damaged by hand or by a crash of the disk is
// set aside and made anew from the folder; one made by a newer version is left
// as it is and not used. No Qt here; one object is used by one thread at a time.
//
// Pages are named by their identity (trackIdentity: the record's rule, so that
// case, default port and http/https do not make two tracks). File names are the
// file system's own bytes; track names and album titles are kept as the site
// gave them (code page 936).
//
// What listening to a complete track found (tempo, key, loudness, fingerprint)
// is kept with it, by its file: a folder is analysed once, and a track whose
// audio is already in the folder under another file is known as a duplicate.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zd {

// What listening to a track's file found, or why it could not be heard.
struct TrackListening {
    double bpm = 0;
    std::string key; // standard notation ("Am"), "" when none
    double gainDb = 0;
    double peak = 0;
    std::string fingerprint; // bytes, fingerprintBytes()
    double seconds = 0;
    std::string problem; // UTF-8, why it could not be analysed; then the rest is empty
    int64_t analysedAt = 0;
    std::string duplicateOf; // the file of the track heard before it with the same audio; "" for none
};

struct CataloguedTrack {
    enum class State { owed, complete, failed };
    std::string page;     // identity of its page; empty for a file taken in before its track was known
    std::string address;  // the page's address as last listed (UTF-8)
    std::string name;     // code page 936
    std::string category; // the category page that listed it (UTF-8)
    std::string album;    // that page's title (code page 936)
    std::string file;     // inside the folder; empty until one is given
    int64_t size = 0;     // the media's size once complete
    std::string validator;
    State state = State::owed;
    std::string cause;      // why it failed last (UTF-8)
    int32_t failedRuns = 0; // runs in a row that ended it failed
    int64_t firstSeen = 0;  // seconds since the epoch
    int64_t completedAt = 0;
    std::optional<TrackListening> listening; // nothing until its file is heard
};

class Catalogue {
public:
    // The file beside the tracks.
    static constexpr const char* fileName = ".zarvo-dl.sqlite3";
    // The schema this version writes; an older one is brought up to it.
    static constexpr int32_t schemaVersion = 2;
    // After this many runs in a row that failed a track, it is given up:
    // its page is gone, and asking again only costs requests.
    static constexpr int32_t failedRunsToGiveUp = 3;

    Catalogue() = default;
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Opens the catalogue of folder (file-system bytes), making it when there
    // is none: the ".mp4" files the folder holds are taken in as complete
    // tracks whose pages are not known yet. A catalogue that cannot be read as
    // one is moved to "<file>.bad" and made anew the same way (notice() says
    // so). False, with why in error(), when it cannot be opened or was made by
    // a newer version; a link in its place is never followed.
    bool open(const std::string& folder);
    bool isOpen() const { return db_ != nullptr; }
    void close();
    const std::string& folder() const { return folder_; }
    // Why the last step failed (UTF-8); empty after one that did not.
    const std::string& error() const { return error_; }
    // Steps that failed so far, and whether the last one only waited too long
    // for another program's lock (the same step may succeed later).
    int failures() const { return failures_; }
    bool busy() const { return busy_; }
    // What open() had to do beyond opening (files taken in, made anew, set
    // aside); empty otherwise.
    const std::string& notice() const { return notice_; }

    // The ".mp4" files the folder holds that no track holds yet (put there
    // since the catalogue was made) are taken in as its making takes them in:
    // complete, their tracks not known. How many; -1 when it failed.
    int takeInNewFiles();

    // The track of a page (any spelling of its address).
    std::optional<CataloguedTrack> track(const std::string& pageAddress);
    // The track whose file this is.
    std::optional<CataloguedTrack> trackOfFile(const std::string& file);
    // Tracks complete, by page identity.
    std::vector<std::string> completePages();
    // Tracks of those category pages (addresses) that are owed or failed and
    // not given up, oldest first.
    std::vector<CataloguedTrack> owedTracks(const std::vector<std::string>& categories);
    bool givenUp(const CataloguedTrack& track) const {
        return track.state == CataloguedTrack::State::failed && track.failedRuns >= failedRunsToGiveUp;
    }

    // A list's tracks, in list order, given file names and kept as owed: a
    // track the catalogue knows keeps its file; any other takes the name
    // candidates offers first (its own, then numbered) that neither an earlier
    // track of the list nor another track's file holds. A file taken in whose
    // track is not known may be this one's: the download's own check settles it.
    // All in one transaction, so that two programs naming at once never give
    // one name twice. The names chosen, in order; nothing on failure.
    struct Listing {
        CataloguedTrack track;                           // page address, name, category, album
        std::function<std::string(int32_t n)> candidate; // the n-th name to try, from 1
    };
    std::optional<std::vector<std::string>> nameAndKeep(const std::vector<Listing>& listings);

    // The track is complete in file: it holds that file from now on (a file
    // taken in under that name becomes this track's). What was heard of it is
    // kept only while its file and media stay the same (a file taken in passes
    // on its listening to the track that claims it at its size).
    bool markComplete(const std::string& pageAddress, const std::string& file, int64_t size,
                      const std::string& validator);
    // A run ended without the track: one more failed run, and why.
    bool markFailed(const std::string& pageAddress, const std::string& cause);
    // What listening to file found, kept with the complete track holding it
    // (analysedAt 0: now). False when no complete track holds it.
    bool noteListening(const std::string& file, const TrackListening& listening);
    std::optional<TrackListening> listeningOf(const std::string& file);
    // Complete tracks with a file not heard yet, the oldest completion first:
    // what bringing a whole folder up to date still has to analyse.
    std::vector<CataloguedTrack> completeUnheard();
    // Whether two kept fingerprints (bytes) are of the same audio.
    using AudioMatch = std::function<bool(std::string_view ours, std::string_view theirs)>;
    // The file of another complete track whose fingerprint is the same audio
    // as fingerprintBytes (sameAudio unless told otherwise), the earliest
    // completed first; never file itself.
    std::optional<std::string> duplicateOf(const std::string& file, std::string_view fingerprintBytes);
    std::optional<std::string> duplicateOf(const std::string& file, std::string_view fingerprintBytes,
                                           const AudioMatch& sameAudio);

    // A category page was read (or could not be: outcome says how).
    bool notePage(const std::string& address, const std::string& title, int32_t listed, const std::string& outcome);

    // The current time, for tests that need a fixed one.
    void setClock(std::function<int64_t()> now) { now_ = std::move(now); }

private:
    enum class Opening { opened, damaged, failed };
    Opening openFile(const std::string& path, bool fresh);
    bool prepareSchema(bool& madeAnew);
    bool takeInFolder();
    bool exec(const char* sql);
    bool fail(const std::string& what);
    int64_t now() const;

    sqlite3* db_ = nullptr;
    std::string folder_;
    std::string error_;
    std::string notice_;
    int takenIn_ = 0; // files the last making took in
    int failures_ = 0;
    bool busy_ = false;
    std::function<int64_t()> now_;
};

} // namespace zd
