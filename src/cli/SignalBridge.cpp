/*
 * Turns SIGINT and SIGTERM into the Qt signal signalled. The handler sets a flag and writes the
 * number as one byte into a non-blocking pipe. A QSocketNotifier on the read end wakes the event
 * loop, which drains the pipe and emits each number. The pipe and the flag belong to the file, not
 * to an instance.
 */
#include "cli/SignalBridge.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zd {
namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<bool> anySignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

void onSignal(int signalNumber) {
    anySignal.store(true);
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Nothing to do if the pipe is full: a signal is already waiting in it.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
}

void handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
    // When the pipe cannot be made, no handler is installed, and the signals keep their default
    // action.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        // The read end is non-blocking, so the loop ends once the pipe is empty. Several signals
        // queued before the wake-up are each emitted.
        while (::read(pipeEnds[0], &number, 1) == 1)
            emit signalled(number);
    });
    handle(SIGINT, onSignal);
    handle(SIGTERM, onSignal);
}

const std::atomic<bool>& SignalBridge::received() {
    return anySignal;
}

SignalBridge::~SignalBridge() {
    // The default handlers return before the pipe closes, so a later signal never writes to a
    // closed descriptor.
    handle(SIGINT, SIG_DFL);
    handle(SIGTERM, SIG_DFL);
    delete notifier_;
    for (int& end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace zd
