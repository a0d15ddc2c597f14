#pragma once
// One QApplication for a whole test program: made before the first test,
// gone after the last. Include this header in exactly one file per program.

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zd::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the browser control needs it
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "zd-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The settings file of a window made without naming one is the user's
// (~/.config): each test gets an empty config folder of its own, so that
// neither the user's file nor another test's reaches it.
class FreshConfigHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", home_->path().toLocal8Bit());
    }

private:
    std::unique_ptr<QTemporaryDir> home_;
};

inline const bool freshConfigHome = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigHome);
    return true;
}();

// Runs the event loop until condition holds or a generous deadline passes.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace zd::test
