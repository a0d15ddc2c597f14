/*
 * Keeps one SQLite catalogue per save folder, recording which file belongs to which track page,
 * each track's download state, what listening to its file found, and when category pages were
 * read. open() checks the file, sets a damaged one aside and makes it anew, and brings an older
 * schema up to date; a new catalogue takes in the folder's ".mp4" files as complete tracks with no
 * page. nameAndKeep gives names, markComplete and markFailed record outcomes, and the listening
 * calls store analysis and find duplicates by fingerprint. Statement and Transaction wrap prepared
 * statements and BEGIN IMMEDIATE with rollback, and every error passes through fail(), which sets
 * error(), busy() and failures().
 */
#include "catalogue/Catalogue.h"

#include "analysis/FingerprintMatch.h"
#include "download/DownloadRecord.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// How long a change waits for another program's transaction to end.
constexpr int busyTimeoutMs = 10000;
// Names a list may try for one track before it is left unnamed: far more than
// any list holds tracks of one name.
constexpr int32_t mostCandidates = 10000;

// The steps from each schema to the next; the first makes the catalogue.
const char* const migrations[] = {
    R"sql(
CREATE TABLE tracks(
    id INTEGER PRIMARY KEY,
    page TEXT UNIQUE,
    address TEXT NOT NULL DEFAULT '',
    name BLOB NOT NULL DEFAULT x'',
    category TEXT NOT NULL DEFAULT '',
    album BLOB NOT NULL DEFAULT x'',
    file BLOB UNIQUE,
    size INTEGER NOT NULL DEFAULT 0,
    validator TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL CHECK(state IN ('owed', 'complete', 'failed')),
    cause TEXT NOT NULL DEFAULT '',
    failed_runs INTEGER NOT NULL DEFAULT 0,
    first_seen INTEGER NOT NULL DEFAULT 0,
    completed_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX tracks_by_category ON tracks(category);
CREATE TABLE pages(
    address TEXT PRIMARY KEY,
    title BLOB NOT NULL DEFAULT x'',
    read_at INTEGER NOT NULL,
    listed INTEGER NOT NULL,
    outcome TEXT NOT NULL);
)sql",
    // What listening found, beside each track; analysed_at is NULL until its file is heard.
    R"sql(
ALTER TABLE tracks ADD COLUMN bpm REAL NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN musical_key TEXT NOT NULL DEFAULT '';
ALTER TABLE tracks ADD COLUMN gain_db REAL NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN peak REAL NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN fingerprint BLOB NOT NULL DEFAULT x'';
ALTER TABLE tracks ADD COLUMN seconds REAL NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN problem TEXT NOT NULL DEFAULT '';
ALTER TABLE tracks ADD COLUMN analysed_at INTEGER;
ALTER TABLE tracks ADD COLUMN duplicate_of BLOB NOT NULL DEFAULT x'';
)sql",
};
// prepareSchema runs migrations[step] for each step from the stored version up to schemaVersion,
// so adding a step means raising schemaVersion too.
static_assert(std::size(migrations) == Catalogue::schemaVersion);

// trackFrom reads these columns by position (page is 0, completed_at is 12), so this order and its
// indices must change together.
const char* const trackColumns =
    "page, address, name, category, album, file, size, validator, state, cause, failed_runs, first_seen, completed_at, "
    "bpm, musical_key, gain_db, peak, fingerprint, seconds, problem, analysed_at, duplicate_of";
// bpm is the fourteenth name in trackColumns, which is index 13 counting from 0.
constexpr int firstListeningColumn = 13;
// listeningFrom reads these by offset from its first column, with analysed_at at offset 7.
const char* const listeningColumns =
    "bpm, musical_key, gain_db, peak, fingerprint, seconds, problem, analysed_at, duplicate_of";
// A track's listening forgotten: its file holds other audio now, or none.
const char* const unheard = "bpm = 0, musical_key = '', gain_db = 0, peak = 0, fingerprint = x'', seconds = 0, "
                            "problem = '', analysed_at = NULL, duplicate_of = x''";

