/*
 * Checks the text of a settings proxy and decides whether the browser's proxy is the one that text
 * names. proxyRefusal and browserProxyAnswer each parse the text on their own. browserTakesProxyOf
 * compares it with browserProxy(), and browserProxyAnswer lets the user and password through only
 * when that comparison holds.
 */
#include "core/browser/BrowserProxy.h"

#include "core/BrowserProcess.h"
#include "text/Codec.h"

namespace zd {
namespace {

// User and password are left out, so the same proxy with a new password still counts as the
// browser's.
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

bool browserTakesProxyOf(const Text& settingsProxy) {
    // With either side empty this returns before parsing: a match only when both are empty.
    if (settingsProxy.empty() || browserProxy().empty())
        return settingsProxy.empty() && browserProxy().empty();
    const std::optional<ProxyAddress> settings = parseProxyAddress(settingsProxy);
    const std::optional<ProxyAddress> taken = parseProxyAddress(browserProxy());
    // A text on either side that cannot be parsed means no match.
    return settings && taken && sameProxy(*settings, *taken);
}

std::optional<ProxyAddress> browserProxyAnswer(const Text& settingsProxy) {
    std::optional<ProxyAddress> settings = parseProxyAddress(settingsProxy);
    if (!settings || settings->user.empty() || !browserTakesProxyOf(settingsProxy))
        return std::nullopt;
    return settings;
}

} // namespace zd
