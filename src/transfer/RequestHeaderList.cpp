#include "transfer/RequestHeaderList.h"

namespace zd {

bool RequestHeaderList::add(const Text& name, const Text& value) {
    // A line break inside would smuggle in lines the caller never added.
    if (name.empty() || name.find_first_of(":\r\n") != Text::npos || value.find_first_of("\r\n") != Text::npos)
        return false;
    const Text lowerName = toLowerCase(name);
    const Text line = name + ":" + value;
    for (auto& [knownName, knownLine] : headers_) {
        if (knownName == lowerName) {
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

} // namespace zd
