/*
 * Builds request header lines two ways. RequestHeaderList keeps one line per lower-cased name and
 * pads its lines with empty "Name:" lines; the free functions work on a CR LF text, where
 * userAgentOf picks the agent, completeRequestHeaders adds default lines and the cookie, and
 * pageHeaderLines turns the completed text into libcurl lines.
 */
#include "transfer/RequestHeaderList.h"

#include "transfer/TransferAddress.h"

#include <string_view>

namespace zd {

bool RequestHeaderList::add(const Text& name, const Text& value) {
    // A line break inside would smuggle in lines the caller never added.
    if (name.empty() || name.find_first_of(":\r\n") != Text::npos || value.find_first_of("\r\n") != Text::npos)
        return false;
    const Text lowerName = toLowerCase(name);
    // No space is put after the colon: the value goes in exactly as given.
    const Text line = name + ":" + value;
    for (auto& [knownName, knownLine] : headers_) {
        if (knownName == lowerName) {
            // A repeated name keeps the place of its first add, with the latest line.
            knownLine = line;
            return true;
        }
    }
    headers_.emplace_back(lowerName, line);
    return true;
}

std::vector<Text> RequestHeaderList::lines(bool withBody) const {
    std::vector<Text> lines;
    for (const auto& header : headers_)
        lines.push_back(header.second);
    // has compares lower-case names, so a caller's "ACCEPT" line keeps this one out.
    if (!has("accept"))
        lines.push_back("Accept:");
    if (withBody && !has("content-type"))
        lines.push_back("Content-Type:");
    if (withBody && !has("expect"))
        lines.push_back("Expect:");
    return lines;
}

bool RequestHeaderList::has(const Text& lowerName) const {
    for (const auto& header : headers_)
        if (header.first == lowerName)
            return true;
    return false;
}

Text userAgentOf(const Text& headers) {
    if (findText(headers, "User-Agent:", 1, true) == -1)
        return defaultUserAgent;
    const Text agent = trimSpaces(textBetween(headers, "User-Agent:", "\r\n"));
    if (!agent.empty())
        return agent;
    // Reached when the cut gives nothing: the rest of the headers after their first colon,
    // trimmed, is returned.
    const int32_t colon = findText(headers, ":");
    if (colon == -1)
        return {};
    return trimSpaces(middlePart(headers, colon + 1, textLength(headers)));
}

Text completeRequestHeaders(const Text& headers, const Text& cookies) {
    Text completed = headers;
    // Empty headers start with the Accept line itself, so the text never begins with CR LF:
    // headers "" and cookies "a=1" give Accept, Accept-Language, Content-Type and "Cookie: a=1",
    // joined by CR LF.
    if (completed.empty())
        completed = "Accept: */*";
    else if (findText(completed, "Accept:") == -1)
        completed += "\r\nAccept: */*";
    if (findText(completed, "Accept-Language:") == -1)
        completed += "\r\nAccept-Language: zh-cn";
    if (findText(completed, "Content-Type:") == -1)
        completed += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookies.empty())
        completed += "\r\nCookie: " + cookies;
    return completed;
}

namespace {

// libcurl drops a "Name:" line with nothing after the colon (that form
// switches off a header of its own); "Name;" is how it sends an empty value.
Text curlHeaderLine(const Text& line) {
    const size_t colon = line.find(':');
    if (colon == Text::npos || colon == 0)
        return line;
    // Anything but spaces and tabs after the colon is a value: "X-A: 1" stays, "X-A:  " becomes
    // "X-A;".
    if (line.find_first_not_of(" \t", colon + 1) != Text::npos)
        return line;
    return line.substr(0, colon) + ";";
}

bool hasHeaderLine(const std::vector<Text>& lines, std::string_view name) {
    for (const Text& line : lines) {
        // The colon or semicolon must follow the name at once, in any letter case, so an emptied
        // "Expect;" counts too.
        if (line.size() > name.size() && (line[name.size()] == ':' || line[name.size()] == ';') &&
            toLowerCase(line.substr(0, name.size())) == toLowerCase(Text(name)))
            return true;
    }
    return false;
}

} // namespace

std::vector<Text> pageHeaderLines(const Text& completedHeaders) {
    std::vector<Text> lines;
    for (const Text& line : splitText(completedHeaders, "\r\n")) {
        if (!line.empty())
            lines.push_back(curlHeaderLine(line));
    }
    // libcurl would otherwise announce larger POST bodies with
    // "Expect: 100-continue", which the caller did not ask for.
    if (!hasHeaderLine(lines, "Expect"))
        lines.push_back("Expect:");
    return lines;
}

} // namespace zd
