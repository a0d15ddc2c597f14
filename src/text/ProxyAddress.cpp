#include "text/ProxyAddress.h"

#include "text/Codec.h"
#include "text/PercentEncoding.h"

#include <array>
#include <cctype>
#include <string_view>

namespace zd {
namespace {

bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool isHost(std::string_view host) {
    if (host.empty())
        return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        return true;
    }
    for (char c : host)
        if (!isHostByte(c))
            return false;
    return true;
}

// A user or password as written in a proxy text read in UTF-8: its
// %XX escapes stand for UTF-8 bytes, as libcurl and the browser send them.
// Nothing when they are no UTF-8 or name a character code page 936 cannot
// hold, which would reach the proxy as other bytes on another path.
std::optional<Text> decodeCredential(std::string_view written) {
    const std::optional<std::string> utf8 = percentDecode(written);
    if (!utf8)
        return std::nullopt;
    Text text = utf8ToCp936(*utf8);
    if (cp936ToUtf8(text) != *utf8)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<ProxyAddress> parseProxyAddress(const Text& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    // Read in UTF-8, where no byte of a Chinese character can pass for an
    // "@" or a "[" as a second byte of code page 936 can.
    const std::string utf8 = cp936ToUtf8(text);
    const size_t schemeEnd = utf8.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    ProxyAddress proxy;
    proxy.scheme = toLowerCase(utf8.substr(0, schemeEnd));
    constexpr std::array<std::string_view, 3> schemes{"http", "socks5", "socks5h"};
    bool known = false;
    for (std::string_view scheme : schemes)
        known = known || proxy.scheme == scheme;
    if (!known)
        return std::nullopt;

    std::string_view rest(utf8);
    rest.remove_prefix(schemeEnd + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1); // "http://host:port/" is how proxies are often written
    if (rest.find_first_of("/?#") != std::string_view::npos)
        return std::nullopt;
    const size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        // libcurl ends the credentials at the first "@" and the browser at
        // the last: an "@" inside them is written %40, or the two would
        // send different ones.
        if (rest.find('@', at + 1) != std::string_view::npos)
            return std::nullopt;
        const std::string_view credentials = rest.substr(0, at);
        const size_t colon = credentials.find(':');
        const std::optional<Text> user = decodeCredential(credentials.substr(0, colon));
        const std::optional<Text> password =
            decodeCredential(colon == std::string_view::npos ? std::string_view() : credentials.substr(colon + 1));
        if (!user || !password || user->empty())
            return std::nullopt;
        proxy.user = *user;
        proxy.password = *password;
        rest.remove_prefix(at + 1);
    }
    const size_t portColon = rest.rfind(':');
    if (portColon == std::string_view::npos || (rest.front() == '[' && rest.rfind(']') > portColon))
        return std::nullopt;
    const std::string_view host = rest.substr(0, portColon);
    const std::string_view portText = rest.substr(portColon + 1);
    if (!isHost(host) || portText.empty() || portText.size() > 5)
        return std::nullopt;
    int32_t port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    proxy.host = Text(host);
    proxy.port = port;
    return proxy;
}

std::optional<PasswordPlace> proxyPasswordPlace(std::string_view text) {
    // Whatever stands before the last "@" may be credentials, in whatever
    // form the text is written (with a scheme or not, well formed or not):
    // from the first ":" there up to that "@" it is the password.
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t schemeEnd = text.find("://");
    const size_t begin = schemeEnd != std::string_view::npos && schemeEnd < at ? schemeEnd + 3 : 0;
    const size_t colon = text.find(':', begin);
    if (colon == std::string_view::npos || colon > at)
        return std::nullopt;
    return PasswordPlace{colon + 1, at - colon - 1};
}

Text proxyWithoutPassword(const Text& text) {
    const std::optional<PasswordPlace> password = proxyPasswordPlace(text);
    if (!password)
        return text;
    // The ":" before it goes too.
    return text.substr(0, password->begin - 1) + text.substr(password->begin + password->length);
}

Text proxyWithPassword(const Text& text, const Text& password) {
    const size_t schemeEnd = text.find("://");
    const size_t at = text.rfind('@');
    if (password.empty() || schemeEnd == Text::npos || at == Text::npos || at <= schemeEnd + 3)
        return text;
    const size_t colon = text.find(':', schemeEnd + 3);
    if (colon != Text::npos && colon < at)
        return text;
    return text.substr(0, at) + ":" + percentEncodeAllButUnreserved(cp936ToUtf8(password)) + text.substr(at);
}

std::optional<std::string> libcurlProxy(const Text& text) {
    if (text.empty())
        return std::string();
    const std::optional<ProxyAddress> proxy = parseProxyAddress(text);
    if (!proxy)
        return std::nullopt;
    std::string address = proxy->scheme + "://";
    if (!proxy->user.empty())
        address += percentEncodeAllButUnreserved(cp936ToUtf8(proxy->user)) + ":" +
                   percentEncodeAllButUnreserved(cp936ToUtf8(proxy->password)) + "@";
    return address + proxy->host + ":" + std::to_string(proxy->port);
}

Text proxyWithoutCredentials(const ProxyAddress& proxy) {
    return proxy.scheme + "://" + proxy.host + ":" + std::to_string(proxy.port);
}

} // namespace zd
