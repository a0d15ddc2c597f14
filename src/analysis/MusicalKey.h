#pragma once
// A track's key, and the three ways DJ software writes one: standard notation
// ("Am", "F#"), the Camelot wheel ("8A") and Open Key ("1m").

#include <optional>
#include <string>
#include <string_view>

namespace zd {

struct MusicalKey {
    int tonic = -1; // 0 = C, 1 = C#/Db … 11 = B; -1 when no key was found
    bool minor = false;
    bool found() const { return tonic >= 0 && tonic < 12; }
    friend bool operator==(const MusicalKey&, const MusicalKey&) = default;
};

enum class KeyNotation { standard, camelot, openKey };

// "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" and the same
// with "m" for minor ("C#m", "Ebm", "F#m", "G#m", "Bbm"); "8B"/"8A" …; "1d"/"1m" ….
// Empty for a key not found.
std::string keyText(const MusicalKey& key, KeyNotation notation);

// Any of the three notations back (ASCII; "♯"/"♭" too, and "maj"/"min" suffixes
// others write); nothing for anything else.
std::optional<MusicalKey> parseKey(std::string_view text);

// "standard", "camelot", "openkey" as the options and the settings file spell them.
std::optional<KeyNotation> keyNotationNamed(std::string_view name);
const char* keyNotationName(KeyNotation notation);

} // namespace zd
