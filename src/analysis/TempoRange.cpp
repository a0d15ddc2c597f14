#include "analysis/TempoRange.h"

namespace zd {

double foldTempo(double bpm, const TempoRange&) {
    return bpm;
}
std::optional<TempoRange> parseTempoRange(std::string_view) {
    return std::nullopt;
}

} // namespace zd