// Any text other than "complete" or "failed" maps to owed; the table's CHECK admits only these
// three names.
CataloguedTrack::State stateOf(const std::string& name) {
    return name == "complete" ? CataloguedTrack::State::complete
           : name == "failed" ? CataloguedTrack::State::failed
                              : CataloguedTrack::State::owed;
}

// Only these codes make open() set the file aside and make it anew; every other error is reported
// as a failure.
bool damage(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// One prepared statement, finalized with its owner.
class Statement {
public:
    // A failed prepare leaves its code in code_, and every later bind or step is then skipped, so
    // a chained call stops at the first error and run() returns false.
    Statement(sqlite3* db, const char* sql) : db_(db) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // ROW and DONE count as success as well, so a statement that has been stepped, even to its
    // end, still reports no error.
    bool ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE; }
    int code() const { return code_; }
    // Texts and bytes alike, as blobs where the bytes are the site's or the file system's.
    Statement& text(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be destroyed before the
        // statement runs.
        if (ok())
            code_ =
                sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Blobs keep the bytes exactly as given, with no text encoding applied; file names and site
    // names are bound this way.
    Statement& blob(int index, const std::string& value) {
        if (ok())
            code_ =
                sqlite3_bind_blob(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& null(int index) {
        if (ok())
            code_ = sqlite3_bind_null(statement_, index);
        return *this;
    }
    Statement& number(int index, int64_t value) {
        if (ok())
            code_ = sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& fraction(int index, double value) {
        if (ok())
            code_ = sqlite3_bind_double(statement_, index, value);
        return *this;
    }
    // The next row: true while there is one.
    bool step() {
        // Returns false both at the end of the rows and on an error; callers tell these apart
        // through code() or ok().
        if (!ok())
            return false;
        code_ = sqlite3_step(statement_);
        return code_ == SQLITE_ROW;
    }
    // Runs a statement that returns no row; true when it did.
    bool run() {
        // A statement that returns a row counts as not run, because only SQLITE_DONE is success
        // here.
        step();
        return code_ == SQLITE_DONE;
    }
    // Text and blob columns are both read as raw bytes; NULL, or a zero-length value, comes back
    // as an empty string.
    std::string column(int index) const {
        const void* bytes = sqlite3_column_blob(statement_, index);
        const int length = sqlite3_column_bytes(statement_, index);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)) : std::string();
    }
    // Valid until the next step.
    std::string_view view(int index) const {
        // Returns no copy, which lets duplicateOf compare each stored fingerprint in place.
        const void* bytes = sqlite3_column_blob(statement_, index);
        const int length = sqlite3_column_bytes(statement_, index);
        return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(length))
                     : std::string_view();
    }
    int64_t integer(int index) const { return sqlite3_column_int64(statement_, index); }
    double real(int index) const { return sqlite3_column_double(statement_, index); }
    bool isNull(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

// The listening columns from first on, in listeningColumns' order.
std::optional<TrackListening> listeningFrom(const Statement& row, int first) {
    // A NULL analysed_at means the file was never heard, so all nine fields are dropped and the
    // result is nothing. Callers pass 13 for a full track row, 3 or 1 in markComplete, and 0 in
    // listeningOf.
    if (row.isNull(first + 7))
        return std::nullopt;
    TrackListening listening;
    listening.bpm = row.real(first);
    listening.key = row.column(first + 1);
    listening.gainDb = row.real(first + 2);
    listening.peak = row.real(first + 3);
    listening.fingerprint = row.column(first + 4);
    listening.seconds = row.real(first + 5);
    listening.problem = row.column(first + 6);
    listening.analysedAt = row.integer(first + 7);
    listening.duplicateOf = row.column(first + 8);
    return listening;
}

// Kept with the complete track holding file: the tracks changed (0 when no
// complete track holds it), -1 when it could not be written.
int writeListening(sqlite3* db, const std::string& file, const TrackListening& listening, int64_t when) {
    // file is UNIQUE, so at most one row changes. when becomes analysed_at, and a non-NULL value
    // is what marks the file as heard.
    Statement update(
        db, "UPDATE tracks SET bpm = ?2, musical_key = ?3, gain_db = ?4, peak = ?5, fingerprint = ?6, "
            "seconds = ?7, problem = ?8, analysed_at = ?9, duplicate_of = ?10 WHERE file = ?1 AND state = 'complete'");
    update.blob(1, file).fraction(2, listening.bpm).text(3, listening.key).fraction(4, listening.gainDb);
    update.fraction(5, listening.peak).blob(6, listening.fingerprint).fraction(7, listening.seconds);
    update.text(8, listening.problem).number(9, when).blob(10, listening.duplicateOf);
    return update.run() ? sqlite3_changes(db) : -1;
}

// A NULL page or file, as on a file taken in, reads as an empty string.
CataloguedTrack trackFrom(const Statement& row) {
    CataloguedTrack track;
    track.page = row.column(0);
    track.address = row.column(1);
    track.name = row.column(2);
    track.category = row.column(3);
    track.album = row.column(4);
    track.file = row.column(5);
    track.size = row.integer(6);
    track.validator = row.column(7);
    track.state = stateOf(row.column(8));
    track.cause = row.column(9);
    track.failedRuns = static_cast<int32_t>(row.integer(10));
    track.firstSeen = row.integer(11);
    track.completedAt = row.integer(12);
    track.listening = listeningFrom(row, firstListeningColumn);
    return track;
}

// Example: "music" and "music/" both give "music/.zarvo-dl.sqlite3". An empty folder gives the
// bare name, relative to the working directory.
std::string joined(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The comparison is case-sensitive, so a file ending in ".MP4" is not taken in.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A transaction that is rolled back unless it is committed.
class Transaction {
public:
    // If BEGIN fails, for example because another program still holds the lock after the busy
    // timeout, begun() is false and the destructor does nothing.
    explicit Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock at once, so that a read inside it
        // cannot be overtaken by another program's write.
        begun_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Any early return in a caller therefore undoes everything written since BEGIN. A COMMIT that
    // fails also leaves committed_ false, so a rollback follows.
    ~Transaction() {
        if (begun_ && !committed_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool begun() const { return begun_; }
    bool commit() {
        committed_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return committed_;
    }

private:
    sqlite3* db_;
    bool begun_ = false;
    bool committed_ = false;
};

} // namespace

Catalogue::~Catalogue() {
    close();
}

// After this, db_ is null, so isOpen() is false and each public method returns its empty or
// failing value at once.
void Catalogue::close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Seconds since the epoch, from the clock given to setClock when there is one.
int64_t Catalogue::now() const {
    if (now_)
        return now_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads the message and code before any close, so callers must call this while db_ is still open.
// It always returns false, which lets callers write "return fail(...)" or "x || fail(...)".
bool Catalogue::fail(const std::string& what) {
    error_ = what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string());
    const int code = db_ ? sqlite3_errcode(db_) : SQLITE_OK;
    busy_ = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    ++failures_;
    return false;
}

// sqlite3_exec runs every statement in sql, which is why one call can apply a whole migration.
bool Catalogue::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// lstat does not follow a link, so a link or directory in the file's place is refused before
// SQLite sees it.
bool Catalogue::open(const std::string& folder) {
    close();
    folder_ = folder;
    error_.clear();
    notice_.clear();
    const std::string path = joined(folder, fileName);
    struct stat status {};
    // Whether the file existed becomes openFile's fresh flag, which picks between the "was empty"
    // notice and the "was made" notice.
    const bool existed = ::lstat(path.c_str(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        error_ = path + " is no regular file";
        return false;
    }
    const Opening opening = openFile(path, !existed);
    if (opening == Opening::opened)
        return true;
    if (opening == Opening::failed)
        return false;
    // Damaged: set aside whole (with a journal that belongs to it), and made anew from the folder.
    close();
    const std::string aside = path + ".bad";
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        error_ = "cannot set the damaged " + path + " aside: " + std::strerror(errno);
        return false;
    }
    // The journal moves with the file so that it is not left beside the new catalogue under that
    // catalogue's name. A missing journal (ENOENT) is normal.
    const std::string journal = path + "-journal";
    if (::rename(journal.c_str(), (aside + "-journal").c_str()) != 0 && errno != ENOENT) {
        error_ = "cannot set the damaged " + journal + " aside: " + std::strerror(errno);
        return false;
    }
    if (openFile(path, true) != Opening::opened)
        return false;
    notice_ = path + " could not be read; it was set aside as " + aside + " and made anew from the folder";
    return true;
}

// NOFOLLOW makes SQLite refuse a path that is a link. sqlite3_open_v2 can leave a handle even when
// it fails, so fail() reads its message first and close() then frees it.
Catalogue::Opening Catalogue::openFile(const std::string& path, bool fresh) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        fail("cannot open " + path);
        close();
        return Opening::failed;
    }
    // Each lock wait is bounded by busyTimeoutMs. Past that, the step fails with SQLITE_BUSY,
    // which fail() records as busy().
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // Extended codes are off, so errcode can be compared directly with the plain SQLITE_CORRUPT,
    // NOTADB and BUSY codes.
    sqlite3_extended_result_codes(db_, 0);
    // A file that is no database, or one whose pages do not hold together.
    {
        // On a file that is no database, the first step fails with NOTADB. On a damaged database,
        // the first row is something other than "ok".
        Statement check(db_, "PRAGMA quick_check");
        const bool row = check.step();
        if (damage(check.code()) || (row && check.column(0) != "ok"))
            return Opening::damaged;
        // No row and an error that is not damage, such as a lock held too long, is a plain failure
        // with nothing set aside.
        if (!row && !check.ok()) {
            fail("cannot read " + path);
            close();
            return Opening::failed;
        }
    }
    bool madeAnew = false;
    // Damage found while the schema is being read or changed also sends the file aside. db_ stays
    // open on that path, and open() closes it before the rename.
    if (!prepareSchema(madeAnew)) {
        const int code = sqlite3_errcode(db_);
        if (damage(code))
            return Opening::damaged;
        close();
        return Opening::failed;
    }
    // An existing file at version 0, such as a zero-length one, gets the "was empty" notice. A
    // fresh file gets a notice only when it took in at least one file. After a damaged file is
    // made anew, open() replaces either notice.
    if (madeAnew && !fresh)
        notice_ = path + " was empty; it was made anew from the folder";
    else if (madeAnew && takenIn_ > 0)
        notice_ = path + " was made: " + std::to_string(takenIn_) + " track files already in the folder were taken in";
    return Opening::opened;
}

// All of this runs in one IMMEDIATE transaction, so two programs opening a new file at once do not
// both migrate: the second waits and then reads the new version. Example: version 1 runs only
// migrations[1]; version 0 runs both and takes in the folder.
bool Catalogue::prepareSchema(bool& madeAnew) {
    Transaction transaction(db_);
    if (!transaction.begun())
        return fail("cannot lock the catalogue");
    int32_t version = 0;
    {
        Statement read(db_, "PRAGMA user_version");
        if (!read.step())
            return fail("cannot read the catalogue's version");
        version = static_cast<int32_t>(read.integer(0));
    }
    // A newer schema is refused with error_ set directly, without fail(), so failures() does not
    // count it.
    if (version > schemaVersion) {
        error_ = "the catalogue was made by a newer version (schema " + std::to_string(version) + ")";
        return false;
    }
    madeAnew = version == 0;
    for (int32_t step = version; step < schemaVersion; ++step)
        if (!exec(migrations[step]))
            return fail("cannot bring the catalogue up to date");
    if (madeAnew && !takeInFolder())
        return false;
    // user_version is written only when it changed, so an up-to-date open writes nothing before
    // committing.
    if (version != schemaVersion && !exec(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str()))
        return fail("cannot bring the catalogue up to date");
    return transaction.commit() || fail("cannot write the catalogue");
}

// Must run inside a caller's transaction. A missing folder (ENOENT) counts as zero files rather
// than an error.
bool Catalogue::takeInFolder() {
    takenIn_ = 0;
    // The ".mp4" files an older version (or another program) left: complete,
    // by today's rule, and whose track is not known until one claims the name.
    DIR* dir = ::opendir(folder_.empty() ? "." : folder_.c_str());
    if (!dir)
        return errno == ENOENT || fail(std::string("cannot read the folder: ") + std::strerror(errno));
    const int64_t when = now();
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden names are skipped, which also keeps out the catalogue itself and any ".bad" copy
        // of it.
        if (name.empty() || name[0] == '.' || !endsWith(name, ".mp4"))
            continue;
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW makes a link report as a link, so links, like directories, are never
        // taken in.
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        // These rows have no page, so each one is a file whose track is not yet known. OR IGNORE
        // skips a file that a row already holds, because file is UNIQUE.
        Statement one(db_, "INSERT OR IGNORE INTO tracks(file, size, state, first_seen, completed_at) "
                           "VALUES(?1, ?2, 'complete', ?3, ?3)");
        if (!one.blob(1, name).number(2, status.st_size).number(3, when).run()) {
            ok = fail("cannot take in " + name);
            break;
        }
        // Only rows that were actually inserted are counted, so a file that is already held adds
        // nothing.
        takenIn_ += sqlite3_changes(db_) > 0 ? 1 : 0;
    }
    ::closedir(dir);
    return ok;
}

// Returns 0 when the lock cannot be had, the same as finding no new files, and it does not call
// fail(), so busy() is not set. Returns -1 when the catalogue is closed or a write fails.
int Catalogue::takeInNewFiles() {
    if (!db_)
        return -1;
    // Another program writing meanwhile: the files wait for the next time.
    Transaction transaction(db_);
    if (!transaction.begun())
        return 0;
    if (!takeInFolder())
        return -1;
    // The comma expression records the failure and then yields -1.
    return transaction.commit() ? takenIn_ : (fail("cannot write the catalogue"), -1);
}

// trackIdentity makes every spelling of an address match the stored page column.
std::optional<CataloguedTrack> Catalogue::track(const std::string& pageAddress) {
    if (!db_)
        return std::nullopt;
    Statement query(db_, (std::string("SELECT ") + trackColumns + " FROM tracks WHERE page = ?1").c_str());
    query.text(1, trackIdentity(pageAddress));
    if (query.step())
        return trackFrom(query);
    return std::nullopt;
}

std::optional<CataloguedTrack> Catalogue::trackOfFile(const std::string& file) {
    if (!db_)
        return std::nullopt;
    Statement query(db_, (std::string("SELECT ") + trackColumns + " FROM tracks WHERE file = ?1").c_str());
    query.blob(1, file);
    if (query.step())
        return trackFrom(query);
    return std::nullopt;
}

// Files taken in have no page, so they never appear here.
std::vector<std::string> Catalogue::completePages() {
    std::vector<std::string> pages;
    if (!db_)
        return pages;
    Statement query(db_, "SELECT page FROM tracks WHERE page IS NOT NULL AND state = 'complete'");
    while (query.step())
        pages.push_back(query.column(0));
    return pages;
}

// A category given twice is queried once. Rows come category by category, in the order given, and
// by id within each. Example with the give-up count at 3: a track with failed_runs 2 is returned,
// and one with 3 is not.
std::vector<CataloguedTrack> Catalogue::owedTracks(const std::vector<std::string>& categories) {
    std::vector<CataloguedTrack> owed;
    if (!db_)
        return owed;
    std::set<std::string> asked;
    for (const std::string& category : categories) {
        if (!asked.insert(category).second)
            continue;
        Statement query(db_, (std::string("SELECT ") + trackColumns +
                              " FROM tracks WHERE category = ?1 AND page IS NOT NULL AND "
                              "(state = 'owed' OR (state = 'failed' AND failed_runs < ?2)) ORDER BY id")
                                 .c_str());
        query.text(1, category).number(2, failedRunsToGiveUp);
        while (query.step())
            owed.push_back(trackFrom(query));
    }
    return owed;
}

// The first pass claims files taken in for listings, and the second gives each listing its name
// and writes it. Everything runs in one transaction, and any failure rolls back the whole list.
std::optional<std::vector<std::string>> Catalogue::nameAndKeep(const std::vector<Listing>& listings) {
    if (!db_)
        return std::nullopt;
    Transaction transaction(db_);
    if (!transaction.begun()) {
        fail("cannot lock the catalogue");
        return std::nullopt;
    }
    const int64_t when = now();
    // A file taken in is the track of its name whose media has its size, which
    // only the download can tell. Files taken in under a track's names are
    // given out from the track listed last (a category lists its newest first,
    // so the older tracks had the names first): each new track is given the
    // first such file no later track was, to try; the others never take its name.
    std::map<std::string, size_t> claimants; // file taken in → the listing that may be its track
    // The pass runs from the last listing to the first; the "i-- > 0" form also handles an empty
    // list.
    for (size_t i = listings.size(); i-- > 0;) {
        const std::optional<CataloguedTrack> known = track(listings[i].track.address);
        if (known && !known->file.empty())
            continue;
        // Example: listings 0 and 1 share a name, and both of their first two candidates exist as
        // files taken in. Listing 1 claims candidate 1; listing 0 finds candidate 1 claimed and
        // claims candidate 2.
        for (int32_t n = 1; n <= mostCandidates; ++n) {
            const std::string candidate = listings[i].candidate(n);
            const std::optional<CataloguedTrack> holder = candidate.empty() ? std::nullopt : trackOfFile(candidate);
            // Candidates are tried in order, so a free name means no later numbered name was used.
            if (!holder)
                break; // past the names an earlier run could have saved it under
            if (holder->page.empty() && claimants.emplace(candidate, i).second)
                break;
        }
    }
    // Holds each name already given in this call, including the empty name, so no two listings
    // receive the same one.
    std::set<std::string> takenInList;
    std::vector<std::string> names;
    names.reserve(listings.size());
    for (size_t index = 0; index < listings.size(); ++index) {
        const Listing& listing = listings[index];
        const std::string page = trackIdentity(listing.track.address);
        const std::optional<CataloguedTrack> known = track(listing.track.address);
        std::string name;
        // A known file is kept unless an earlier listing in this call already took that name, as
        // when the same page is listed twice.
        if (known && !known->file.empty() && !takenInList.count(known->file)) {
            name = known->file;
        } else {
            for (int32_t n = 1; n <= mostCandidates && name.empty(); ++n) {
                const std::string candidate = listing.candidate(n);
                if (candidate.empty() || takenInList.count(candidate))
                    continue;
                const std::optional<CataloguedTrack> holder = trackOfFile(candidate);
                // A file taken in may be this track's; another track's file never is.
                const bool mayBeItsTrack =
                    holder && holder->page.empty() && (!claimants.count(candidate) || claimants[candidate] == index);
                // Accepted: a name no row holds, a permitted file taken in, or this page's own
                // file. A name held by another track's file is skipped.
                if (!holder || mayBeItsTrack || holder->page == page)
                    name = candidate;
            }
        }
        // If all mostCandidates names were refused, name stays empty and the track is kept with no
        // file.
        takenInList.insert(name);
        names.push_back(name);
        // The name is kept with the track unless a file taken in holds it
        // still: that file becomes the track's when its download finds it whole.
        const std::optional<CataloguedTrack> holder = name.empty() ? std::nullopt : trackOfFile(name);
        // A name still held by a file taken in is returned but not written, because file is
        // UNIQUE; markComplete moves that file to the track once its download is whole.
        const bool keepName = !name.empty() && (!holder || holder->page == page);
        bool kept = false;
        if (known) {
            // Refreshes the listing's fields on every run, but a complete track keeps the file it
            // already holds.
            Statement update(db_, "UPDATE tracks SET address = ?2, name = ?3, category = ?4, album = ?5, "
                                  "file = CASE WHEN ?6 THEN ?7 ELSE file END WHERE page = ?1");
            update.text(1, page).text(2, listing.track.address).blob(3, listing.track.name);
            update.text(4, listing.track.category).blob(5, listing.track.album);
            update.number(6, keepName && known->state != CataloguedTrack::State::complete ? 1 : 0).blob(7, name);
            kept = update.run();
        } else {
            // A new track starts as owed. A NULL file, unlike a repeated empty one, never
            // conflicts with the UNIQUE constraint on file.
            Statement insert(db_, "INSERT INTO tracks(page, address, name, category, album, file, state, first_seen) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'owed', ?7)");
            insert.text(1, page).text(2, listing.track.address).blob(3, listing.track.name);
            insert.text(4, listing.track.category).blob(5, listing.track.album);
            if (keepName)
                insert.blob(6, name);
            else
                insert.null(6);
            kept = insert.number(7, when).run();
        }
        if (!kept) {
            fail("cannot keep " + listing.track.address);
            return std::nullopt;
        }
    }
    if (!transaction.commit()) {
        fail("cannot write the catalogue");
        return std::nullopt;
    }
    return names;
}

// One transaction does five steps in order: read the listening that may carry over, delete the
// file-taken-in row, take the file from any other track, insert or update this track as complete,
// and write back the carried listening.
bool Catalogue::markComplete(const std::string& pageAddress, const std::string& file, int64_t size,
                             const std::string& validator) {
    if (!db_)
        return false;
    Transaction transaction(db_);
    if (!transaction.begun())
        return fail("cannot lock the catalogue");
    const std::string page = trackIdentity(pageAddress);
    // What was heard stays only with the same audio: the track's own file at
    // the same size and validator (where both are known), or a file taken in
    // at the size its download found whole. Anything else is heard anew.
    std::optional<TrackListening> heard;
    {
        Statement own(db_, (std::string("SELECT file, size, validator, ") + listeningColumns +
                            " FROM tracks WHERE page = ?1 AND state = 'complete'")
                               .c_str());
        // Example: stored size 5000 with validator "v1". Now 5000 with "v1" or "" keeps the
        // listening, while 5001 is heard anew.
        if (own.text(1, page).step() && own.column(0) == file && own.integer(1) == size &&
            (own.column(2).empty() || validator.empty() || own.column(2) == validator))
            heard = listeningFrom(own, 3);
    }
    if (!heard) {
        // This is read before release deletes the row, or its listening would be lost.
        Statement takenIn(
            db_, (std::string("SELECT size, ") + listeningColumns + " FROM tracks WHERE file = ?1 AND page IS NULL")
                     .c_str());
        if (takenIn.blob(1, file).step() && takenIn.integer(0) == size)
            heard = listeningFrom(takenIn, 1);
    }
    // The file is this track's now: a file taken in under its name was it, and
    // another track that held the name has lost its file (it is owed again).
    Statement release(db_, "DELETE FROM tracks WHERE file = ?1 AND page IS NULL");
    // "IS NOT" also matches NULL pages. A complete track that lost its file becomes owed, and what
    // was heard of it is forgotten.
    Statement unname(db_, (std::string("UPDATE tracks SET file = NULL, state = CASE state WHEN 'complete' THEN 'owed' "
                                       "ELSE state END, ") +
                           unheard + " WHERE file = ?1 AND page IS NOT ?2")
                              .c_str());
    // first_seen is set only when the row is inserted. An update resets the cause and the run of
    // failures and clears the listening, which "heard" may then write back.
    Statement upsert(db_, (std::string("INSERT INTO tracks(page, address, file, size, validator, state, first_seen, "
                                       "completed_at) VALUES(?1, ?2, ?3, ?4, ?5, 'complete', ?6, ?6) "
                                       "ON CONFLICT(page) DO UPDATE SET file = ?3, size = ?4, validator = ?5, "
                                       "state = 'complete', cause = '', failed_runs = 0, completed_at = ?6, ") +
                           unheard)
                              .c_str());
    const int64_t when = now();
    const bool done = release.blob(1, file).run() && unname.blob(1, file).text(2, page).run() &&
                      upsert.text(1, page)
                          .text(2, pageAddress)
                          .blob(3, file)
                          .number(4, size)
                          .text(5, validator)
                          .number(6, when)
                          .run() &&
                      (!heard || writeListening(db_, file, *heard, heard->analysedAt) >= 0);
    if (!done)
        return fail("cannot keep " + pageAddress + " as complete");
    return transaction.commit() || fail("cannot write the catalogue");
}

// A single statement is atomic, so no Transaction is used. A new row starts at one failed run, and
// markComplete resets the count.
bool Catalogue::markFailed(const std::string& pageAddress, const std::string& cause) {
    if (!db_)
        return false;
    // A track complete in the meantime (another program) stays complete.
    Statement upsert(db_, "INSERT INTO tracks(page, address, state, cause, failed_runs, first_seen) "
                          "VALUES(?1, ?2, 'failed', ?3, 1, ?4) ON CONFLICT(page) DO UPDATE SET "
                          "state = 'failed', cause = ?3, failed_runs = failed_runs + 1 WHERE state != 'complete'");
    // When the WHERE leaves a complete row unchanged, the statement still ends DONE, so this
    // returns true.
    if (!upsert.text(1, trackIdentity(pageAddress)).text(2, pageAddress).text(3, cause).number(4, now()).run())
        return fail("cannot keep " + pageAddress + " as failed");
    return true;
}

bool Catalogue::noteListening(const std::string& file, const TrackListening& listening) {
    if (!db_)
        return false;
    // An analysedAt of 0 stands for now.
    const int changed = writeListening(db_, file, listening, listening.analysedAt ? listening.analysedAt : now());
    if (changed < 0)
        return fail("cannot keep what was heard of " + file);
    // False both when no complete track holds the file, with no error recorded, and when the write
    // failed; only failures() and error() tell these apart.
    return changed > 0;
}

std::optional<TrackListening> Catalogue::listeningOf(const std::string& file) {
    if (!db_)
        return std::nullopt;
    // Matches a row in any state. A result is given only when its analysed_at is set.
    Statement query(db_, (std::string("SELECT ") + listeningColumns + " FROM tracks WHERE file = ?1").c_str());
    if (query.blob(1, file).step())
        return listeningFrom(query, 0);
    return std::nullopt;
}

std::vector<CataloguedTrack> Catalogue::completeUnheard() {
    std::vector<CataloguedTrack> unheardTracks;
    if (!db_)
        return unheardTracks;
    // Files taken in are included, because they are complete and hold a file.
    Statement query(db_, (std::string("SELECT ") + trackColumns +
                          " FROM tracks WHERE state = 'complete' AND file IS NOT NULL AND analysed_at IS NULL "
                          "ORDER BY completed_at, id")
                             .c_str());
    while (query.step())
        unheardTracks.push_back(trackFrom(query));
    return unheardTracks;
}

std::optional<std::string> Catalogue::duplicateOf(const std::string& file, std::string_view fingerprintBytes) {
    // Ours is read once, not once for every track it is compared with.
    const Fingerprint ours = fingerprintFromBytes(fingerprintBytes);
    // The lambda captures ours by reference, which is valid only during this call.
    return duplicateOf(file, fingerprintBytes, [&ours](std::string_view, std::string_view theirs) {
        return sameAudio(ours, fingerprintFromBytes(theirs));
    });
}

std::optional<std::string> Catalogue::duplicateOf(const std::string& file, std::string_view fingerprintBytes,
                                                  const AudioMatch& same) {
    // An empty fingerprint matches nothing, and no query is run for it.
    if (!db_ || fingerprintBytes.empty())
        return std::nullopt;
    // Only the fingerprints are read; the file only of the one that matches.
    Statement query(db_, "SELECT fingerprint, file FROM tracks WHERE state = 'complete' AND file IS NOT NULL "
                         "AND file != ?1 AND length(fingerprint) > 0 ORDER BY completed_at, id");
    query.blob(1, file);
    // The first match wins, and the ordering makes it the earliest completed track.
    while (query.step())
        if (same(fingerprintBytes, query.view(0)))
            return query.column(1);
    // A read error also ends in nothing, so only failures() tells it apart from finding no
    // duplicate.
    if (query.code() != SQLITE_DONE)
        fail("cannot look for the duplicates of " + file);
    return std::nullopt;
}

bool Catalogue::notePage(const std::string& address, const std::string& title, int32_t listed,
                         const std::string& outcome) {
    if (!db_)
        return false;
    // The page is keyed by the address exactly as given, without trackIdentity, and every field is
    // replaced on each read.
    Statement upsert(db_, "INSERT INTO pages(address, title, read_at, listed, outcome) VALUES(?1, ?2, ?3, ?4, ?5) "
                          "ON CONFLICT(address) DO UPDATE SET title = ?2, read_at = ?3, listed = ?4, outcome = ?5");
    if (!upsert.text(1, address).blob(2, title).number(3, now()).number(4, listed).text(5, outcome).run())
        return fail("cannot keep the category page " + address);
    return true;
}

} // namespace zd
