/*
 * Implements RunEvents for a person. Nearly every line goes through printLine, which prints
 * nothing when silent. Otherwise it first erases a live progress line, which progressed draws
 * without a line end and marks in liveLine_. Errors go to standard error even when silent.
 * rowHandedOff records the aria2 gid of each row id, so rowFinished reports that gid instead of a
 * size. Rows arrive 0-based and are shown 1-based.
 */
#include "cli/TerminalEvents.h"

#include "cli/TerminalText.h"
#include "text/Codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace zd {

namespace {

// "128.0", "-3.21": a point whatever the locale, as the rest of the line is written.
std::string decimals(double value, int places) {
    char text[32];
    // to_chars writes a point whatever the locale. For example, 127.96 with 1 place gives "128.0".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places).ptr;
    return std::string(text, end);
}

// "3:35", "1:02:03".
std::string durationText(double seconds) {
    // Rounded to whole seconds before splitting. 215 gives "3:35", and 3722.4 becomes 3722, giving
    // "1:02:02".
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

TerminalEvents::TerminalEvents(const TrackTable& tracks, const HeadlessOptions& options)
    : tracks_(tracks), silent_(options.quiet || (options.exportLinks && *options.exportLinks == "-")),
      liveProgress_(!options.quiet && ::isatty(STDOUT_FILENO)), listOnly_(options.listOnly),
      exporting_(options.exportLinks.has_value()) {}

void TerminalEvents::printLine(const std::string& line) {
    if (silent_)
        return;
    // A carriage return followed by the escape that erases to the line's end, so the new line
    // replaces the live one.
    std::fprintf(stdout, "%s%s\n", liveLine_ ? "\r\033[K" : "", terminalSafe(line).c_str());
    std::fflush(stdout);
    liveLine_ = false;
}

void TerminalEvents::error(const std::string& line) {
    // The live line is cleared on standard output first, since both streams usually reach the same
    // terminal.
    if (liveLine_) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        liveLine_ = false;
    }
    std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(line).c_str());
}

std::string TerminalEvents::rowLabel(int row) const {
    // For example, row 0 of 12 is shown as "[1/12] name".
    return "[" + std::to_string(row + 1) + "/" + std::to_string(tracks_.rowCount()) + "] " +
           cp936ToUtf8(tracks_.cellText(row, TrackTable::nameColumn));
}

void TerminalEvents::message(const Text& text) {
    printLine(cp936ToUtf8(text));
}

void TerminalEvents::listed(const std::vector<PageResult>& pages, const std::vector<std::string>&) {
    // --list prints the rows themselves instead.
    if (listOnly_)
        return;
    // "1 category page", otherwise "pages".
    printLine(std::to_string(tracks_.rowCount()) + " tracks from " + std::to_string(pages.size()) + " category page" +
              (pages.size() == 1 ? "" : "s"));
}

void TerminalEvents::rowsListed() {
    // One line a track, its fields apart by tabs (a tab inside a field is no control of it).
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        const TrackRecord& record = *tracks_.record(row);
        std::string line = terminalSafe(cp936ToUtf8(record.number));
        // The number comes first, then the name, link and file name. Each is made terminal-safe on
        // its own.
        for (const Text* field : {&record.name, &record.link, &record.fileName})
            line += "\t" + terminalSafe(cp936ToUtf8(*field));
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
}

void TerminalEvents::rowStarted(int row, const Text&) {
    // The export's own lines are the links read.
    if (exporting_)
        return;
    // A track saved under another name than its own (an earlier row has that name) says so.
    const TrackRecord& record = *tracks_.record(row);
    printLine(rowLabel(row) + (record.renamed() ? "  -> " + cp936ToUtf8(record.fileName) : std::string()));
}

void TerminalEvents::progressed(int row, const ProgressView& view) {
    // Negative rows and non-terminal or quiet runs draw nothing.
    if (!liveProgress_ || row < 0)
        return;
    // Redrawn in place: back to the line's start, erase it, write it anew.
    std::fprintf(stdout, "\r\033[K  %s", progressLine(view.received, view.total, view.bytesPerSecond).c_str());
    std::fflush(stdout);
    liveLine_ = true;
}

void TerminalEvents::rowNoted(int, const RowNote& note) {
    printLine("  " + cp936ToUtf8(note.text));
}

void TerminalEvents::rowHandedOff(qint64 rowId, int, const std::string&, const Text& gid) {
    gids_[rowId] = gid;
}

