#include "core/browser/BrowserProfile.h"

namespace zd {

BrowserProfile::BrowserProfile(std::function<Text()> settingsProxy, QObject* parent)
    : QWebEngineProfile(parent), settingsProxy_(std::move(settingsProxy)) {}

} // namespace zd
