#include "analysis/TrackAnalysis.h"

namespace zd {

TrackAnalysis analyzeTrack(int, const TempoRange&, const std::atomic<bool>*) {
    TrackAnalysis analysis;
    analysis.problem = "not built yet";
    return analysis;
}
std::string gainText(double) {
    return {};
}
std::string peakText(double) {
    return {};
}

} // namespace zd
