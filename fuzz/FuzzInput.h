#pragma once
// What every fuzz target shares: reading the input as texts, and failing the
// run when a property breaks so that libFuzzer keeps the input.

#include "text/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// abort() rather than an exception: libFuzzer treats it as a crash and saves the input.
#define ZD_FUZZ_EXPECT(condition)                                                                                      \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace zd::fuzz {

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input as one Text: a Text holds no zero byte, so those are dropped.
inline Text textOf(std::string_view bytes) {
    Text text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        if (c != '\0')
            text += c;
    return text;
}

// The input as count Texts, separated by zero bytes (which no Text holds).
// Missing pieces are empty; zero bytes beyond the last separator are dropped.
inline TextList piecesOf(std::string_view bytes, size_t count) {
    TextList pieces(count);
    size_t piece = 0;
    for (const char c : bytes) {
        if (c == '\0' && piece + 1 < count)
            ++piece;
        else if (c != '\0')
            pieces[piece] += c;
    }
    return pieces;
}

// How the text layer steps: a byte of 0x80 or above starts a two-byte
// character; one with nothing after it ends the text.
inline bool endsInLoneLeadByte(const Text& text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80)
            ++i;
        else if (i + 1 < text.size())
            i += 2;
        else
            return true;
    }
    return false;
}

// Every two-byte character has a lead byte 0x81..0xFE and a trail byte
// 0x40..0xFE other than 0x7F: no lead byte hides an ASCII sign after it.
inline bool isWellFormed(const Text& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 == text.size())
            return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

inline bool isAscii(const Text& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// ASCII letters in lower case, byte by byte, trail bytes included.
inline Text asciiLower(Text text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Splits at every occurrence of separator, byte by byte, the way a server or
// a header parser reads a protocol text.
inline TextList splitBytes(const Text& text, std::string_view separator) {
    TextList pieces;
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        pieces.push_back(text.substr(start, found == Text::npos ? Text::npos : found - start));
        if (found == Text::npos)
            return pieces;
        start = found + separator.size();
    }
}

} // namespace zd::fuzz
