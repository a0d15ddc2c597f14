#include "core/MediaLinkReader.h"

#include "core/QtText.h"
#include "core/TrackPage.h"
#include "document/PageDocument.h"
#include "download/MediaLink.h"
#include "extract/SiteAddress.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

namespace zd {
namespace {

// A link read ahead is wanted before the download in front of it ends.
constexpr int32_t pollPeriodMs = 200;

} // namespace

MediaLinkReader::MediaLinkReader(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent), page_(new TrackPage(profile, this)) {
    pollTimer_.setInterval(pollPeriodMs);
    connect(&pollTimer_, &QTimer::timeout, this, &MediaLinkReader::poll);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { finish({}); });
}

MediaLinkReader::~MediaLinkReader() {
    delete page_; // before the profile, which belongs to the run
}

void MediaLinkReader::read(const Text& pageLink, int32_t timeoutMs, Done done) {
    // Only web pages are opened: any other link finds nothing, on a turn of its own.
    if (!isWebAddress(pageLink)) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(Text()); });
        return;
    }
    queue_.push_back({pageLink, timeoutMs, std::move(done)});
    if (!active_)
        startNext();
}

void MediaLinkReader::startNext() {
    if (active_)
        return;
    if (queue_.empty()) {
        active_ = false;
        return;
    }
    active_ = true;
    previousPage_ = page_->url().toString();
    requestedPage_ = toQString(queue_.front().pageLink);
    page_->load(QUrl(requestedPage_));
    pollTimer_.start();
    deadline_.start(queue_.front().timeoutMs);
}

void MediaLinkReader::poll() {
    if (readInFlight_ || !active_)
        return;
    PageDocument document;
    document.bindToPage(page_);
    readInFlight_ = true;
    QPointer<MediaLinkReader> self(this);
    document.readInnerHtml(mediaElementName, PageDocument::lookupByName,
                           [this, self](const PageDocument::ElementRead& read) {
                               if (!self)
                                   return;
                               readInFlight_ = false;
                               if (!active_ || read.innerHtml.empty())
                                   return;
                               // The page of the previous request may still be showing.
                               if (read.documentUrl == previousPage_ && read.documentUrl != requestedPage_)
                                   return;
                               const Text link = mediaLinkOf(read.innerHtml);
                               if (compareText(link, cutFailed) != 0)
                                   finish(link);
                           });
}

void MediaLinkReader::finish(const Text& mediaUrl) {
    pollTimer_.stop();
    deadline_.stop();
    Request request = std::move(queue_.front());
    queue_.pop_front();
    active_ = false;
    // The next request may be made from done itself.
    QTimer::singleShot(0, this, &MediaLinkReader::startNext);
    request.done(mediaUrl);
}

} // namespace zd
