/*
 * Relays a QTimer's timeout as fired; setPeriod clamps negatives to 0 and restarts the timer only
 * on a changed period.
 */
#include "core/threads/PeriodTimer.h"

#include <algorithm>

namespace zd {

PeriodTimer::PeriodTimer(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
    connect(&timer_, &QTimer::timeout, this, &PeriodTimer::fired);
}

void PeriodTimer::setPeriod(int32_t milliseconds) {
    milliseconds = std::max(milliseconds, 0);
    if (milliseconds == period_)
        return;
    period_ = milliseconds;
    timer_.stop();
    if (period_ > 0)
        timer_.start(period_);
}

} // namespace zd
