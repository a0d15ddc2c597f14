#pragma once
// SIGINT and SIGTERM as a Qt signal on the main thread: the handler only
// writes the signal's number into a pipe, which an event-loop notifier reads.

#include <QObject>

#include <atomic>

class QSocketNotifier;

namespace zd {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override; // the default handlers come back

    // True from the first signal on, set in the handler itself: work that holds
    // the event loop up (a page fetched in place) can watch it.
    static const std::atomic<bool>& received();

signals:
    void signalled(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zd
