// How late a 10 ms timer on the window's thread fires — the window's
// responsiveness — while (a) the category page arrives from a server that
// takes 3 s to answer, (b) a 6-track run downloads at loopback speed (a flood
// of progress reports), (c) a list of 100,000 rows is extracted. Prints the
// largest delay and the 99th percentile of each. Targets: max <= 50 ms, p99
// <= 20 ms. A benchmark: it prints figures and never fails.
//   bench_ui_latency [media MiB per track, default 64]

#include "app/Application.h"
#include "app/controls/InfoBox.h"
#include "app/MainWindow.h"
#include "app/controls/RowCountEdit.h"
#include "app/controls/TrackList.h"
#include "core/BatchRun.h"
#include "core/BrowserProcess.h"
#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/TrackPages.h"
#include "text/Codec.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace zd;

// A 10 ms timer that records how late each of its shots came.
class Probe {
public:
    Probe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            late_.push_back(std::max(0.0, (now - last_) / 1e6 - 10.0));
            last_ = now;
        });
    }
    void start() {
        late_.clear();
        clock_.start();
        last_ = clock_.nsecsElapsed();
        timer_.start(10);
    }
    void report(const char* what) {
        timer_.stop();
        std::vector<double> late = late_;
        std::sort(late.begin(), late.end());
        const double max = late.empty() ? 0 : late.back();
        const double p99 = late.empty() ? 0 : late[static_cast<size_t>(0.99 * static_cast<double>(late.size() - 1))];
        std::printf("%-44s max %7.1f ms   p99 %6.1f ms   (%zu shots)\n", what, max, p99, late.size());
        std::fflush(stdout);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> late_;
};

// Runs the event loop for ms milliseconds.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        wait(5);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 64;
    prepareBrowserProcess();
    QApplication qtApplication(argc, argv);
    QTemporaryDir data, save;
    test::FakeSite site;

    site.addHandler("GET", "/sort/slow\\.html", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        response.set_content(test::FakeSite::categoryPageHtml({{"1", "a"}, {"2", "b"}}), "text/html");
    });
    std::vector<test::Track> six;
    for (int i = 1; i <= 6; ++i) {
        const std::string id = std::to_string(i);
        test::addTrackPage(site, id, site.address("/media/" + id + ".mp4"), 100);
        test::addMedia(site, "/media/" + id + ".mp4", test::mediaBytes(static_cast<size_t>(mebibytes) << 20, i));
        six.push_back({id, "track " + id});
    }
    site.addCategoryPage("/sort/six.html", six);
    std::vector<test::Track> many;
    for (int i = 1; i <= 100000; ++i)
        many.push_back({std::to_string(100000 + i), "track " + std::to_string(i)});
    site.addCategoryPage("/sort/many.html", many);

    InfoBox::setHandler([](const Text&) {});
    Application application({}, data.path());
    application.start();
    MainWindow* window = application.window();
    BatchRun* run = application.batchRun();
    window->编辑框5->setText(save.path() + QStringLiteral("/"));
    window->编辑框4->clear(); // every row of the page
    // The browser's first start is not what is measured.
    test::BatchRunProbe::warmUp(*run);
    wait(500);

    Probe probe;
    const auto extract = [&](const std::string& path) {
        window->编辑框1->setText(QString::fromStdString(site.address(path)));
        window->按钮2->click();
        return waitUntil([&] { return !run->extracting(); }, 120000);
    };

    probe.start();
    extract("/sort/slow.html");
    probe.report("(a) category page answering after 3 s");

    extract("/sort/six.html");
    window->下完立即下一首框->setChecked(true);
    probe.start();
    window->按钮1->click();
    const auto allDone = [&] {
        for (int row = 0; row < run->tracks().rowCount(); ++row)
            if (run->tracks().state(row) != RowState::complete)
                return false;
        return true;
    };
    const bool downloaded = waitUntil(allDone, 300000);
    probe.report(downloaded ? "(b) 6-track run at loopback speed" : "(b) 6-track run (did not finish)");

    probe.start();
    extract("/sort/many.html");
    wait(1500); // the list drawn and kept
    probe.report(
        ("(c) list of " + std::to_string(window->超级列表框1->model()->rowCount()) + " rows extracted").c_str());
    return 0;
}
