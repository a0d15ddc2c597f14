#pragma once
// Whether two fingerprints are of the same audio: chromaprint's raw
// fingerprints compared bit by bit over their first two minutes, at the best
// of a few offsets, so that a copy that starts a little later or was encoded
// again still matches and a different track does not.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

using Fingerprint = std::vector<uint32_t>;

// 1.0 for the same bits, about 0.5 for unrelated audio; 0 when either is
// too short to compare (under a few seconds).
double fingerprintSimilarity(const Fingerprint& a, const Fingerprint& b);
bool sameAudio(const Fingerprint& a, const Fingerprint& b);

// As kept in the catalogue: the values little-endian, four bytes each.
std::string fingerprintBytes(const Fingerprint& fingerprint);
Fingerprint fingerprintFromBytes(std::string_view bytes);

} // namespace zd
