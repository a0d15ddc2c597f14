#pragma once
// The browser profile of one run, shared by all its pages, which it opens as
// a tablet (the site's user agent). Through it a page
// reads the proxy of the run's settings as they stand when the browser's
// proxy asks who is there, so that the answer carries the password the user
// gave this session, which the kept settings never hold.

#include "text/Text.h"

#include <QWebEngineProfile>

#include <functional>

namespace zd {

class BrowserProfile : public QWebEngineProfile {
    Q_OBJECT
public:
    // settingsProxy: the proxy of the settings at the moment of the call.
    explicit BrowserProfile(std::function<Text()> settingsProxy, QObject* parent = nullptr);

    Text settingsProxy() const { return settingsProxy_(); }

private:
    std::function<Text()> settingsProxy_;
};

} // namespace zd
