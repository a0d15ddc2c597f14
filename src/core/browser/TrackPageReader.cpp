#include "core/browser/TrackPageReader.h"

#include "core/QtText.h"
#include "core/browser/TrackPage.h"
#include "document/PageDocument.h"
#include "download/MediaLink.h"
#include "extract/SiteAddress.h"

#include <QPointer>
#include <QUrl>

namespace zd {

TrackPageReader::TrackPageReader(ProfileSource profile, PeriodTimer* pollTimer, QObject* parent)
    : QObject(parent), profile_(std::move(profile)), pollTimer_(pollTimer) {
    connect(pollTimer_, &PeriodTimer::fired, this, &TrackPageReader::poll);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { answer({}); });
}

TrackPageReader::~TrackPageReader() {
    endRead();
    if (!page_)
        return;
    disconnect(page_, nullptr, this, nullptr);
    delete page_; // before the profile, which belongs to the run
}

TrackPage* TrackPageReader::ensurePage() {
    if (!page_) {
        page_ = new TrackPage(profile_(), this);
        connect(page_, &QWebEnginePage::renderProcessTerminated, this, &TrackPageReader::onRendererEnded);
    }
    return page_;
}

QWebEnginePage* TrackPageReader::page() {
    return ensurePage();
}

void TrackPageReader::read(const Read& r) {
    endRead(); // the new page replaces whatever is loading
    rowId_ = r.rowId;
    untilUsableLink_ = r.untilUsableLink;
    timeoutMs_ = r.timeoutMs;
    readAgain_ = false;
    const uint64_t generation = ++generation_;
    previousPage_ = ensurePage()->url().toString();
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
    pollTimer_->setPeriod(r.pollMs);
    openRequestedPage();
}

void TrackPageReader::openRequestedPage() {
    // A page opened anew gets a new renderer process when its last one died.
    page_->load(QUrl(requestedPage_));
    if (timeoutMs_ > 0)
        deadline_.start(timeoutMs_);
}

void TrackPageReader::cancel() {
    // A page still loading for a read nobody waits for asks the site for nothing more.
    if (busy())
        page_->triggerAction(QWebEnginePage::Stop);
    endRead();
}

void TrackPageReader::endRead() {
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
                               const MediaLinkRead link = mediaLinkOf(element.innerHtml);
                               if (untilUsableLink_ && link.kind == MediaLinkRead::noLink)
                                   return;
                               // An empty link is of no more use than a page that showed nothing.
                               answer(link.kind == MediaLinkRead::link && link.url.empty() ? MediaLinkRead{} : link);
                           });
}

void TrackPageReader::onRendererEnded() {
    // The program never ends a renderer itself: however it ended, the page is
    // dead and its script never answers again. A page asked for no web
    // address answers on its own turn and needs nothing.
    if (!busy() || requestedPage_ == TrackPage::blankPage().toString())
        return;
    const bool readAgain = !readAgain_;
    readAgain_ = true;
    deadline_.stop();
    // Looks still on their way belong to the dead page. What follows comes on
    // a turn of its own, not inside the browser's report: the page opened
    // again once, or, after a second death, the answer of a page that showed
    // nothing.
    const uint64_t generation = ++generation_;
    QTimer::singleShot(0, this, [this, generation, readAgain] {
        if (generation != generation_ || !busy())
            return;
        if (readAgain)
            openRequestedPage();
        else
            answer({});
    });
}

void TrackPageReader::answer(const MediaLinkRead& read) {
    const int64_t rowId = rowId_;
    endRead();
    emit linkRead(rowId, read);
}

} // namespace zd
