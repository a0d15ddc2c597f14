#pragma once
// Cookie texts: pieces of the form name=value joined by "; ", as sent in a
// Cookie header and as gathered from a response's Set-Cookie lines.

#include "text/Text.h"

namespace zd {

// The name of one name=value piece, trimmed; the whole piece trimmed when it
// has no "=".
Text cookieName(const Text& piece);

// The list without repeated items: the first of equal items is kept
// (byte-exact comparison), order is kept.
Text removeDuplicateItems(const Text& list, const Text& separator);

// Folds the cookies a response set into the caller's cookie text. Spaces are
// removed from both arguments first (both are rewritten). New pieces come
// first, then old pieces whose name the response did not mention; pieces
// set to "deleted", empty pieces and repeats are dropped. Pieces are cut at
// ';' bytes. The result is joined by "; ", stored into cookies and returned.
Text mergeCookies(Text& cookies, Text& newCookies);

// The name=value pairs of every Set-Cookie line of a raw response header
// block, the name in any letter case, attributes dropped, joined by "; ". Lines
// end at CR or LF; a line with no pair gives none.
Text cookiesOfResponse(const Text& headerBlock);

} // namespace zd
