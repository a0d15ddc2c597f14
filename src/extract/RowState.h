#pragma once
// Where a row of the track list stands. The core decides on these; the words
// a person reads for them are made where they are shown (rowStateText in
// core/TrackTable.h) and the values a kept list holds where it is written
// (core/SavedList.cpp).

namespace zd {

enum class RowState {
    waiting,     // not yet downloaded: a run takes it
    downloading, // its download runs, pauses between attempts, or reads a fresh link
    complete,    // its file is complete in the save folder
    failed,
    handedOff, // its link went to an aria2 daemon, which downloads it (the command line's --aria2-rpc)
};

} // namespace zd
