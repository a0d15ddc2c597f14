// The browser's proxy: it keeps the one it started with, and answers that
// proxy with the user and password of the settings as they are when it asks,
// never with those of another proxy.

#include "core/BrowserProcess.h"
#include "core/browser/BrowserProxy.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(BrowserProxy, TheAnswerComesFromTheSettingsWhenTheyNameTheBrowsersProxy) {
    struct Case {
        Text taken;    // what the browser started with (the window: the kept proxy, without its password)
        Text settings; // the settings' proxy when the browser's proxy asks
        bool same;     // the browser goes through the proxy the settings name
        std::optional<std::pair<Text, Text>> answer;
    };
    const Case cases[] = {
        // The window: the password typed into 代理密码 this session answers.
        {"http://me@127.0.0.1:3128", "http://me:s3%3Acret@127.0.0.1:3128", true, {{"me", "s3:cret"}}},
        {"http://me@127.0.0.1:3128",
         "http://other:" + utf8ToCp936("密码") + "@127.0.0.1:3128",
         true,
         {{"other", utf8ToCp936("密码")}}},
        {"http://me:old@PROXY.lan:3128", "http://me:new@proxy.lan:3128", true, {{"me", "new"}}},
        {"http://me@127.0.0.1:3128", "http://127.0.0.1:3128", true, std::nullopt},
        // Another proxy is never given its password, nor is the browser's given another's.
        {"http://me@127.0.0.1:3128", "http://me:pw@127.0.0.1:3129", false, std::nullopt},
        {"http://me@127.0.0.1:3128", "socks5h://127.0.0.1:3128", false, std::nullopt},
        {"http://me@127.0.0.1:3128", "", false, std::nullopt},
        {"http://me@127.0.0.1:3128", "http://me:pw@127.0.0.1", false, std::nullopt},
        {"", "http://me:pw@127.0.0.1:3128", false, std::nullopt},
        {"", "", true, std::nullopt},
    };
    for (const Case& c : cases) {
        prepareBrowserProxy(c.taken);
        EXPECT_EQ(browserTakesProxyOf(c.settings), c.same) << c.taken << " / " << c.settings;
        const std::optional<ProxyAddress> answer = browserProxyAnswer(c.settings);
        ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.taken << " / " << c.settings;
        if (answer) {
            EXPECT_EQ(answer->user, c.answer->first) << c.settings;
            EXPECT_EQ(answer->password, c.answer->second) << c.settings;
        }
    }
}

} // namespace
} // namespace zd
