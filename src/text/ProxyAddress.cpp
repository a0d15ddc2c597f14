#include "text/ProxyAddress.h"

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

} // namespace

std::optional<ProxyAddress> parseProxyAddress(const Text& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == Text::npos)
        return std::nullopt;
    ProxyAddress proxy;
    proxy.scheme = toLowerCase(text.substr(0, schemeEnd));
    constexpr std::array<std::string_view, 3> schemes{"http", "socks5", "socks5h"};
    bool known = false;
    for (std::string_view scheme : schemes)
        known = known || proxy.scheme == scheme;
    if (!known)
        return std::nullopt;

    std::string_view rest(text);
    rest.remove_prefix(schemeEnd + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1); // "http://host:port/" is how proxies are often written
    if (rest.find_first_of("/?#") != std::string_view::npos)
        return std::nullopt;
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const size_t colon = credentials.find(':');
        const std::optional<Text> user = percentDecode(credentials.substr(0, colon));
        const std::optional<Text> password =
            percentDecode(colon == std::string_view::npos ? std::string_view() : credentials.substr(colon + 1));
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

namespace {

// Where the user part of a proxy text lies: [begin, at); nothing when it has none.
std::optional<std::pair<size_t, size_t>> userPart(const Text& text) {
    const size_t schemeEnd = text.find("://");
    const size_t at = text.rfind('@');
    if (schemeEnd == Text::npos || at == Text::npos || at < schemeEnd + 3)
        return std::nullopt;
    return std::make_pair(schemeEnd + 3, at);
}

} // namespace

Text proxyWithoutPassword(const Text& text) {
    const auto user = userPart(text);
    if (!user)
        return text;
    const size_t colon = text.find(':', user->first);
    if (colon == Text::npos || colon > user->second)
        return text;
    return text.substr(0, colon) + text.substr(user->second);
}

Text proxyWithPassword(const Text& text, const Text& password) {
    const auto user = userPart(text);
    if (password.empty() || !user || user->first == user->second)
        return text;
    const size_t colon = text.find(':', user->first);
    if (colon != Text::npos && colon < user->second)
        return text;
    return text.substr(0, user->second) + ":" + percentEncodeAllButUnreserved(password) + text.substr(user->second);
}

Text proxyWithoutCredentials(const ProxyAddress& proxy) {
    return proxy.scheme + "://" + proxy.host + ":" + std::to_string(proxy.port);
}

} // namespace zd
