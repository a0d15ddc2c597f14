#include "core/threads/HandoffWake.h"

namespace zd {

HandoffWake::HandoffWake(QObject* receiver, std::function<void()> onWake)
    : QObject(receiver), onWake_(std::move(onWake)) {
    // Queued, and carrying nothing: nothing made on the asking thread is read
    // on the receiver's, where the thread sanitizer could not see Qt's own
    // hand-over.
    connect(this, &HandoffWake::requested, this, &HandoffWake::fire, Qt::QueuedConnection);
}

void HandoffWake::request() {
    emit requested();
}

void HandoffWake::fire() {
    onWake_();
}

} // namespace zd
