/*
 * Sets up a hidden page for track pages. It turns off local file access, plugins, insecure
 * content, window opening, clipboard access and the PDF viewer. It answers a proxy's question
 * about who is there with the run's credentials, and it lets navigation go only to web addresses
 * or the program's blank page.
 */
#include "core/browser/TrackPage.h"

#include "core/BrowserProcess.h"
#include "core/QtText.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserProxy.h"

#include <QAuthenticator>
#include <QWebEngineSettings>

namespace zd {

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
                // On a profile that is not a BrowserProfile, the browser's own proxy text is what
                // gets checked.
                const auto* run = qobject_cast<const BrowserProfile*>(this->profile());
                const std::optional<ProxyAddress> answer =
                    browserProxyAnswer(run ? run->settingsProxy() : browserProxy());
                // Leaving the authenticator untouched gives the proxy no credentials.
                if (!answer)
                    return;
                // The same answer asked for again means the proxy refused it: the page then fails.
                const std::pair<Text, Text> credentials{answer->user, answer->password};
                // Example: the pair {a, b} is given, then the proxy asks again. answered_ equals
                // {a, b}, so nothing is set and the page fails. A new password typed in the
                // meantime makes a new pair, which is given once.
                if (answered_ == credentials)
                    return;
                answered_ = credentials;
                authenticator->setUser(toQString(answer->user));
                authenticator->setPassword(toQString(answer->password));
            });
}

const QUrl& TrackPage::blankPage() {
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

bool TrackPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // The scheme is compared in lower case. The navigation type and the main-frame flag are
    // ignored, so frames follow the same rule as the page.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || url == blankPage();
}

} // namespace zd
