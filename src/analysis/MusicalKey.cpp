#include "analysis/MusicalKey.h"

#include <array>
#include <cctype>

namespace zd {

namespace {

// The spellings DJ software settles on: flats except F# (and C#m, G#m for minor).
constexpr std::array<const char*, 12> kMajorNames = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
constexpr std::array<const char*, 12> kMinorNames = {"Cm",  "C#m", "Dm",  "Ebm", "Em",  "Fm",
                                                     "F#m", "Gm",  "G#m", "Am",  "Bbm", "Bm"};

// Both wheels go round the circle of fifths and share a number between a
// minor key and its relative major; only their starting points differ.
int fifthsFromC(const MusicalKey& key) {
    const int major = key.minor ? (key.tonic + 3) % 12 : key.tonic;
    return (major * 7) % 12; // C 0, G 1, D 2 …
}

MusicalKey keyAtFifths(int fifths, bool minor) {
    const int major = (fifths * 7) % 12; // seven fifths up is its own inverse modulo 12
    return {minor ? (major + 9) % 12 : major, minor};
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool consume(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "8A", "12b", "1d", "11M": a wheel position 1–12 and its letter.
std::optional<MusicalKey> parseWheel(std::string_view text) {
    size_t digits = 0;
    int number = 0;
    while (digits < text.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(text[digits])))
        number = number * 10 + (text[digits++] - '0');
    if (digits == 0 || text.size() != digits + 1 || number < 1 || number > 12)
        return std::nullopt;
    switch (std::tolower(static_cast<unsigned char>(text[digits]))) {
    case 'b': // Camelot: 8B is C
        return keyAtFifths(number - 8 + 12, false);
    case 'a':
        return keyAtFifths(number - 8 + 12, true);
    case 'd': // Open Key: 1d is C
        return keyAtFifths(number - 1, false);
    case 'm':
        return keyAtFifths(number - 1, true);
    default:
        return std::nullopt;
    }
}

// "F#", "Gb", "g♭", "Ebm", "A minor", "Cmaj".
std::optional<MusicalKey> parseStandard(std::string_view text) {
    constexpr std::array<int, 7> kNaturals = {9, 11, 0, 2, 4, 5, 7}; // A … G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text.empty() ? 0 : text[0])));
    if (letter < 'A' || letter > 'G')
        return std::nullopt;
    text.remove_prefix(1);
    int tonic = kNaturals[letter - 'A'];
    if (consume(text, "#") || consume(text, "\u266F"))
        tonic += 1;
    else if (consume(text, "b") || consume(text, "\u266D"))
        tonic += 11;
    text = trimmed(text);
    bool minor = false;
    // A lone "M" is left out: some write it for major, others for minor.
    if (text.empty() || equalsIgnoringCase(text, "maj") || equalsIgnoringCase(text, "major"))
        minor = false;
    else if (text == "m" || equalsIgnoringCase(text, "min") || equalsIgnoringCase(text, "minor"))
        minor = true;
    else
        return std::nullopt;
    return MusicalKey{tonic % 12, minor};
}

} // namespace

std::string keyText(const MusicalKey& key, KeyNotation notation) {
    if (!key.found())
        return {};
    switch (notation) {
    case KeyNotation::standard:
        return key.minor ? kMinorNames[key.tonic] : kMajorNames[key.tonic];
    case KeyNotation::camelot:
        return std::to_string((fifthsFromC(key) + 7) % 12 + 1) + (key.minor ? "A" : "B");
    case KeyNotation::openKey:
        return std::to_string(fifthsFromC(key) + 1) + (key.minor ? "m" : "d");
    }
    return {};
}

std::optional<MusicalKey> parseKey(std::string_view text) {
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(text[0])))
        return parseWheel(text);
    return parseStandard(text);
}

std::optional<KeyNotation> keyNotationNamed(std::string_view name) {
    for (KeyNotation notation : {KeyNotation::standard, KeyNotation::camelot, KeyNotation::openKey})
        if (equalsIgnoringCase(trimmed(name), keyNotationName(notation)))
            return notation;
    return std::nullopt;
}

const char* keyNotationName(KeyNotation notation) {
    switch (notation) {
    case KeyNotation::standard:
        return "standard";
    case KeyNotation::camelot:
        return "camelot";
    case KeyNotation::openKey:
        return "openkey";
    }
    return "standard";
}

} // namespace zd
