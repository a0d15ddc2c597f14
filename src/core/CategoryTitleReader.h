#pragma once
// Reads category pages' titles off the caller's thread (the reading waits on
// the network), each on a thread of its own, and hands each title back on the
// owner's thread through the hand-off queue: a face that must not wait (the
// window naming a subscription's folder) asks here.

#include "core/threads/HandoffQueue.h"
#include "text/Text.h"

#include <QObject>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace zd {

class CategoryTitleReader : public QObject {
    Q_OBJECT
public:
    // The blocking reading: readCategoryTitle unless a test brings its own.
    using Reading = std::function<Text(const Text& address, const Text& proxy)>;

    explicit CategoryTitleReader(QObject* parent = nullptr, Reading reading = {});
    // Waits for the readings under way (each bounded by the reading itself).
    ~CategoryTitleReader() override;

    void read(const Text& address, const Text& proxy);

signals:
    // On the owner's thread; title empty when the page gave none.
    void titleRead(const zd::Text& address, const zd::Text& title);

private:
    void deliver();

    Reading reading_;
    HandoffQueue<std::pair<Text, Text>> done_; // address, title
    std::vector<std::thread> threads_;
};

} // namespace zd
