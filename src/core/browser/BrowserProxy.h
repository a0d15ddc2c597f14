#pragma once
// The proxy of the site's requests as the run applies it. libcurl takes the
// settings' proxy for every request; the browser takes a proxy only before
// its first page (Chromium reads it from its switches), so it keeps the one
// the program started with, but answers it with the user and password of
// the settings as they are when it asks. Which one it took is set with the
// browser's process (BrowserProcess).

#include "text/ProxyAddress.h"
#include "text/Text.h"

#include <optional>

namespace zd {

// Why proxy cannot serve, in plain words (code page 936); empty when it can.
// An empty text is no proxy and can. The text itself is never repeated, as
// it may hold a password.
Text proxyRefusal(const Text& proxy);

// The browser goes through the proxy that settingsProxy names: the one it
// took (the same scheme, host and port, whatever user is named), or none
// when both are empty.
bool browserTakesProxyOf(const Text& settingsProxy);
// What the browser answers when its proxy asks who is there, from the
// settings' proxy as it stands (the window's 代理密码 of this session
// included): its user and password; nothing when it names no user, or a
// proxy other than the browser's, which must not be given its password.
std::optional<ProxyAddress> browserProxyAnswer(const Text& settingsProxy);

} // namespace zd
