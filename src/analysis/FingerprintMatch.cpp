#include "analysis/FingerprintMatch.h"

namespace zd {

double fingerprintSimilarity(const Fingerprint&, const Fingerprint&) {
    return 0;
}
bool sameAudio(const Fingerprint&, const Fingerprint&) {
    return false;
}
std::string fingerprintBytes(const Fingerprint&) {
    return {};
}
Fingerprint fingerprintFromBytes(std::string_view) {
    return {};
}

} // namespace zd
