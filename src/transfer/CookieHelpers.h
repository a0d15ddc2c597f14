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
// block (lines end at CR or LF), attributes dropped, joined by "; ". The
// header name is matched as written at the start of a line, so callers bring
// "Set-Cookie" to that spelling first.
Text cookiesOfResponse(const Text& headerBlock);

// The same pairs as HttpTransfer's response block gives them: the name in any letter
// case, lines ending at LF (a CR before it dropped), pairs with nothing in them left
// out. The page fetch keeps its own reading above, which its callers have relied on.
Text cookiePairsIn(const Text& headerBlock);

} // namespace zd
