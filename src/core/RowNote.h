#pragma once
// What the run tells about a row besides its state: a retry coming, its link
// being read again, a file already there, why it failed, or something found
// on the way (a partial file that was no regular file, removed).

#include "text/Text.h"

#include <array>
#include <string_view>

namespace zd {

struct RowNote {
    // duplicate: the library holds the track's audio already, in another file.
    enum class Kind { retry, freshLink, skipped, failed, info, duplicate };
    Kind kind = Kind::retry;
    Text text; // plain words, code page 936
    // A failure that says nothing of the track: another download was writing its file.
    bool heldElsewhere = false;
};

// Every kind, in order, for what lists them (the command line's help).
inline constexpr std::array everyRowNoteKind{RowNote::Kind::retry,  RowNote::Kind::freshLink, RowNote::Kind::skipped,
                                             RowNote::Kind::failed, RowNote::Kind::info,      RowNote::Kind::duplicate};

// The kind as the command line's JSON events give it: ASCII, and kept as it
// is once published, since scripts compare it.
constexpr std::string_view rowNoteKindToken(RowNote::Kind kind) {
    switch (kind) {
    case RowNote::Kind::retry:
        return "retry";
    case RowNote::Kind::freshLink:
        return "freshLink";
    case RowNote::Kind::skipped:
        return "skipped";
    case RowNote::Kind::failed:
        return "failed";
    case RowNote::Kind::info:
        return "info";
    case RowNote::Kind::duplicate:
        return "duplicate";
    }
    return {};
}

} // namespace zd
