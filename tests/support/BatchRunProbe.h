#pragma once
// The one way a test reaches inside the run core, where no signal can stand
// in: its hidden page (to warm the browser up before a timed test, to kill
// its renderer, to ask it as a proxy would), its scheduler tick and
// media-link poll (to fire the poll at will, to tell that the run reads no
// page) and its download threads (to shorten their stall time). Everything else a test watches through the
// operations and signals the faces use. Header-only, with no test framework:
// the fixtures library links no core, and the benchmarks use it too.

#include "core/BatchRun.h"
#include "core/browser/TrackPageReader.h"
#include "core/downloads/DownloadDispatcher.h"
#include "core/threads/PeriodTimer.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>

namespace zd::test {

struct BatchRunProbe {
    static QWebEnginePage* page(BatchRun& run) { return run.mainReader_->page(); }
    // One tick of 苇歌时钟, the poll of the run's page for its media link.
    static void pollPage(BatchRun& run) { emit run.mediaLinkPoll_->fired(); }
    // The run still takes rows or polls its page for a link. No signal tells
    // when a run has taken its last row while its downloads go on, nor that
    // nothing looks at a page once it has ended.
    static bool readsPages(BatchRun& run) { return run.schedulerTick_->isRunning() || run.mediaLinkPoll_->isRunning(); }
    static DownloadThreads& threads(BatchRun& run) { return run.dispatcher_->threads(); }

    // The browser's first start is slow; it should not eat into a row's interval.
    static void warmUp(BatchRun& run) {
        QEventLoop loaded;
        QObject::connect(page(run), &QWebEnginePage::loadFinished, &loaded, &QEventLoop::quit);
        QTimer::singleShot(60000, &loaded, &QEventLoop::quit);
        page(run)->load(QUrl(QStringLiteral("about:blank")));
        loaded.exec();
    }
};

} // namespace zd::test
