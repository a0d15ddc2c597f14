#pragma once
// Where a row of the track list stands. The core decides on these; the words
// a person reads for them are made where they are shown (rowStateText in
// core/TrackTable.h), the values a kept list holds where it is written
// (core/SavedList.cpp), and the token a script reads here.

#include <array>
#include <string_view>

namespace zd {

enum class RowState {
    waiting,     // not yet downloaded: a run takes it
    downloading, // its download runs, pauses between attempts, or reads a fresh link
    complete,    // its file is complete in the save folder
    failed,
    handedOff, // its link went to an aria2 daemon, which downloads it (the command line's --aria2-rpc)
};

// Every state, in order, for what lists them (the command line's help).
inline constexpr std::array everyRowState{RowState::waiting, RowState::downloading, RowState::complete,
                                          RowState::failed, RowState::handedOff};

// The state as the command line's JSON events give it: ASCII, and kept as it
// is once published, since scripts compare it where a person reads the words.
constexpr std::string_view rowStateToken(RowState state) {
    switch (state) {
    case RowState::waiting:
        return "waiting";
    case RowState::downloading:
        return "downloading";
    case RowState::complete:
        return "complete";
    case RowState::failed:
        return "failed";
    case RowState::handedOff:
        return "handedOff";
    }
    return {};
}

} // namespace zd
