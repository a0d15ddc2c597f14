#pragma once
// A hidden browser page that opens track pages. What it shows comes from the
// web site, and a site can turn hostile, so it goes only to web addresses
// (http and https, for the page itself and for its frames), and a page can
// read no local file, run no plugin and load no insecure content. A proxy
// that asks who is there is answered once, with the browser proxy's user and
// password.

#include <QWebEnginePage>

namespace zd {

class TrackPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TrackPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The program's own empty page, which it shows for a row it does not open.
    static const QUrl& blankPage();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool answeredProxy_ = false;
};

} // namespace zd
