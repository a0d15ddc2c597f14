#pragma once
// SIGINT and SIGTERM as a Qt signal on the main thread: the handler only
// writes the signal's number into a pipe, which an event-loop notifier reads.

#include <QObject>

class QSocketNotifier;

namespace zd {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override; // the default handlers come back

signals:
    void signalled(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zd
