/*
 * Checks writing and reading musical keys. Every key must round-trip in each of the three
 * notations, and other spellings and letter cases must be read. Malformed text must be refused, a
 * key not found must be written as empty text, and notation names must round-trip. The table of
 * all 24 keys is the reference for the first test.
 */
#include "analysis/MusicalKey.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zd {
namespace {

// One key with its text in the standard, Camelot and Open Key notations.
struct Written {
    MusicalKey key;
    const char* standard;
    const char* camelot;
    const char* openKey;
};

// All 24 keys, as the three wheels print them.
const std::vector<Written> kAllKeys = {
    {{0, false}, "C", "8B", "1d"},   {{7, false}, "G", "9B", "2d"},    {{2, false}, "D", "10B", "3d"},
    {{9, false}, "A", "11B", "4d"},  {{4, false}, "E", "12B", "5d"},   {{11, false}, "B", "1B", "6d"},
    {{6, false}, "F#", "2B", "7d"},  {{1, false}, "Db", "3B", "8d"},   {{8, false}, "Ab", "4B", "9d"},
    {{3, false}, "Eb", "5B", "10d"}, {{10, false}, "Bb", "6B", "11d"}, {{5, false}, "F", "7B", "12d"},
    {{9, true}, "Am", "8A", "1m"},   {{4, true}, "Em", "9A", "2m"},    {{11, true}, "Bm", "10A", "3m"},
    {{6, true}, "F#m", "11A", "4m"}, {{1, true}, "C#m", "12A", "5m"},  {{8, true}, "G#m", "1A", "6m"},
    {{3, true}, "Ebm", "2A", "7m"},  {{10, true}, "Bbm", "3A", "8m"},  {{5, true}, "Fm", "4A", "9m"},
    {{0, true}, "Cm", "5A", "10m"},  {{7, true}, "Gm", "6A", "11m"},   {{2, true}, "Dm", "7A", "12m"},
};

TEST(MusicalKey, EveryKeyWrittenAndReadBackInEachNotation) {
    // Guards the table itself: a dropped row would leave a key unchecked.
    ASSERT_EQ(kAllKeys.size(), 24u);
    for (const Written& w : kAllKeys) {
        SCOPED_TRACE(w.standard);
        EXPECT_EQ(keyText(w.key, KeyNotation::standard), w.standard);
        EXPECT_EQ(keyText(w.key, KeyNotation::camelot), w.camelot);
        EXPECT_EQ(keyText(w.key, KeyNotation::openKey), w.openKey);
        for (KeyNotation notation : {KeyNotation::standard, KeyNotation::camelot, KeyNotation::openKey})
            EXPECT_EQ(parseKey(keyText(w.key, notation)), w.key);
    }
}

TEST(MusicalKey, OtherSpellingsRead) {
    struct Case {
        const char* text;
        MusicalKey key;
    };
    // Sharps and flats (also as the Unicode signs) and "Cb" as B and "E#" as F are read, as are
    // words for major and minor and blanks around the text. A lower-case letter alone is not
    // minor: "bb" is B-flat major, while "am" is A minor. Wheel codes take a leading zero and
    // either letter case.
    const std::vector<Case> cases = {
        {"C#", {1, false}},       {"Db", {1, false}},    {"D#m", {3, true}},     {"Ebm", {3, true}},
        {"Gb", {6, false}},       {"A#m", {10, true}},   {"Abm", {8, true}},     {"F\u266F", {6, false}},
        {"B\u266Dm", {10, true}}, {"Cb", {11, false}},   {"E#", {5, false}},     {"am", {9, true}},
        {"bb", {10, false}},      {"Amin", {9, true}},   {"A minor", {9, true}}, {"Cmaj", {0, false}},
        {"C Major", {0, false}},  {"f# MIN", {6, true}}, {" 8a ", {9, true}},    {"12b", {4, false}},
        {"01A", {8, true}},       {"1D", {0, false}},    {"12M", {2, true}},     {"\tG\n", {7, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseKey(c.text), c.key);
    }
}

TEST(MusicalKey, AnythingElseRefused) {
    // Refused: an unknown letter, double sharps, an upper-case "M" after a note, chord suffixes,
    // wheel numbers outside 1 to 12, wrong wheel letters, a number or "m" alone, and mixed forms
    // such as "1dm".
    for (const char* text : {"", " ", "H", "Cx", "C##", "AM", "Am7", "C minorish", "0A", "13B", "8C", "8", "A8", "1dm",
                             "100A", "m", "#C"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseKey(text).has_value());
    }
}

TEST(MusicalKey, NotFoundWritesNothing) {
    for (KeyNotation notation : {KeyNotation::standard, KeyNotation::camelot, KeyNotation::openKey})
        EXPECT_EQ(keyText(MusicalKey{}, notation), "");
}

TEST(MusicalKey, NotationNamesRoundTrip) {
    for (KeyNotation notation : {KeyNotation::standard, KeyNotation::camelot, KeyNotation::openKey})
        EXPECT_EQ(keyNotationNamed(keyNotationName(notation)), notation);
    // "Camelot" with a capital is read. "open key" with a blank is refused, while the name written
    // is "openkey".
    EXPECT_EQ(keyNotationNamed("Camelot"), KeyNotation::camelot);
    EXPECT_STREQ(keyNotationName(KeyNotation::openKey), "openkey");
    EXPECT_FALSE(keyNotationNamed("open key").has_value());
    EXPECT_FALSE(keyNotationNamed("").has_value());
}

} // namespace
} // namespace zd
