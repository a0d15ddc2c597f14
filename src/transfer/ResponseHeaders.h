#pragma once
// Readings of a raw response header block as curl hands it over: the status line
// first, then "Name: value" lines, each ending in CRLF (a bare LF is taken too).

#include <cstdint>
#include <optional>

#include "text/Text.h"

namespace zd {

// The value of the block's first header of that name, in any letter case; only a
// whole name at the start of a line counts ("X-Content-Length" is no
// "Content-Length"). Blanks around the value are dropped; empty when there is none.
// An empty name gives the whole block.
Text headerValueIn(const Text& block, const Text& name);
// The three digits after the block's first blank ("HTTP/1.1 200 OK"); 0 when they are
// not three digits.
int32_t responseStatusIn(const Text& block);
// The body's length as the block announces it: -1 when it announces none (no
// Content-Length, or a chunked body whatever a Content-Length line says); nothing
// when the value is no decimal number that fits int64, which no body can be
// measured against.
std::optional<int64_t> announcedLengthIn(const Text& block);
// A Content-Range value "bytes first-last/total" (total may be "*"), or
// "bytes */total" for a range that could not be served (first and last -1).
// -1 stands for what the value does not give; nothing when it is malformed.
struct ContentRange {
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1;
};
std::optional<ContentRange> contentRangeIn(const Text& value);
// The values of every header of that name in the block, in order, read as headerValueIn
// reads the first.
TextList headerValuesIn(const Text& block, const Text& name);

} // namespace zd
