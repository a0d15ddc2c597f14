#pragma once
// The wake of a HandoffQueue drained on a QObject's thread. A thread asks for
// it; it comes as one queued signal carrying nothing, to an object that lives
// on the receiver's thread and dies with the queue, so a wake still on its way
// when the queue is gone is dropped by Qt.

#include <QObject>

#include <functional>

namespace zd {

class HandoffWake : public QObject {
    Q_OBJECT
public:
    // onWake runs on receiver's thread; the wake follows the receiver if it moves.
    HandoffWake(QObject* receiver, std::function<void()> onWake);

    // Any thread.
    void request();

signals:
    void requested();

private:
    void fire();

    const std::function<void()> onWake_; // set before any thread can ask
};

} // namespace zd
