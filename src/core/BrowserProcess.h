#pragma once
// What the built-in browser takes from the process, once, before its first
// page: Chromium reads its switches and the sandbox choice when it starts,
// so both faces set them here and nowhere else.

#include "text/Text.h"

namespace zd {

// Before the Qt application is made: context sharing, the pages' script
// timers unthrottled, and no sandbox when running as root, where Chromium
// refuses to start one.
void prepareBrowserProcess();

// After the Qt application is made, before the first page: the browser goes
// through proxy (a text proxyRefusal accepts), the loopback addresses
// included, or straight when it is empty, whatever proxy the environment names.
void prepareBrowserProxy(const Text& proxy);
// The proxy the browser took; empty for none.
const Text& browserProxy();
// What a face shows while the settings name settingsProxy: empty when the
// browser takes it; otherwise that the browser keeps its own until the next
// start, named without its password (code page 936).
Text browserProxyNotice(const Text& settingsProxy);

} // namespace zd
