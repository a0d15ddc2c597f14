/*
 * Parses the cookies a response sets and merges them into a kept cookie text, so a later request
 * sends both. Both texts are "name=value" pieces joined by "; ". cookiesOfResponse produces the
 * new text, and mergeCookies combines it with the kept one, the new values winning by name.
 */
#include "fetch/CookieHelpers.h"

#include "fetch/AddressHelpers.h"

#include <algorithm>

namespace zd {

namespace {

Text dropLast(const Text& text, int32_t count) {
    return leftPart(text, textLength(text) - count);
}

} // namespace

// The name is the trimmed text before the first "=" (positions count from 1, hence equals - 1
// characters); a piece without "=" is all name.
Text cookieName(const Text& piece) {
    const int32_t equals = findText(piece, "=");
    if (equals == -1)
        return trimSpaces(piece);
    return trimSpaces(leftPart(piece, equals - 1));
}

// The first of equal items is kept, in order; the separator after the last item is cut off.
Text removeDuplicateItems(const Text& list, const Text& separator) {
    TextList kept;
    Text result;
    for (const Text& item : splitText(list, separator)) {
        if (std::find(kept.begin(), kept.end(), item) != kept.end())
            continue;
        kept.push_back(item);
        result += item + separator;
    }
    if (result.empty())
        return result;
    return dropLast(result, textLength(separator));
}

Text mergeCookies(Text& cookies, Text& newCookies) {
    cookies = removeSpaces(cookies);
    newCookies = removeSpaces(newCookies);

    // New pieces come first, so a name in both keeps its new value: old "a=1;b=2" with new "b=3"
    // gives "b=3; a=1".
    TextList merged = splitText(newCookies, ";");
    for (const Text& oldPiece : splitText(cookies, ";")) {
        const Text name = cookieName(oldPiece);
        const bool replaced =
            std::any_of(merged.begin(), merged.end(), [&](const Text& piece) { return cookieName(piece) == name; });
        if (!replaced)
            merged.push_back(oldPiece);
    }

    Text result;
    for (const Text& piece : merged) {
        // A piece ending in "=deleted" is left out, so a server can drop a cookie this way.
        if (rightPart(piece, 8) == "=deleted")
            continue;
        result += piece + "; ";
    }
    result = removeDuplicateItems(dropLast(result, 2), "; ");

    cookies = result;
    return result;
}

Text cookiesOfResponse(const Text& headerBlock) {
    Text cookies;
    for (const Text& line : splitText(headerBlock, "\r\n")) {
        if (findText(line, "Set-Cookie") == -1)
            continue;
        // Only the first name=value pair counts; the attributes after it do not.
        const Text value = findText(line, ";") != -1 ? textBetween(line, "Set-Cookie:", ";")
                                                     : replaceText(line, "Set-Cookie:", {}, 1, std::nullopt, false);
        cookies += trimSpaces(value) + "; ";
    }
    return dropLast(cookies, 2);
}

} // namespace zd
