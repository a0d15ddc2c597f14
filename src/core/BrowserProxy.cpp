#include "core/BrowserProxy.h"

#include "text/Codec.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace zd {
namespace {

Text& takenProxy() {
    static Text proxy;
    return proxy;
}

bool sameProxy(const ProxyAddress& a, const ProxyAddress& b) {
    return a.scheme == b.scheme && toLowerCase(a.host) == toLowerCase(b.host) && a.port == b.port;
}

} // namespace

Text proxyRefusal(const Text& proxy) {
    if (proxy.empty())
        return {};
    const std::optional<ProxyAddress> address = parseProxyAddress(proxy);
    if (!address)
        return utf8ToCp936("代理地址无效：应写成 http://主机:端口、socks5://主机:端口 或 socks5h://主机:端口，"
                           "可在主机前加 用户名:密码@（其中的 @ 写成 %40）。");
    // Chromium speaks SOCKS5 without authentication only.
    if (address->scheme != "http" && !address->user.empty())
        return utf8ToCp936("内置浏览器不支持带用户名和密码的 SOCKS5 代理，请使用 HTTP 代理或不带密码的 SOCKS5 代理。");
    return {};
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
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const Text scheme = address->scheme == "http" ? "http" : "socks5";
    flags +=
        (flags.isEmpty() ? "" : " ") + QByteArray::fromStdString("--proxy-server=" + scheme + "://" + address->host +
                                                                 ":" + std::to_string(address->port));
    flags += " --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

const Text& browserProxy() {
    return takenProxy();
}

bool browserTakesProxyOf(const Text& settingsProxy) {
    if (settingsProxy.empty() || takenProxy().empty())
        return settingsProxy.empty() && takenProxy().empty();
    const std::optional<ProxyAddress> settings = parseProxyAddress(settingsProxy);
    const std::optional<ProxyAddress> taken = parseProxyAddress(takenProxy());
    return settings && taken && sameProxy(*settings, *taken);
}

Text browserProxyNotice(const Text& settingsProxy) {
    if (browserTakesProxyOf(settingsProxy))
        return {};
    const Text started = proxyWithoutPassword(takenProxy());
    return utf8ToCp936("分类页面和下载立即使用新代理；舞曲网页从下次启动本程序起使用，本次仍然") +
           (started.empty() ? utf8ToCp936("直连") : utf8ToCp936("使用 ") + started) + utf8ToCp936("。");
}

std::optional<ProxyAddress> browserProxyAnswer(const Text& settingsProxy) {
    std::optional<ProxyAddress> settings = parseProxyAddress(settingsProxy);
    if (!settings || settings->user.empty() || !browserTakesProxyOf(settingsProxy))
        return std::nullopt;
    return settings;
}

} // namespace zd
