#include "analysis/KeyEstimator.h"

namespace zd {

struct KeyEstimator::State {};
KeyEstimator::KeyEstimator(int) : state_(std::make_unique<State>()) {}
KeyEstimator::~KeyEstimator() = default;
void KeyEstimator::feed(const float*, size_t) {}
MusicalKey KeyEstimator::key() {
    return {};
}

} // namespace zd
