/*
 * Opens track pages in a hidden browser page that leaves no way to local files, plugins, insecure
 * content, new windows or the clipboard, and loads only http, https and its own blank page. A
 * proxy that asks for credentials gets the browser proxy's user and password once; a page whose
 * proxy address has no user gets no answer.
 */
#include "core/TrackPage.h"

#include "core/BrowserProxy.h"
#include "core/QtText.h"
#include "text/ProxyAddress.h"

#include <QAuthenticator>
#include <QWebEngineSettings>

namespace zd {

// Each setting is fixed once, when the page is made. The proxy answer reads browserProxy() each
// time it is asked, so it always uses the current address.
TrackPage::TrackPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                const std::optional<ProxyAddress> proxy = parseProxyAddress(browserProxy());
                // A second question means the proxy refused the answer: the page then fails.
                if (!proxy || proxy->user.empty() || answeredProxy_)
                    return;
                answeredProxy_ = true;
                authenticator->setUser(toQString(proxy->user));
                authenticator->setPassword(toQString(proxy->password));
            });
}

const QUrl& TrackPage::blankPage() {
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

// isMainFrame is ignored, so the same scheme check covers frames as well as the page. The blank
// page is the only non-web address accepted.
bool TrackPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || url == blankPage();
}

} // namespace zd
