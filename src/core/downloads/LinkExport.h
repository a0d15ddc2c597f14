#pragma once
// The other hand-off to aria2: the media links a link-only run read, written
// as an aria2 input file that aria2 fetches later. The file is made (or
// emptied) before any page is read, for its owner's eyes only: it may hold the
// proxy's password. A row goes in with the entry the daemon's hand-off would
// send (aria2EntryFor), or is left out and told, for the reasons that
// hand-off refuses a row (aria2Refusal) or for want of a link.

#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "text/Text.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace zd {

class LinkExport {
public:
    LinkExport() = default;
    ~LinkExport(); // closes the file, unless it is the standard output
    LinkExport(const LinkExport&) = delete;
    LinkExport& operator=(const LinkExport&) = delete;

    // Makes or empties the file at path ("-": the standard output). Empty
    // when it is open; otherwise why not (the system's words).
    std::string open(const std::string& path);
    // The media link the row's page showed; empty for none.
    void keep(int64_t rowId, const Text& link);

    // A row left out, in words (UTF-8).
    using Tell = std::function<void(const std::string& words)>;
    // Writes an entry for every row of tracks in list order under settings,
    // and closes the file. How many rows were left out, each told.
    int write(const TrackTable& tracks, const RunSettings& settings, const Tell& tell);

private:
    void close();

    std::FILE* file_ = nullptr;
    std::map<int64_t, Text> links_;
};

} // namespace zd
