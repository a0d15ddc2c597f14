// Reading raw response header blocks: the transfer's header lookup, status
// and cookie pairs, and the page fetch's Set-Cookie spelling and extraction.
// Input: a header block, a header name (also used as a cookie text) and
// request header lines, separated by zero bytes.

#include "FuzzInput.h"
#include "transfer/CookieHelpers.h"
#include "transfer/RequestHeaderList.h"
#include "transfer/ResponseHeaders.h"

#include <algorithm>

namespace zd {
namespace {

Text withoutBlanks(const Text& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == Text::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The lines after the status line, without their line ends.
TextList linesAfterStatus(const Text& block) {
    TextList lines;
    for (size_t pos = block.find('\n'); pos != Text::npos;) {
        const size_t next = block.find('\n', pos + 1);
        Text line = block.substr(pos + 1, next == Text::npos ? Text::npos : next - pos - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

bool hasLineBreak(const Text& text) {
    return text.find_first_of("\r\n") != Text::npos;
}

Text naiveHeaderValue(const Text& block, const Text& name) {
    for (const Text& line : linesAfterStatus(block))
        if (line.size() > name.size() && line[name.size()] == ':' &&
            fuzz::asciiLower(line.substr(0, name.size())) == fuzz::asciiLower(name))
            return withoutBlanks(line.substr(name.size() + 1));
    return {};
}

void checkTransferSide(const Text& block, const Text& name) {
    const Text value = headerValueIn(block, name);
    if (name.empty()) {
        ZD_FUZZ_EXPECT(value == block);
    } else {
        ZD_FUZZ_EXPECT(value.find('\n') == Text::npos && withoutBlanks(value) == value);
        // Header names are ASCII; how other bytes fold is the text layer's business.
        if (fuzz::isAscii(name))
            ZD_FUZZ_EXPECT(value == naiveHeaderValue(block, name));
    }
    const int32_t status = responseStatusIn(block);
    ZD_FUZZ_EXPECT(status >= 0 && status <= 999);

    // The pairs go back out in a Cookie line.
    const Text pairs = cookiesOfResponse(block);
    if (!pairs.empty())
        for (const Text& pair : fuzz::splitBytes(pairs, "; "))
            ZD_FUZZ_EXPECT(!pair.empty() && pair.find(';') == Text::npos && pair.find('\n') == Text::npos);
}

void checkFetchSide(const Text& block, const Text& cookieText, const Text& requestLines) {
    // How the page fetch brings every spelling of the name to "Set-Cookie".
    const Text spelled = replaceText(block, "Set-Cookie", "Set-Cookie", 1, std::nullopt, false);
    ZD_FUZZ_EXPECT(fuzz::asciiLower(spelled) == fuzz::asciiLower(block));

    // The pairs go back out in a Cookie line: no line break may reach it, and
    // only Set-Cookie lines give any.
    const Text cookies = cookiesOfResponse(spelled);
    ZD_FUZZ_EXPECT(!hasLineBreak(cookies));
    Text lineBreaks = spelled;
    std::replace(lineBreaks.begin(), lineBreaks.end(), '\r', '\n');
    bool setCookieLine = false;
    for (const Text& line : fuzz::splitBytes(lineBreaks, "\n"))
        setCookieLine = setCookieLine || line.rfind("Set-Cookie", 0) == 0;
    if (!setCookieLine)
        ZD_FUZZ_EXPECT(cookies.empty());

    userAgentOf(requestLines);
    const Text completed = completeRequestHeaders(requestLines, cookieText);
    ZD_FUZZ_EXPECT(completed.compare(0, requestLines.size(), requestLines) == 0);
    if (!cookieText.empty())
        ZD_FUZZ_EXPECT(rightPart(completed, textLength(cookieText) + 10) == "\r\nCookie: " + cookieText);
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    const TextList pieces = fuzz::piecesOf(fuzz::bytesOf(data, size), 3);
    checkTransferSide(pieces[0], pieces[1]);
    checkFetchSide(pieces[0], pieces[1], pieces[2]);
    return 0;
}
