/*
 * Reads a response header block kept as text. headerLines splits off the lines after the first and
 * headerOfLine matches one line to a name in any letter case; headerValueIn and headerValuesIn
 * build on both. responseStatusIn, announcedLengthIn and contentRangeIn read the status code, the
 * announced body length and a Content-Range value, refusing malformed text.
 */
#include "transfer/ResponseHeaders.h"

#include <utility>
#include <vector>

namespace zd {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

Text trimBlanks(const Text& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The header lines of a block, without their line ends; the status line is skipped.
std::vector<Text> headerLines(const Text& block) {
    std::vector<Text> lines;
    // Everything before the first LF is the status line; a block with no LF has no header lines.
    // "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" gives only "A: 1".
    size_t pos = block.find('\n');
    while (pos != Text::npos && pos + 1 < block.size()) {
        const size_t next = block.find('\n', pos + 1);
        Text line = block.substr(pos + 1, next == Text::npos ? Text::npos : next - pos - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The empty line that ends the block is dropped here.
        if (!line.empty())
            lines.push_back(std::move(line));
        pos = next;
    }
    return lines;
}

// The value after "name:" when the line carries that name, in any letter case.
bool headerOfLine(const Text& line, const Text& lowerName, Text& value) {
    // The colon must follow the name at once, so "Content-Length : 5" is no match; value changes
    // only on a match.
    if (line.size() <= lowerName.size() || line[lowerName.size()] != ':')
        return false;
    if (toLowerCase(line.substr(0, lowerName.size())) != lowerName)
        return false;
    value = trimBlanks(line.substr(lowerName.size() + 1));
    return true;
}

} // namespace

Text headerValueIn(const Text& block, const Text& name) {
    if (name.empty())
        return block;
    const Text lowerName = toLowerCase(name);
    Text value;
    for (const Text& line : headerLines(block))
        if (headerOfLine(line, lowerName, value))
            return value;
    // No match and an empty value both give empty text.
    return {};
}

TextList headerValuesIn(const Text& block, const Text& name) {
    const Text lowerName = toLowerCase(name);
    TextList values;
    Text value;
    for (const Text& line : headerLines(block))
        if (headerOfLine(line, lowerName, value))
            values.push_back(value);
    return values;
}

int32_t responseStatusIn(const Text& block) {
    const size_t blank = block.find(' ');
    // The three characters after the first space are the code: "HTTP/1.1 206 Partial Content"
    // gives 206, "HTTP/1.1 2x6" gives 0.
    if (blank == Text::npos || blank + 4 > block.size())
        return 0;
    int32_t status = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (block[i] < '0' || block[i] > '9')
            return 0;
        status = status * 10 + (block[i] - '0');
    }
    return status;
}

namespace {

// The decimal number from pos on; -1 when there are no digits or they do not fit int64.
int64_t numberAt(const Text& text, size_t& pos) {
    const size_t begin = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    return decimalToInt64(std::string_view(text).substr(begin, pos - begin)).value_or(-1);
}

} // namespace

std::optional<int64_t> announcedLengthIn(const Text& block) {
    // Any Transfer-Encoding means the length is not known ahead, whatever Content-Length says. -1
    // marks an unknown length; std::nullopt comes only from a Content-Length that decimalToInt64
    // reads no number from.
    if (!headerValueIn(block, "Transfer-Encoding").empty())
        return -1;
    const Text value = headerValueIn(block, "Content-Length");
    if (value.empty())
        return -1;
    return decimalToInt64(value);
}

std::optional<ContentRange> contentRangeIn(const Text& value) {
    const Text unit = "bytes ";
    if (value.size() <= unit.size() || toLowerCase(value.substr(0, unit.size())) != unit)
        return std::nullopt;
    size_t pos = unit.size();
    ContentRange range;
    if (value[pos] == '*') {
        ++pos;
    } else {
        range.first = numberAt(value, pos);
        if (range.first < 0 || pos >= value.size() || value[pos] != '-')
            return std::nullopt;
        ++pos;
        range.last = numberAt(value, pos);
        // A last with no digits comes back -1, below any first, so "bytes 5-/10" fails.
        if (range.last < range.first)
            return std::nullopt;
    }
    if (pos >= value.size() || value[pos] != '/')
        return std::nullopt;
    ++pos;
    if (pos + 1 == value.size() && value[pos] == '*') {
        if (range.first < 0)
            return std::nullopt; // "bytes */*" says nothing
        return range;
    }
    range.total = numberAt(value, pos);
    // The total must run to the end and lie above last: "bytes 0-499/1234" passes, "bytes
    // 0-1234/1234" fails.
    if (range.total < 0 || pos != value.size() || (range.last >= 0 && range.last >= range.total))
        return std::nullopt;
    return range;
}

} // namespace zd