void TerminalEvents::rowFinished(qint64 rowId, int row, bool ok, bool skipped, const std::string&) {
    const TrackRecord& record = *tracks_.record(row);
    // A row handed to aria2 shows its state and gid. Any other row shows its size only when ok:
    // the full size when skipped because the file was there, otherwise the bytes received.
    if (const auto gid = gids_.find(rowId); gid != gids_.end())
        printLine("  " + cp936ToUtf8(rowStateText(record.state)) + "  gid " + gid->second);
    else
        printLine("  " + cp936ToUtf8(rowStateText(record.state)) +
                  (ok ? "  " + sizeText(skipped ? record.total : record.received) : ""));
}

void TerminalEvents::linkResolved(int row, const MediaLinkRead& read) {
    printLine(rowLabel(row) + (read.kind == MediaLinkRead::link ? "" : ": no media link"));
}

void TerminalEvents::rowHeard(int row, const std::string&, const HeardTrack& track, KeyNotation notation) {
    // A track that could not be heard has said why in its note.
    if (!track.heard || row < 0)
        return;
    // Named with its row: the analysis may end after the next track has begun.
    std::string line = rowLabel(row) + ": " + (track.bpm > 0 ? decimals(track.bpm, 1) + " BPM" : "no beat found") +
                       ", " + (track.key.found() ? keyText(track.key, notation) : "no key found") + ", ReplayGain " +
                       decimals(track.gainDb, 2) + " dB, " + durationText(track.seconds);
    if (track.earlier)
        line += " (analysed before)";
    printLine(line);
}

void TerminalEvents::folderAnalysed(const std::string& folder, const FolderAnalysis& analysis) {
    // No new tracks gives a sentence of its own.
    if (analysis.tracks == 0) {
        printLine("every complete track in " + folder + " was analysed already: nothing to do");
        return;
    }
    // For example, heard 3, tracks 4, problems 1 and duplicates 0 gives "3 of 4 tracks in F
    // analysed, 1 could not be".
    printLine(std::to_string(analysis.heard) + " of " + std::to_string(analysis.tracks) + " track" +
              (analysis.tracks == 1 ? "" : "s") + " in " + folder + " analysed" +
              (analysis.problems ? ", " + std::to_string(analysis.problems) + " could not be" : std::string()) +
              (analysis.duplicates
                   ? ", " + std::to_string(analysis.duplicates) + " duplicate" + (analysis.duplicates == 1 ? "" : "s")
                   : std::string()));
}

void TerminalEvents::roundEnded(const RoundReport& report, const std::string& when, const std::string& cause) {
    // A subscription's turn names it and its folder.
    const std::string target =
        report.address.empty() ? std::string() : ", " + cp936ToUtf8(report.address) + " into " + report.folder.string();
    // A round with any Passed value but no prints only its cause.
    if (report.passed != RoundReport::Passed::no) {
        printLine("round " + std::to_string(report.number) + " at " + when + target + ": " + cause);
        return;
    }
    printLine("round " + std::to_string(report.number) + " at " + when + target + ": " + std::to_string(report.pages) +
              " category page" + (report.pages == 1 ? "" : "s") + " read, " + std::to_string(report.fresh) + " new, " +
              std::to_string(report.complete) + " complete, " + std::to_string(report.failed) + " failed" +
              (cause.empty()         ? std::string()
               : report.backOffUntil ? "; " + cause
                                     : "; " + cause + ", tried again next round"));
}

void TerminalEvents::summary(const RunSummary& summary, int unreadPages) {
    // Zero counts are left out. For example, 5 rows with 4 complete and 1 failed gives "4 of 5
    // tracks complete, 1 failed".
    printLine(std::to_string(summary.complete) + " of " + std::to_string(summary.rows) + " tracks complete" +
              (summary.skipped ? ", " + std::to_string(summary.skipped) + " already there" : std::string()) +
              (summary.failed ? ", " + std::to_string(summary.failed) + " failed" : std::string()) +
              (summary.passed ? ", " + std::to_string(summary.passed) + " passed" : std::string()) +
              (summary.handedOff ? ", " + std::to_string(summary.handedOff) + " handed to aria2" : std::string()) +
              (unreadPages
                   ? ", " + std::to_string(unreadPages) + " category page" + (unreadPages == 1 ? "" : "s") + " not read"
                   : std::string()));
}

} // namespace zd
