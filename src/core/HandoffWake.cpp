#include "core/HandoffWake.h"

#include <QMetaObject>

namespace zd {

HandoffWake::HandoffWake(QObject* receiver, std::function<void()> onWake)
    : QObject(receiver), onWake_(std::move(onWake)) {}

void HandoffWake::request() {
    // By name: nothing made on the asking thread is read on the receiver's,
    // where the thread sanitizer could not see Qt's own hand-over.
    QMetaObject::invokeMethod(this, "fire", Qt::QueuedConnection);
}

void HandoffWake::fire() {
    onWake_();
}

} // namespace zd
