/*
 * Writes tempo, key and ReplayGain items into an MPEG-4 tag through rewriteMp4Tags, which gets one
 * lambda that edits the tag and one that checks the values read back. Items are found by name in
 * any letter case, and every variant is removed before the single item is set. The tempo goes in
 * twice, as a rounded integer atom and as a one-decimal text item, both derived from the same
 * tenths value so that they agree. holdsAnalysisTags opens the file without reading audio
 * properties and looks only for a gain item.
 */
#include "tags/AnalysisTags.h"

#include "tags/Mp4Rewrite.h"

#include <mp4file.h>
#include <mp4tag.h>
#include <tstring.h>

#include <cmath>
#include <optional>
#include <vector>

namespace zd {

namespace {

using TagLib::String;
using TagLib::MP4::Item;

constexpr const char* tempoAtom = "tmpo";
constexpr const char* tempoItem = "----:com.apple.iTunes:BPM";
constexpr const char* keyItem = "----:com.apple.iTunes:initialkey";
constexpr const char* gainItem = "----:com.apple.iTunes:replaygain_track_gain";
constexpr const char* peakItem = "----:com.apple.iTunes:replaygain_track_peak";
constexpr double fastestTempo = 1000;

// The items of the tag named name in any letter case.
std::vector<String> namesLike(const TagLib::MP4::Tag& tag, const char* name) {
    // Upper-cased names are compared, so "REPLAYGAIN_TRACK_GAIN" and the lower-case spelling both
    // match; several names may come back.
    const String wanted = String(name).upper();
    std::vector<String> names;
    for (const auto& [itemName, item] : tag.itemMap())
        if (itemName.upper() == wanted)
            names.push_back(itemName);
    return names;
}

String firstText(const Item& item) {
    const TagLib::StringList texts = item.toStringList();
    return texts.isEmpty() ? String() : texts.front();
}

void setText(TagLib::MP4::Tag& tag, const char* name, const std::string& text) {
    for (const String& old : namesLike(tag, name))
        tag.removeItem(old);
    // Every case variant is removed first, which is what lets readsBackText require exactly one
    // item of the name.
    tag.setItem(name, Item(TagLib::StringList(String(text, String::UTF8))));
}

bool readsBackText(const TagLib::MP4::Tag& tag, const char* name, const std::string& text) {
    return namesLike(tag, name).size() == 1 && firstText(tag.item(name)) == String(text, String::UTF8);
}

// A key some program has written already.
std::optional<String> keyWritten(const TagLib::MP4::Tag& tag) {
    for (const String& name : namesLike(tag, keyItem))
        if (const String text = firstText(tag.item(name)); !text.isEmpty())
            return text;
    return std::nullopt;
}

// The tempo in tenths of a beat, the way both items show it; nothing to leave it alone.
std::optional<long> tenthsOf(double bpm) {
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(bpm > 0 && bpm < fastestTempo))
        return std::nullopt;
    // 127.96 becomes 1279.6, which rounds to 1280 tenths.
    return std::lround(bpm * 10);
}

// "128.0", whatever the locale's decimal point.
std::string tempoText(long tenths) {
    // 1280 tenths gives "128.0". Integer arithmetic avoids the locale's decimal separator, and
    // tenths are never negative here, so the digit after the point is never negative either.
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

int tempoInteger(long tenths) {
    // Halves round up: 1285 tenths (128.5) gives 129, and 1284 gives 128.
    return static_cast<int>((tenths + 5) / 10);
}

} // namespace

std::optional<bool> holdsAnalysisTags(const std::string& path) {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag())
        return std::nullopt;
    return !namesLike(*file.tag(), gainItem).empty();
}

TagWriting writeAnalysisTags(const std::string& path, const std::string& fileName, const AnalysisTags& tags,
                             bool* keyKept) {
    const std::optional<long> tenths = tenthsOf(tags.bpm);
    bool writesKey = false;
    bool kept = false;
    const auto edit = [&](TagLib::MP4::Tag& tag) {
        if (tenths) {
            tag.setItem(tempoAtom, Item(tempoInteger(*tenths)));
            setText(tag, tempoItem, tempoText(*tenths));
        }
        if (!tags.key.empty()) {
            // An existing non-empty key in any letter case is left alone; kept records only
            // whether that key differs from tags.key.
            const std::optional<String> already = keyWritten(tag);
            kept = already && *already != String(tags.key, String::UTF8);
            // readsBack reads writesKey, so the check asks for the key only when the edit chose to
            // write one.
            writesKey = !already;
            if (writesKey)
                setText(tag, keyItem, tags.key);
        }
        if (!tags.gain.empty())
            setText(tag, gainItem, tags.gain);
        if (!tags.peak.empty())
            setText(tag, peakItem, tags.peak);
    };
    const auto readsBack = [&](const TagLib::MP4::Tag& tag) {
        // The integer atom is compared by value, and each text item must read back as a single
        // item with exactly the UTF-8 text that was written.
        return (!tenths || (tag.contains(tempoAtom) && tag.item(tempoAtom).toInt() == tempoInteger(*tenths) &&
                            readsBackText(tag, tempoItem, tempoText(*tenths)))) &&
               (!writesKey || readsBackText(tag, keyItem, tags.key)) &&
               (tags.gain.empty() || readsBackText(tag, gainItem, tags.gain)) &&
               (tags.peak.empty() || readsBackText(tag, peakItem, tags.peak));
    };
    const TagWriting written = rewriteMp4Tags(path, fileName, edit, readsBack);
    // keyKept is true only when the rewrite succeeded and an existing, different key was left in
    // place.
    if (keyKept)
        *keyKept = written == TagWriting::written && kept;
    return written;
}

} // namespace zd
