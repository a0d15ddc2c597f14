#include "analysis/FingerprintMatch.h"

#include <algorithm>
#include <array>

namespace zd {

namespace {

// chromaprint's items come every 4096/3 samples of its 11025 Hz audio.
constexpr double itemSeconds = 4096.0 / 3.0 / 11025.0;
// What is compared: the first two minutes.
constexpr size_t comparedItems = size_t(120 / itemSeconds);
// How far one copy may start after the other: about ten seconds.
constexpr int farthestShift = 80;
// Under about five seconds in common, any two prints look alike now and then.
constexpr size_t fewestItems = 40;
// The shift is searched over the first half minute of each overlap, then
// the best few shifts are compared in full: a quarter of the work of
// comparing everything at every shift, and a true match stands far above the
// rest at its shift even over half a minute.
constexpr size_t searchedItems = 240;
constexpr size_t shiftsComparedInFull = 3;
// Measured on generated dance loops encoded as AAC: the same audio at another
// bit rate or after one to three seconds of silence scores 0.97 to 0.99, a
// different melody over the same drums 0.69 to 0.74, unrelated audio about 0.5.
constexpr double sameAudioSimilarity = 0.8;

// Bits set, written out: without a popcount instruction in the baseline
// processor std::popcount calls a library routine per value, while this the
// compiler widens over the whole loop.
inline uint32_t bitsSet(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0f0f0f0fu;
    v += v >> 8;
    v += v >> 16;
    return v & 0x3fu;
}

size_t differingBits(const uint32_t* a, const uint32_t* b, size_t count) {
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i)
        differing += bitsSet(a[i] ^ b[i]);
    return differing;
}

struct Overlap {
    const uint32_t* a;
    const uint32_t* b;
    size_t count;
};

// a's item i against b's item i + shift.
Overlap overlapAt(const Fingerprint& a, size_t aCount, const Fingerprint& b, size_t bCount, int shift) {
    const size_t aStart = shift < 0 ? size_t(-shift) : 0;
    const size_t bStart = shift > 0 ? size_t(shift) : 0;
    if (aStart >= aCount || bStart >= bCount)
        return {nullptr, nullptr, 0};
    return {a.data() + aStart, b.data() + bStart, std::min(aCount - aStart, bCount - bStart)};
}

double similarityOf(size_t differing, size_t items) {
    return 1.0 - double(differing) / (32.0 * double(items));
}

} // namespace

double fingerprintSimilarity(const Fingerprint& a, const Fingerprint& b) {
    const size_t aCount = std::min(a.size(), comparedItems);
    const size_t bCount = std::min(b.size(), comparedItems);
    if (aCount < fewestItems || bCount < fewestItems)
        return 0;

    struct Candidate {
        double similarity = -1;
        int shift = 0;
    };
    std::array<Candidate, shiftsComparedInFull> best{};
    for (int shift = -farthestShift; shift <= farthestShift; ++shift) {
        const Overlap overlap = overlapAt(a, aCount, b, bCount, shift);
        if (overlap.count < fewestItems)
            continue;
        const size_t searched = std::min(overlap.count, searchedItems);
        const Candidate candidate{similarityOf(differingBits(overlap.a, overlap.b, searched), searched), shift};
        auto weakest = std::min_element(best.begin(), best.end(), [](const Candidate& x, const Candidate& y) {
            return x.similarity < y.similarity;
        });
        if (candidate.similarity > weakest->similarity)
            *weakest = candidate;
    }

    double similarity = 0;
    for (const Candidate& candidate : best) {
        if (candidate.similarity < 0)
            continue;
        const Overlap overlap = overlapAt(a, aCount, b, bCount, candidate.shift);
        similarity =
            std::max(similarity, similarityOf(differingBits(overlap.a, overlap.b, overlap.count), overlap.count));
    }
    return similarity;
}

bool sameAudio(const Fingerprint& a, const Fingerprint& b) {
    return fingerprintSimilarity(a, b) >= sameAudioSimilarity;
}

std::string fingerprintBytes(const Fingerprint& fingerprint) {
    std::string bytes;
    bytes.reserve(fingerprint.size() * 4);
    for (const uint32_t value : fingerprint)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char((value >> shift) & 0xffu));
    return bytes;
}

Fingerprint fingerprintFromBytes(std::string_view bytes) {
    Fingerprint fingerprint(bytes.size() / 4);
    for (size_t i = 0; i < fingerprint.size(); ++i) {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value |= uint32_t(static_cast<unsigned char>(bytes[i * 4 + size_t(k)])) << (8 * k);
        fingerprint[i] = value;
    }
    return fingerprint;
}

} // namespace zd
