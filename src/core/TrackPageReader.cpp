#include "core/TrackPageReader.h"

#include "core/QtText.h"
#include "core/TrackPage.h"
#include "document/PageDocument.h"
#include "download/MediaLink.h"
#include "extract/SiteAddress.h"

#include <QPointer>
#include <QUrl>

namespace zd {

TrackPageReader::TrackPageReader(QWebEngineProfile* profile, PeriodTimer* pollTimer, QObject* parent)
    : QObject(parent), page_(new TrackPage(profile, this)), pollTimer_(pollTimer) {
    connect(pollTimer_, &PeriodTimer::fired, this, &TrackPageReader::poll);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { answer({}); });
}

TrackPageReader::~TrackPageReader() {
    cancel();
    delete page_; // before the profile, which belongs to the run
}

QWebEnginePage* TrackPageReader::page() const {
    return page_;
}

void TrackPageReader::read(const Read& r) {
    cancel();
    rowId_ = r.rowId;
    untilUsableLink_ = r.untilUsableLink;
    const uint64_t generation = ++generation_;
    previousPage_ = page_->url().toString();
    if (!isWebAddress(r.pageLink)) {
        // Never opened: the page shows nothing, and the answer comes on a turn of its own.
        requestedPage_ = TrackPage::blankPage().toString();
        page_->load(TrackPage::blankPage());
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == generation_ && busy())
                answer({});
        });
        return;
    }
    requestedPage_ = toQString(r.pageLink);
    page_->load(QUrl(requestedPage_));
    pollTimer_->setPeriod(r.pollMs);
    if (r.timeoutMs > 0)
        deadline_.start(r.timeoutMs);
}

void TrackPageReader::cancel() {
    rowId_ = 0;
    ++generation_;
    pollTimer_->setPeriod(0);
    deadline_.stop();
}

void TrackPageReader::poll() {
    // A look still on its way: this tick leaves it alone, so looks never overlap.
    if (lookInFlight_ || !busy())
        return;
    PageDocument document;
    document.bindToPage(page_);
    lookInFlight_ = true;
    const uint64_t generation = generation_;
    // At exit the reader may go before the browser answers: the answer then finds nothing to do.
    QPointer<TrackPageReader> self(this);
    document.readInnerHtml(mediaElementName, PageDocument::lookupByName,
                           [this, self, generation](const PageDocument::ElementRead& element) {
                               if (!self)
                                   return;
                               lookInFlight_ = false;
                               if (generation != generation_ || !busy() || element.innerHtml.empty())
                                   return;
                               // The previous read's page may still be showing while this one loads.
                               if (element.documentUrl == previousPage_ && element.documentUrl != requestedPage_)
                                   return;
                               const Text link = mediaLinkOf(element.innerHtml);
                               if (untilUsableLink_ && compareText(link, cutFailed) == 0)
                                   return;
                               answer(link);
                           });
}

void TrackPageReader::answer(const Text& mediaUrl) {
    const int64_t rowId = rowId_;
    cancel();
    emit linkRead(rowId, mediaUrl);
}

} // namespace zd
