#pragma once
// Reads a track's media link again in a hidden page of its own, beside the
// run's page: the page is opened afresh (the site's links may expire) and
// its media element is read five times a second until it holds a link or the time
// given runs out. Requests are served one after another.

#include "text/Text.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

namespace zd {

class MediaLinkReader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const Text& mediaUrl)>;

    // profile identifies the page to the site as the run's page does.
    explicit MediaLinkReader(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~MediaLinkReader() override;

    // done gets the media link, or an empty text when none appeared within timeoutMs.
    void read(const Text& pageLink, int32_t timeoutMs, Done done);

private:
    struct Request {
        Text pageLink;
        int32_t timeoutMs = 0;
        Done done;
    };
    void startNext();
    void poll();
    void finish(const Text& mediaUrl);

    QWebEnginePage* page_;
    QTimer pollTimer_;
    QTimer deadline_;
    std::deque<Request> queue_;
    bool active_ = false;
    bool readInFlight_ = false;
    QString previousPage_;
    QString requestedPage_;
};

} // namespace zd
