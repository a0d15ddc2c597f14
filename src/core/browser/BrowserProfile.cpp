#include "core/browser/BrowserProfile.h"

#include "core/QtText.h"
#include "extract/SiteAddress.h"

namespace zd {

BrowserProfile::BrowserProfile(std::function<Text()> settingsProxy, QObject* parent)
    : QWebEngineProfile(parent), settingsProxy_(std::move(settingsProxy)) {
    // Every page of the run, a list restored from an earlier session's too, is opened as a tablet.
    setHttpUserAgent(toQString(tabletUserAgent));
}

} // namespace zd
