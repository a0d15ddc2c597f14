#include "transfer/CookieHelpers.h"

#include <algorithm>

namespace zd {

namespace {

Text dropLast(const Text& text, int32_t count) {
    return leftPart(text, textLength(text) - count);
}

// Cookie texts are cut at ';' bytes, not by characters: a value may end in a byte
// that code page 936 reads as the first half of a character (a UTF-8 value, say),
// and stepping by characters would swallow the ';' after it. Empty pieces are no cookies.
TextList cookiePieces(const Text& text) {
    TextList pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace

Text cookieName(const Text& piece) {
    const int32_t equals = findText(piece, "=");
    if (equals == -1)
        return trimSpaces(piece);
    return trimSpaces(leftPart(piece, equals - 1));
}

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

    TextList merged = cookiePieces(newCookies);
    for (const Text& oldPiece : cookiePieces(cookies)) {
        const Text name = cookieName(oldPiece);
        const bool replaced =
            std::any_of(merged.begin(), merged.end(), [&](const Text& piece) { return cookieName(piece) == name; });
        if (!replaced)
            merged.push_back(oldPiece);
    }

    // Repeats go before joining: the joined text cannot be cut again by characters.
    TextList kept;
    for (const Text& piece : merged) {
        if (rightPart(piece, 8) != "=deleted" && std::find(kept.begin(), kept.end(), piece) == kept.end())
            kept.push_back(piece);
    }
    Text result;
    for (const Text& piece : kept)
        result += (result.empty() ? "" : "; ") + piece;

    cookies = result;
    return result;
}

Text cookiesOfResponse(const Text& headerBlock) {
    const Text name = "set-cookie:";
    Text cookies;
    size_t lineStart = 0;
    while (lineStart < headerBlock.size()) {
        // A line ends at a CR or an LF byte: some servers end lines with a bare LF, and no
        // line break may reach the Cookie line that these pairs go back out in.
        const size_t lineEnd = std::min(headerBlock.find_first_of("\r\n", lineStart), headerBlock.size());
        const Text line = headerBlock.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Only lines of that name: another header may merely mention it (Access-Control-Expose-Headers).
        if (asciiLowerCase(line.substr(0, name.size())) != name)
            continue;
        // Only the first name=value pair counts; the attributes after the first ';' do not.
        const size_t pairEnd = line.find(';');
        const Text pair =
            trimSpaces(line.substr(name.size(), pairEnd == Text::npos ? Text::npos : pairEnd - name.size()));
        if (!pair.empty())
            cookies += (cookies.empty() ? "" : "; ") + pair;
    }
    return cookies;
}

} // namespace zd
