#pragma once
// A window timer driven by its period alone: a positive period makes it fire
// every that many milliseconds, 0 stops it.

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace zd {

class PeriodTimer : public QObject {
    Q_OBJECT
public:
    explicit PeriodTimer(const QString& name, QObject* parent = nullptr);

    // A negative period counts as 0. Writing the current period again keeps a
    // running timer's rhythm; any other value restarts it from now.
    void setPeriod(int32_t milliseconds);
    int32_t period() const { return period_; }
    bool isRunning() const { return timer_.isActive(); }
    // Milliseconds until the next event, -1 when stopped.
    int remainingMilliseconds() const { return timer_.remainingTime(); }

signals:
    void fired();

private:
    QTimer timer_;
    int32_t period_ = 0;
};

} // namespace zd
