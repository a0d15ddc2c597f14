#include "text/ProxyAddress.h"

#include "text/Codec.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(ProxyAddress, ReadsTheFormsUsersWrite) {
    struct Case {
        Text text;
        const char* scheme;
        const char* host;
        int32_t port;
        Text user;
        Text password;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8888", "http", "127.0.0.1", 8888, "", ""},
        {"HTTP://proxy.lan:3128/", "http", "proxy.lan", 3128, "", ""},
        {"socks5://[::1]:1080", "socks5", "[::1]", 1080, "", ""},
        {"socks5h://me:s%40cret:x@host:1", "socks5h", "host", 1, "me", "s@cret:x"},
        {"http://me@host:65535", "http", "host", 65535, "me", ""},
        // Credentials outside ASCII: as typed, in the program's code page, or
        // their UTF-8 percent-encoded; the same text either way.
        {"http://" + utf8ToCp936("用户:密码") + "@host:1", "http", "host", 1, utf8ToCp936("用户"), utf8ToCp936("密码")},
        {"http://%E7%94%A8%E6%88%B7:%E5%AF%86%E7%A0%81@host:1", "http", "host", 1, utf8ToCp936("用户"),
         utf8ToCp936("密码")},
        // A character whose second byte in code page 936 is "@" ends no credentials.
        {"http://" + utf8ToCp936("丂") + ":pw@host:1", "http", "host", 1, utf8ToCp936("丂"), "pw"},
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
    // No password is kept from any text, well formed, refused or neither.
    const std::pair<Text, Text> withoutPassword[] = {
        {"http://me:pw@host:1", "http://me@host:1"},   {"me:pw@host:8080", "me@host:8080"},
        {"http://a@b:pw@host:1", "http://a@b@host:1"}, {"http://me:p@ss@host:1", "http://me@host:1"},
        {"http://:pw@host:1", "http://@host:1"},       {"http:/me:pw@host:1", "http@host:1"},
        {"me:pw@http://host:1", "me@http://host:1"},   {"http://me@host:1", "http://me@host:1"},
        {"socks5h://host:1", "socks5h://host:1"},      {"not a proxy", "not a proxy"},
    };
    for (const auto& [text, kept] : withoutPassword)
        EXPECT_EQ(proxyWithoutPassword(text), kept) << text;

    EXPECT_EQ(proxyWithPassword("http://me@host:1", "p@ss:w rd"), "http://me:p%40ss%3Aw%20rd@host:1");
    EXPECT_EQ(proxyWithPassword("http://me@host:1", utf8ToCp936("密码")), "http://me:%E5%AF%86%E7%A0%81@host:1");
    EXPECT_EQ(proxyWithPassword("http://me:typed@host:1", "other"), "http://me:typed@host:1");
    EXPECT_EQ(proxyWithPassword("http://host:1", "pw"), "http://host:1");
    const std::optional<ProxyAddress> back = parseProxyAddress(proxyWithPassword("http://me@host:1", "p@ss:w rd"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password, "p@ss:w rd");
}

TEST(ProxyAddress, LibcurlTakesTheCredentialsAsUtf8) {
    const std::pair<Text, std::optional<std::string>> cases[] = {
        {"", ""},
        {"HTTP://host:1/", "http://host:1"},
        {"socks5h://me:s%40c@[::1]:1080", "socks5h://me:s%40c@[::1]:1080"},
        {"http://" + utf8ToCp936("用户:密码") + "@host:1", "http://%E7%94%A8%E6%88%B7:%E5%AF%86%E7%A0%81@host:1"},
        {"http://a@b:pw@host:1", std::nullopt},
        {"host:1", std::nullopt},
    };
    for (const auto& [text, forLibcurl] : cases)
        EXPECT_EQ(libcurlProxy(text), forLibcurl) << text;
}

TEST(ProxyAddress, RefusesWhatIsNotAProxy) {
    for (const char* text :
         {"", "127.0.0.1:8888", "https://host:1", "ftp://host:21", "socks4://host:1080", "http://host",
          "http://host:", "http://host:0", "http://host:65536", "http://host:8o", "http://:8080", "http://host:80/path",
          "http://host:80?x", "http://ho st:80", "http://host:80\r\nX: y", "http://[::1:80", "http://h%zz:1",
          "http://us%4:pw@host:1", "http://:pw@host:1",
          // libcurl would end the user at the first "@", the browser at the last
          "http://a@b:pw@host:1", "http://me:p@ss@host:1",
          // no UTF-8, or none code page 936 can hold
          "http://me:%FF@host:1", "http://me:%F0%9F%98%80@host:1", "http://ho$t:1"})
        EXPECT_FALSE(parseProxyAddress(text)) << text;
}

} // namespace
} // namespace zd
