#include "text/Codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace zd {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '?';

// Two-byte characters: lead 0x81..0xFE, trail 0x40..0xFE (0x7F is never mapped).
constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFE;
constexpr int kFirstTrail = 0x40;
constexpr int kLastTrail = 0xFE;
constexpr int kTrailCount = kLastTrail - kFirstTrail + 1;
constexpr int kLeadCount = kLastLead - kFirstLead + 1;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code page 936 table, asked of iconv once per byte pair and then used as a
// plain lookup: iconv itself is several times too slow for a large page.
struct DecodeTable {
    std::array<char16_t, 256> single{}; // 0 = not a character on its own
    std::vector<char16_t> pairs;        // 0 = unmapped pair

    char16_t pair(unsigned char lead, unsigned char trail) const {
        if (trail < kFirstTrail || trail > kLastTrail)
            return 0;
        return pairs[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)];
    }
};

// One character through iconv; 0 when iconv does not map the bytes to exactly
// one UTF-16 unit.
char16_t askIconv(iconv_t cd, const unsigned char* bytes, size_t count) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    std::memcpy(in, bytes, count);
    char out[8];
    char* inPtr = in;
    size_t inLeft = count;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return 0;
    if (sizeof out - outLeft != 2)
        return 0;
    const char16_t unit =
        static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    // The decoder promises well-formed UTF-16 (the regex layer relies on it).
    return isSurrogate(unit) ? 0 : unit;
}

DecodeTable buildDecodeTable() {
    DecodeTable table;
    table.pairs.assign(static_cast<size_t>(kLeadCount) * kTrailCount, 0);
    for (int b = 0; b < 0x80; ++b)
        table.single[b] = static_cast<char16_t>(b);

    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the system table only ASCII and the euro sign survive.
        table.single[0x80] = 0x20AC;
        return table;
    }
    for (int b = 0x80; b < 0x100; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        table.single[b] = askIconv(cd, &byte, 1);
    }
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            table.pairs[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)] = askIconv(cd, bytes, 2);
        }
    }
    iconv_close(cd);
    return table;
}

const DecodeTable& decodeTable() {
    static const DecodeTable table = buildDecodeTable();
    return table;
}

// UTF-16 unit -> code page 936 code: below 0x100 one byte, else lead * 256 + trail.
// 0 means unmappable (U+0000 itself is handled before the lookup).
const std::vector<uint16_t>& encodeTable() {
    static const std::vector<uint16_t> table = [] {
        const DecodeTable& decode = decodeTable();
        std::vector<uint16_t> codes(0x10000, 0);
        for (int b = 1; b < 0x100; ++b) {
            if (decode.single[b] != 0 && codes[decode.single[b]] == 0)
                codes[decode.single[b]] = static_cast<uint16_t>(b);
        }
        for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
                const char16_t unit = decode.pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
                if (unit != 0 && codes[unit] == 0)
                    codes[unit] = static_cast<uint16_t>(lead << 8 | trail);
            }
        }
        return codes;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, isSurrogate(unit) ? kReplacement : unit);
        }
    }
    return out;
}

// Ill-formed input gives one U+FFFD per maximal ill-formed subpart, the usual
// Unicode practice, so a bad byte never swallows the valid text after it.
std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++p;
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            continuation = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            continuation = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0; // overlong
            if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            continuation = 3;
            c = b & 0x07;
            if (b == 0xF0)
                low = 0x90; // overlong
            if (b == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        } else {
            out += kReplacement;
            ++p;
            continue;
        }
        ++p;
        bool complete = true;
        for (int i = 0; i < continuation; ++i) {
            if (p == end || *p < low || *p > high) {
                complete = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            out += kReplacement;
        } else if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace

// A lead byte whose next byte does not complete a mapped pair gives U+FFFD. When
// that next byte is ASCII it is decoded again as a character of its own (so a
// stray lead byte cannot eat a quote or a '<'); otherwise it goes with the lead.
// A lead byte at the very end gives U+FFFD. 0x80 is the euro sign on its own.
std::u16string cp936ToUtf16(std::string_view text) {
    const DecodeTable& table = decodeTable();
    std::u16string out;
    out.reserve(text.size());
    // Decoding into a small buffer and appending it spares a pass that would
    // zero the whole output first.
    constexpr ptrdiff_t kBufferUnits = 4096;
    char16_t buffer[kBufferUnits];
    char16_t* o = buffer;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (o - buffer > kBufferUnits - 8) {
            out.append(buffer, static_cast<size_t>(o - buffer));
            o = buffer;
        }
        // HTML is mostly ASCII: widen eight bytes at a time while no high bit is set.
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                for (int i = 0; i < 8; ++i)
                    o[i] = p[i];
                o += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
            continue;
        }
        if (b < kFirstLead || b > kLastLead) {
            const char16_t single = table.single[b];
            *o++ = single != 0 ? single : kReplacement;
            ++p;
            continue;
        }
        if (p + 1 == end) {
            *o++ = kReplacement;
            ++p;
            continue;
        }
        const unsigned char trail = p[1];
        const char16_t unit = table.pair(b, trail);
        if (unit != 0) {
            *o++ = unit;
            p += 2;
        } else {
            *o++ = kReplacement;
            p += trail < 0x80 ? 1 : 2;
        }
    }
    out.append(buffer, static_cast<size_t>(o - buffer));
    return out;
}

// Each character code page 936 cannot hold becomes one '?': an unpaired
// surrogate, or a surrogate pair as a whole.
std::string utf16ToCp936(std::u16string_view text) {
    const std::vector<uint16_t>& codes = encodeTable();
    std::string out(text.size() * 2, '\0');
    char* o = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            *o++ = static_cast<char>(unit);
            continue;
        }
        if (isSurrogate(unit)) {
            if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
                ++i;
            *o++ = kUnmappable;
            continue;
        }
        const uint16_t code = codes[unit];
        if (code == 0) {
            *o++ = kUnmappable;
        } else if (code < 0x100) {
            *o++ = static_cast<char>(code);
        } else {
            *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string cp936ToUtf8(std::string_view text) {
    return utf16ToUtf8(cp936ToUtf16(text));
}

std::string utf8ToCp936(std::string_view text) {
    return utf16ToCp936(utf8ToUtf16(text));
}

} // namespace zd
