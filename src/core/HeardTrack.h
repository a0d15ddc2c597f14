#pragma once
// What listening to a complete track found (a run with analysis): told by the
// run for each row it analysed, and kept in the save folder's catalogue.
// Texts UTF-8.

#include "analysis/MusicalKey.h"

#include <cstdint>
#include <string>

namespace zd {

struct HeardTrack {
    int64_t rowId = 0;
    std::string file;     // the file's name in the save folder
    bool heard = false;   // found something (now, or by an earlier run)
    bool earlier = false; // what the catalogue kept from an earlier run
    bool cancelled = false;
    double seconds = 0;
    double bpm = 0; // one decimal; 0 when no beat was found
    MusicalKey key;
    double gainDb = 0;       // ReplayGain 2.0 track gain
    double peak = 0;         // linear
    std::string duplicateOf; // another track's file in the folder with the same audio
    std::string problem;     // why it could not be analysed
    std::string tagNote;     // what became of the tags, when not what was asked
};

} // namespace zd
