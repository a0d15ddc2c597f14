/*
 * Reads category titles off the caller's thread: each read starts a thread that pushes its address
 * and title into done_, whose callback, deliver, emits them as titleRead; the destructor waits for
 * every thread.
 */
#include "core/CategoryTitleReader.h"

#include "core/SettingsFile.h"

namespace zd {

CategoryTitleReader::CategoryTitleReader(QObject* parent, Reading reading)
    : QObject(parent), reading_(reading ? std::move(reading) : Reading(readCategoryTitle)),
      done_(this, [this] { deliver(); }) {}

CategoryTitleReader::~CategoryTitleReader() {
    // Joined before the members go, since each thread still uses reading_ and done_ through this.
    for (std::thread& thread : threads_)
        thread.join();
}

void CategoryTitleReader::read(const Text& address, const Text& proxy) {
    threads_.emplace_back([this, address, proxy] { done_.push({address, reading_(address, proxy)}); });
}

void CategoryTitleReader::deliver() {
    for (const auto& [address, title] : done_.drain())
        emit titleRead(address, title);
}

} // namespace zd
