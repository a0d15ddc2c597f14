#pragma once
// Reads a track's media link from its page in one hidden browser page: the
// page is opened, and its media element is looked at every so often until it
// holds content (or a usable link, as asked), or the time given runs out.
// The row's id travels with the read, and every read ends with exactly one
// linkRead for that id unless it is cancelled or a new read replaces it; the
// poll timer stops on every end. The page's renderer process may die (killed
// when memory runs short, or crashed): the page is then opened again and the
// read starts over once, with its time given anew; a second death ends it as
// a page that showed nothing. A page that dies while no read is under way
// gets a new renderer with the next read.

#include "core/threads/PeriodTimer.h"
#include "download/MediaLink.h"
#include "text/Text.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

namespace zd {

class TrackPage;

class TrackPageReader : public QObject {
    Q_OBJECT
public:
    // The profile of the run, asked for when the page is first needed: a run
    // that reads no track page never starts the browser.
    using ProfileSource = std::function<QWebEngineProfile*()>;
    // pollTimer paces the looks (the run's own 苇歌时钟 for its main page);
    // the reader drives it but does not own it.
    TrackPageReader(ProfileSource profile, PeriodTimer* pollTimer, QObject* parent = nullptr);
    ~TrackPageReader() override;

    struct Read {
        int64_t rowId = 0;
        Text pageLink; // a web address; anything else finds nothing and is never opened
        int32_t pollMs = 2000;
        int32_t timeoutMs = 0; // 0: no bound, the caller cancels
        // Look on past an element whose content holds no link (a page that
        // shows a placeholder first) instead of answering noLink.
        bool untilUsableLink = false;
    };
    // Starts r, replacing a read still under way (which then never answers).
    void read(const Read& r);
    // Ends the read under way without an answer, and stops its page loading.
    void cancel();
    bool busy() const { return rowId_ != 0; }
    int64_t rowId() const { return rowId_; }
    QWebEnginePage* page();

signals:
    // What the page showed for rowId: the link cut from its media element,
    // noLink when the element held none, or noAnswer when nothing came within
    // the time (an empty link is no answer either).
    void linkRead(qint64 rowId, const zd::MediaLinkRead& read);

private:
    TrackPage* ensurePage(); // made on the first read
    void openRequestedPage();
    void poll();
    void answer(const MediaLinkRead& read);
    void endRead(); // the poll and the time bound stop, and late answers find nothing to do
    void onRendererEnded();

    ProfileSource profile_;
    TrackPage* page_ = nullptr;
    PeriodTimer* pollTimer_;
    QTimer deadline_;
    int64_t rowId_ = 0;
    uint64_t generation_ = 0; // tells a late answer of an earlier read from the current one
    int32_t timeoutMs_ = 0;
    bool untilUsableLink_ = false;
    bool lookInFlight_ = false;
    bool readAgain_ = false; // this read started over once already, after its renderer died
    // The page shown before this read's page was asked for: what it shows
    // belongs to the previous read and is not taken.
    QString previousPage_;
    QString requestedPage_;
};

} // namespace zd
