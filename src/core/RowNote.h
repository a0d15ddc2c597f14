#pragma once
// What the run tells about a row besides its state: a retry coming, its link
// being read again, a file already there, why it failed, or something found
// on the way (a partial file that was no regular file, removed).

#include "text/Text.h"

namespace zd {

struct RowNote {
    enum class Kind { retry, freshLink, skipped, failed, info };
    Kind kind = Kind::retry;
    Text text; // plain words, code page 936
    // A failure that says nothing of the track: another download was writing its file.
    bool heldElsewhere = false;
};

} // namespace zd
