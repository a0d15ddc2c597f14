#pragma once
// What an operation of the run core did, so that a face acts on the kind and
// tells the words, and never guesses from the run's state or its last message.

#include "extract/RowState.h"
#include "text/Text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zd {

// Answer of an operation that may not happen: start, resolveLinks,
// handOffLinks, an extraction.
struct StartResult {
    enum class Kind {
        started,     // under way; its signals follow
        nothingToDo, // over at once (every row done already): runEnded has been sent
        refused      // nothing changed; words say why when the user was told
    };
    // Why an operation was refused.
    enum class Refusal {
        none,
        busy,     // a run or an extraction is under way, or the run was shut down
        settings, // a setting is unusable (interval, watchdog, proxy, rate limit)
        record,   // the record of what was downloaded cannot be read
        address,  // the category page address names no page
        noDaemon  // no aria2 daemon was named
    };

    Kind kind = Kind::started;
    Refusal reason = Refusal::none;
    Text words; // as the message signal said them; empty when nothing was said

    static StartResult started() { return {}; }
    static StartResult nothingToDo() { return {Kind::nothingToDo, Refusal::none, {}}; }
    static StartResult refused(Refusal reason, Text words = {}) { return {Kind::refused, reason, std::move(words)}; }
    bool isRefused() const { return kind == Kind::refused; }
};

// What an extraction found on one category page.
struct PageResult {
    // What became of the page, in the order it is decided.
    enum class Outcome {
        read,       // fetched, and it lists tracks
        refused,    // too large, too slow, or beyond matching: refusal says which
        unreadable, // no response, not a success (httpStatus), or cut short (bodyCut)
        noTracks    // fetched, and it lists none
    };
    // Why a page gave no tracks, for each face to put in its own words: the
    // outcome, with an unreadable page told apart by what went wrong.
    enum class Cause {
        none,       // read
        refused,    // refusal holds the words
        cutShort,   // bodyCut
        httpStatus, // a response that was no success: httpStatus
        noResponse, // nothing came back (from the proxy, when one is set)
        noTracks
    };
    Text address;
    int32_t httpStatus = 0; // 0 when no response came
    bool fetched() const { return !bodyCut && httpStatus >= 200 && httpStatus < 300; }
    int found = 0; // tracks the page lists
    int rows = 0;  // rows listed from it (after leaving out links listed before)
    int fresh = 0; // tracks it adds that are new: listed by no earlier page, and not known (KnownTracks)
    Text refusal;  // why the page was refused (too large, too slow, beyond matching); empty when it was not
    Text title;    // the page's own title; empty when it has none
    // The page's body did not come whole, however many times it was asked for: the
    // connection closed or broke before its end.
    bool bodyCut = false;
    Outcome outcome() const {
        return !refusal.empty() ? Outcome::refused
               : !fetched()     ? Outcome::unreadable
               : found == 0     ? Outcome::noTracks
                                : Outcome::read;
    }
    Cause cause() const {
        switch (outcome()) {
        case Outcome::read:
            return Cause::none;
        case Outcome::refused:
            return Cause::refused;
        case Outcome::unreadable:
            return bodyCut ? Cause::cutShort : httpStatus ? Cause::httpStatus : Cause::noResponse;
        case Outcome::noTracks:
            return Cause::noTracks;
        }
        return Cause::none;
    }
};

// A row a run left without its file: failed, or passed without a download.
struct UnfinishedRow {
    int64_t id = 0;
    Text name;
    RowState state = RowState::failed;
};

// A row this run downloaded into its folder: not found complete already, not handed to aria2.
struct NewTrack {
    int64_t id = 0;
    Text name;
    std::string file; // the file's path, as the file system names it
};

// How a run ended, as both faces tell it.
struct RunSummary {
    int rows = 0;
    int complete = 0;                      // 下载完成, among them the skipped ones
    int skipped = 0;                       // complete already: found in the save folder or the record, not downloaded
    int failed = 0;                        // 下载错误
    int passed = 0;                        // left behind without a download (no link shown in time, or not reached)
    int handedOff = 0;                     // 已交给aria2: an aria2 daemon downloads it
    std::vector<UnfinishedRow> unfinished; // the failed and passed rows, in list order
    std::vector<int64_t> skippedRows;      // ids of the skipped rows, in list order
    std::vector<NewTrack> newTracks;       // the rows this run downloaded, in list order
};

// What the addresses given on a command line name, expanded page ranges and
// all; on refusal, the address at fault and why.
struct AddressList {
    enum class Fault { none, malformed, noHost };
    std::vector<Text> addresses;
    Fault fault = Fault::none;
    std::string faultyAddress; // UTF-8, as given or as expanded
    std::string error;         // UTF-8: what is malformed about it
    bool ok() const { return fault == Fault::none; }
};

} // namespace zd
