#include "core/BrowserProcess.h"

#include "core/browser/BrowserProxy.h"
#include "text/Codec.h"
#include "text/ProxyAddress.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace zd {
namespace {

Text& takenProxy() {
    static Text proxy;
    return proxy;
}

// Adds switches to those the environment gave Chromium.
void addChromiumSwitches(const QByteArray& switches) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? "" : " ") + switches;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

void prepareBrowserProcess() {
    if (geteuid() == 0) {
        // The browser runs without its sandbox then: the user should know.
        std::fputs("zarvo-dl: running as root: the built-in browser runs without its sandbox\n", stderr);
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The pages have no view, so the browser counts them as in the background
    // and holds their script timers to one wake-up a second: a track page
    // that shows its link after a tenth of a second would take a whole one.
    const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"})
        if (!given.contains(flag))
            addChromiumSwitches(flag);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-dl"));
}

void prepareBrowserProxy(const Text& proxy) {
    const std::optional<ProxyAddress> address = proxyRefusal(proxy).empty() ? parseProxyAddress(proxy) : std::nullopt;
    if (!address) {
        takenProxy().clear();
        // The application's proxy, which is none: the environment's proxy
        // variables and the desktop's settings stay out.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    takenProxy() = proxy;
    // Chromium's switches hold the proxy only when the browser takes the
    // system's configuration; the switches then come before the system's.
    // Chromium always lets the proxy resolve names, so socks5 acts as socks5h.
    // Loopback addresses go through the proxy too, as libcurl sends them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const Text scheme = address->scheme == "http" ? "http" : "socks5";
    addChromiumSwitches(QByteArray::fromStdString("--proxy-server=" + scheme + "://" + address->host + ":" +
                                                  std::to_string(address->port) + " --proxy-bypass-list=<-loopback>"));
}

const Text& browserProxy() {
    return takenProxy();
}

Text browserProxyNotice(const Text& settingsProxy) {
    if (browserTakesProxyOf(settingsProxy))
        return {};
    const Text started = proxyWithoutPassword(browserProxy());
    return utf8ToCp936("分类页面和下载立即使用新代理；舞曲网页从下次启动本程序起使用，本次仍然") +
           (started.empty() ? utf8ToCp936("直连") : utf8ToCp936("使用 ") + started) + utf8ToCp936("。");
}

} // namespace zd
