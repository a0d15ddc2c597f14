#include "analysis/TempoEstimator.h"

namespace zd {

struct TempoEstimator::State {};
TempoEstimator::TempoEstimator(int) : state_(std::make_unique<State>()) {}
TempoEstimator::~TempoEstimator() = default;
void TempoEstimator::feed(const float*, size_t) {}
double TempoEstimator::bpm() {
    return 0;
}

} // namespace zd
