// Folding a response's cookies into the caller's cookie text.
// Input: the old cookie text, the new cookie text and a separator, separated
// by zero bytes.

#include "FuzzInput.h"
#include "transfer/CookieHelpers.h"

#include <algorithm>

namespace zd {
namespace {

bool hasDuplicates(TextList items) {
    std::sort(items.begin(), items.end());
    return std::adjacent_find(items.begin(), items.end()) != items.end();
}

void checkMerged(const Text& oldCookies, const Text& newCookies) {
    Text cookies = oldCookies;
    Text fresh = newCookies;
    const Text merged = mergeCookies(cookies, fresh);
    ZD_FUZZ_EXPECT(cookies == merged);
    ZD_FUZZ_EXPECT(fresh == removeSpaces(newCookies));
    if (merged.empty())
        return;
    // As the server reads the Cookie line: cut at "; " byte by byte.
    const TextList pieces = fuzz::splitBytes(merged, "; ");
    for (const Text& piece : pieces) {
        ZD_FUZZ_EXPECT(removeSpaces(piece) == piece);
        ZD_FUZZ_EXPECT(!piece.empty() && rightPart(piece, 8) != "=deleted");
    }
    ZD_FUZZ_EXPECT(!hasDuplicates(pieces));
    // Every cookie the response set is kept, unless it deletes itself.
    for (const Text& piece : fuzz::splitBytes(fresh, ";"))
        if (!piece.empty() && rightPart(piece, 8) != "=deleted")
            ZD_FUZZ_EXPECT(std::find(pieces.begin(), pieces.end(), piece) != pieces.end());
}

void checkItems(const Text& list, const Text& separator) {
    const Text name = cookieName(list);
    ZD_FUZZ_EXPECT(trimSpaces(name) == name);
    ZD_FUZZ_EXPECT(findText(name, "=") == -1);

    const Text unique = removeDuplicateItems(list, separator);
    ZD_FUZZ_EXPECT(unique.size() <= list.size());
    // A separator cut inside its last character is none.
    if (separator.empty() || fuzz::endsInLoneLeadByte(separator))
        return;
    const TextList items = splitText(unique, separator);
    ZD_FUZZ_EXPECT(!hasDuplicates(items));
    // Nothing is lost but repeats (and an empty item at the very end).
    const TextList before = splitText(list, separator);
    for (const Text& item : before)
        ZD_FUZZ_EXPECT(std::find(items.begin(), items.end(), item) != items.end() || item.empty());
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    const TextList pieces = fuzz::piecesOf(fuzz::bytesOf(data, size), 3);
    checkMerged(pieces[0], pieces[1]);
    checkItems(pieces[0], pieces[2].empty() ? Text("; ") : pieces[2]);
    return 0;
}
