#pragma once
// What listening to a track found, written where DJ software reads it in an
// MPEG-4 file: the tempo as the integer "tmpo" atom and as iTunes' freeform
// "BPM" with one decimal, the key as "initialkey", and the ReplayGain track
// gain and peak. A key another program wrote is never overwritten; every other
// item of the file (title, album, comment, cover…) stays as it was.

#include "tags/MediaTags.h"

#include <optional>
#include <string>

namespace zd {

struct AnalysisTags {
    double bpm = 0;   // beats a minute; 0 (or anything not above 0 and below 1000) leaves the tempo alone
    std::string key;  // standard notation ("Am", "F#"); empty leaves the key alone
    std::string gain; // "-3.21 dB"; empty leaves the gain alone
    std::string peak; // "0.988525"; empty leaves the peak alone
};

// Writes tags into the MPEG-4 file at path (UTF-8) that fileName's ending names
// (".mp4", ".m4a"), with the checks before and after of rewriteMp4Tags
// (tags/Mp4Rewrite.h): the values written read back, one item of each name.
// Items of the same name in another letter case (an upper-case
// "REPLAYGAIN_TRACK_GAIN") are replaced. A file that already has a key keeps
// it: *keyKept (when given) then says whether it differs from tags.key.
TagWriting writeAnalysisTags(const std::string& path, const std::string& fileName, const AnalysisTags& tags,
                             bool* keyKept);

// Whether the MPEG-4 file at path holds the tags writeAnalysisTags gives (its
// ReplayGain gain, which every analysis writes); nothing for a file TagLib
// cannot read as MPEG-4.
std::optional<bool> holdsAnalysisTags(const std::string& path);

} // namespace zd
