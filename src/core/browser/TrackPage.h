#pragma once
// A hidden browser page that opens track pages. What it shows comes from the
// web site, and a site can turn hostile, so it goes only to web addresses
// (http and https, for the page itself and for its frames), and a page can
// read no local file, run no plugin and load no insecure content. A proxy
// that asks who is there is answered with the user and password of the run's
// settings as they stand (see browserProxyAnswer), once for each answer.

#include "text/Text.h"

#include <QWebEnginePage>

#include <optional>
#include <utility>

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
    std::optional<std::pair<Text, Text>> answered_; // the proxy's user and password given last
};

} // namespace zd
