/*
 * Writes each run event as one compact JSON object on its own line of the standard output, while
 * errors go to the standard error, so a script can parse the output line by line. Each handler
 * builds a QJsonObject from its arguments and, for a row's name, file name or state, from the
 * TrackTable the object reads by reference. Rows are counted from 1 in every event, though the
 * table counts from 0. Texts in the site's code page go through q, ASCII tokens through token, and
 * UTF-8 strings through fromUtf8.
 */
#include "cli/JsonEvents.h"

#include "cli/TerminalText.h"
#include "core/QtText.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace zd {
namespace {

// JSON strings from code-page-936 texts and from UTF-8 ones.
QString q(const Text& text) {
    return toQString(text);
}

// The tokens are ASCII, so Latin-1 reads them byte for byte. The explicit length means the view
// needs no terminating zero.
QString token(std::string_view ascii) {
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

QString fromUtf8(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

void JsonEvents::emitJson(const QJsonObject& event) {
    // Appending the newline keeps one event per line. Flushing after each event lets a reader on a
    // pipe see it at once, not when the buffer fills.
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

void JsonEvents::error(const std::string& line) {
    // Errors never touch the standard output, so a script parsing the JSON lines meets none of
    // them.
    std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(line).c_str());
}

void JsonEvents::message(const Text& text) {
    emitJson({{"event", "message"}, {"text", q(text)}});
}

void JsonEvents::listed(const std::vector<PageResult>& pages, const std::vector<std::string>& causes) {
    QJsonArray pagesJson;
    // causes is indexed alongside pages, so it must hold at least one entry per page. An empty
    // cause leaves the "cause" field out of that page.
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageResult& page = pages[i];
        // The page's address is held in code page 936 and is turned into UTF-8 before it becomes a
        // JSON string.
        QJsonObject pageJson{
            {"address", fromUtf8(cp936ToUtf8(page.address))}, {"tracks", page.found}, {"rows", page.rows}};
        if (!causes[i].empty())
            pageJson.insert(QStringLiteral("cause"), fromUtf8(causes[i]));
        pagesJson.append(pageJson);
    }
    // Every row, as a script needs it to know what it is about to download.
    const int rows = tracks_.rowCount();
    QJsonArray rowsJson;
    for (int row = 0; row < rows; ++row) {
        // record(row) is dereferenced unchecked: every row below rowCount is taken to have a
        // record.
        const TrackRecord& record = *tracks_.record(row);
        rowsJson.append(QJsonObject{{"row", row + 1},
                                    {"number", q(record.number)},
                                    {"name", q(record.name)},
                                    {"link", q(record.link)},
                                    {"file", q(record.fileName)}});
    }
    emitJson({{"event", "extracted"}, {"rows", rows}, {"pages", pagesJson}, {"tracks", rowsJson}});
}

void JsonEvents::rowStarted(int row, const Text& name) {
    emitJson({{"event", "started"}, {"row", row + 1}, {"name", q(name)}, {"file", q(tracks_.record(row)->fileName)}});
}

void JsonEvents::progressed(int row, const ProgressView& view) {
    // Byte counts go in as doubles, JSON's number type; any count below 2^53 stays exact.
    emitJson({{"event", "progress"},
              {"row", row + 1},
              {"received", static_cast<double>(view.received)},
              {"total", static_cast<double>(view.total)},
              {"bytesPerSecond", view.bytesPerSecond}});
}

void JsonEvents::rowNoted(int row, const RowNote& note) {
    emitJson(
        {{"event", "note"}, {"row", row + 1}, {"kind", token(rowNoteKindToken(note.kind))}, {"text", q(note.text)}});
}

// The row id is not used here; the row's number and its aria2 gid identify the handoff.
void JsonEvents::rowHandedOff(qint64, int row, const std::string& file, const Text& gid) {
    emitJson({{"event", "handedOff"}, {"row", row + 1}, {"file", pathToQString(file)}, {"gid", q(gid)}});
}

void JsonEvents::rowFinished(qint64, int row, bool ok, bool skipped, const std::string& file) {
    // bytes depends on the outcome: a row skipped because its file was already there gives the
    // record's total, a downloaded row gives what was received, and a failure gives 0 with an
    // empty file field.
    const TrackRecord& record = *tracks_.record(row);
    emitJson({{"event", "finished"},
              {"row", row + 1},
              {"name", q(record.name)},
              // The token for scripts, the words for people.
              {"state", token(rowStateToken(record.state))},
              {"stateText", q(rowStateText(record.state))},
              {"ok", ok},
              {"skipped", skipped},
              {"file", ok ? pathToQString(file) : QString()},
              {"bytes", static_cast<double>(ok ? (skipped ? record.total : record.received) : 0)}});
}

void JsonEvents::linkResolved(int row, const MediaLinkRead& read) {
    // Any other kind of read gives an empty link rather than leaving the field out.
    const bool found = read.kind == MediaLinkRead::link;
    emitJson({{"event", "resolved"}, {"row", row + 1}, {"link", found ? q(read.url) : QString()}});
}

void JsonEvents::rowHeard(int row, const std::string& file, const HeardTrack& track, KeyNotation notation) {
    // Figures a script reads as numbers, null where nothing was found; rounded
    // as far as they mean anything, so that no float noise reaches the event.
    // (Divided by a whole power of ten, the figure is the double nearest its decimal text.)
    const auto figure = [&track](double value, double perUnit, bool known = true) {
        // For example, bpm 127.96 with perUnit 1e1 gives round(1279.6) = 1280, so 128.0, and
        // seconds 213.45678 with 1e3 gives 213.457. A track not heard, or a figure marked unknown
        // (bpm not above zero), gives null.
        return track.heard && known ? QJsonValue(std::round(value * perUnit) / perUnit) : QJsonValue(QJsonValue::Null);
    };
    const auto key = [&track](KeyNotation written) {
        // keyStandard always uses standard notation, so a script can compare keys whatever
        // notation "key" was asked for.
        return track.heard && track.key.found() ? QJsonValue(QString::fromStdString(keyText(track.key, written)))
                                                : QJsonValue(QJsonValue::Null);
    };
    QJsonObject event{{"event", "analysed"},
                      {"row", row + 1},
                      {"name", q(tracks_.cellText(row, TrackTable::nameColumn))},
                      {"file", pathToQString(file)},
                      {"seconds", figure(track.seconds, 1e3)},
                      {"bpm", figure(track.bpm, 1e1, track.bpm > 0)},
                      {"key", key(notation)},
                      {"keyStandard", key(KeyNotation::standard)},
                      {"gainDb", figure(track.gainDb, 1e2)},
                      {"peak", figure(track.peak, 1e6)},
                      {"earlier", track.earlier}};
    // duplicateOf and problem appear only when set, so a missing field means there is none.
    if (!track.duplicateOf.empty())
        event.insert(QStringLiteral("duplicateOf"), pathToQString(track.duplicateOf));
    if (!track.problem.empty())
        event.insert(QStringLiteral("problem"), fromUtf8(track.problem));
    emitJson(event);
}

void JsonEvents::folderAnalysed(const std::string& folder, const FolderAnalysis& analysis) {
    // The "analysed" count is taken from analysis.heard.
    emitJson({{"event", "folderAnalysed"},
              {"folder", pathToQString(folder)},
              {"tracks", analysis.tracks},
              {"analysed", analysis.heard},
              {"problems", analysis.problems},
              {"duplicates", analysis.duplicates}});
}

void JsonEvents::roundEnded(const RoundReport& report, const std::string& when, const std::string& cause) {
    QJsonObject event{{"event", "round"},    {"when", fromUtf8(when)},      {"pages", report.pages},
                      {"new", report.fresh}, {"complete", report.complete}, {"failed", report.failed}};
    if (!cause.empty())
        event.insert(QStringLiteral("cause"), fromUtf8(cause));
    // A subscription's turn: which one, into which folder, and whether it was passed over.
    if (!report.address.empty()) {
        event.insert(QStringLiteral("subscription"), q(report.address));
        event.insert(QStringLiteral("folder"), fromUtf8(report.folder.string()));
    }
    // This array is indexed by RoundReport::Passed's underlying value, so its tokens must follow
    // that enum's order. The no case is caught by the test below and gets no field.
    static constexpr const char* passedTokens[] = {"", "busyElsewhere", "readRecently", "backingOff"};
    if (report.passed != RoundReport::Passed::no)
        event.insert(QStringLiteral("passed"), QLatin1String(passedTokens[static_cast<int>(report.passed)]));
    emitJson(event);
}

void JsonEvents::summary(const RunSummary& summary, int unreadPages) {
    // The tracks not complete are named: failed ones and ones passed without a download.
    QJsonArray failedNames;
    // Every unfinished row is named here, failed ones and passed-over ones alike.
    for (const UnfinishedRow& row : summary.unfinished)
        failedNames.append(q(row.name));
    emitJson({{"event", "summary"},
              {"rows", summary.rows},
              {"completed", summary.complete},
              {"skipped", summary.skipped},
              {"failed", summary.failed},
              {"passed", summary.passed},
              {"handedOff", summary.handedOff},
              {"failedNames", failedNames},
              {"unreadPages", unreadPages}});
}

} // namespace zd
