#include "text/ProxyAddress.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(ProxyAddress, ReadsTheFormsUsersWrite) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int32_t port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8888", "http", "127.0.0.1", 8888, "", ""},
        {"HTTP://proxy.lan:3128/", "http", "proxy.lan", 3128, "", ""},
        {"socks5://[::1]:1080", "socks5", "[::1]", 1080, "", ""},
        {"socks5h://me:s%40cret:x@host:1", "socks5h", "host", 1, "me", "s@cret:x"},
        {"http://me@host:65535", "http", "host", 65535, "me", ""},
    };
    for (const Case& c : cases) {
        const std::optional<ProxyAddress> proxy = parseProxyAddress(c.text);
        ASSERT_TRUE(proxy) << c.text;
        EXPECT_EQ(proxy->scheme, c.scheme) << c.text;
        EXPECT_EQ(proxy->host, c.host) << c.text;
        EXPECT_EQ(proxy->port, c.port) << c.text;
        EXPECT_EQ(proxy->user, c.user) << c.text;
        EXPECT_EQ(proxy->password, c.password) << c.text;
    }
    EXPECT_EQ(proxyWithoutCredentials(*parseProxyAddress("socks5h://me:pw@host:1")), "socks5h://host:1");
}

TEST(ProxyAddress, PasswordIsAddedAndLeftOut) {
    EXPECT_EQ(proxyWithoutPassword("http://me:pw@host:1"), "http://me@host:1");
    EXPECT_EQ(proxyWithoutPassword("socks5h://host:1"), "socks5h://host:1");
    EXPECT_EQ(proxyWithoutPassword("not a proxy"), "not a proxy");
    EXPECT_EQ(proxyWithPassword("http://me@host:1", "p@ss:w rd"), "http://me:p%40ss%3Aw%20rd@host:1");
    EXPECT_EQ(proxyWithPassword("http://me:typed@host:1", "other"), "http://me:typed@host:1");
    EXPECT_EQ(proxyWithPassword("http://host:1", "pw"), "http://host:1");
    const std::optional<ProxyAddress> back = parseProxyAddress(proxyWithPassword("http://me@host:1", "p@ss:w rd"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password, "p@ss:w rd");
}

TEST(ProxyAddress, RefusesWhatIsNotAProxy) {
    for (const char* text : {"",
                             "127.0.0.1:8888",
                             "https://host:1",
                             "ftp://host:21",
                             "socks4://host:1080",
                             "http://host",
                             "http://host:",
                             "http://host:0",
                             "http://host:65536",
                             "http://host:8o",
                             "http://:8080",
                             "http://host:80/path",
                             "http://host:80?x",
                             "http://ho st:80",
                             "http://host:80\r\nX: y",
                             "http://[::1:80",
                             "http://h%zz:1",
                             "http://us%4:pw@host:1",
                             "http://:pw@host:1",
                             "http://ho$t:1"})
        EXPECT_FALSE(parseProxyAddress(text)) << text;
}

} // namespace
} // namespace zd
