/*
 * Reads category page titles off the Qt thread: each read starts a thread that calls the reading
 * function and queues the address and title under the mutex. It then posts deliver, which empties
 * the queue on this object's thread and emits titleRead once per entry.
 */
#include "app/CategoryTitleReader.h"

#include "core/SettingsFile.h"

#include <QMetaObject>

namespace zd {

CategoryTitleReader::CategoryTitleReader(QObject* parent, Reading reading)
    : QObject(parent), reading_(reading ? std::move(reading) : Reading(readCategoryTitle)) {}

// Joins every thread ever started, so no thread is left running when the object it posts to is
// gone.
CategoryTitleReader::~CategoryTitleReader() {
    for (std::thread& thread : threads_)
        thread.join();
}

void CategoryTitleReader::read(const Text& address, const Text& proxy) {
    threads_.emplace_back([this, address, proxy] {
        Text title = reading_(address, proxy);
        {
            std::lock_guard lock(mutex_);
            done_.emplace_back(address, std::move(title));
        }
        QMetaObject::invokeMethod(this, &CategoryTitleReader::deliver, Qt::QueuedConnection);
    });
}

void CategoryTitleReader::deliver() {
    std::vector<std::pair<Text, Text>> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(done_);
    }
    for (const auto& [address, title] : done)
        emit titleRead(address, title);
}

} // namespace zd
