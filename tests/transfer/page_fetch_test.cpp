#include "CurlEnvironment.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/ScopedEnvironment.h"
#include "text/Codec.h"
#include "text/ProxyAddress.h"
#include "transfer/PageFetch.h"
#include "transfer/RequestHeaderList.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace zd {
namespace {

using test::FakeSite;
using test::RecordedRequest;

// A loopback port that was free a moment ago and has nobody listening now.
int closedPort() {
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(socketFd);
    return port;
}

int countOf(const std::string& text, const std::string& sought) {
    int count = 0;
    for (size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + 1))
        ++count;
    return count;
}

// Takes one connection, keeps the request head as it came on the wire and
// answers a fixed page; for checks on bytes the fake site's parser smooths over.
class RawCapture {
public:
    RawCapture() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }
    ~RawCapture() {
        shutdown(listener_, SHUT_RDWR); // wakes an accept that nobody answered
        thread_.join();
        close(listener_);
    }

    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Valid once the client has had its answer.
    std::string head() const {
        const std::lock_guard lock(mutex_);
        return head_;
    }

private:
    void serveOne() {
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, static_cast<size_t>(count));
        }
        {
            const std::lock_guard lock(mutex_);
            head_ = received.substr(0, received.find("\r\n\r\n") + 4);
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(connection);
    }

    int listener_ = -1;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string head_;
};

// The one request the site has seen; a failed expectation when there is not exactly one.
RecordedRequest onlyRequest(const FakeSite& site) {
    const auto requests = site.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
}

// A plain GET of address, the defaults otherwise.
PageRequest getOf(const std::string& address) {
    PageRequest request;
    request.address = address;
    return request;
}

Bytes fetchBody(const std::string& address) {
    return fetchPage(getOf(address)).body;
}

class PageFetchTest : public ::testing::Test {
protected:
    FakeSite site_;
};

TEST_F(PageFetchTest, DefaultGetSendsTheDefaultHeaderLines) {
    const std::vector<test::Track> tracks = {{"101", utf8ToCp936("夜店慢摇")}, {"102", utf8ToCp936("串烧舞曲")}};
    site_.addCategoryPage("/sort/c1/1.html", tracks);

    const Bytes body = fetchBody(site_.address("/sort/c1/1.html"));

    EXPECT_EQ(body, FakeSite::categoryPageHtml(tracks));
    const RecordedRequest request = onlyRequest(site_);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/sort/c1/1.html");
    EXPECT_EQ(request.header("User-Agent"), defaultUserAgent);
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(site_.port()));
    for (const char* name : {"User-Agent", "Accept", "Accept-Language", "Content-Type"})
        EXPECT_EQ(request.headerCount(name), 1u) << name;
    for (const char* name : {"Cookie", "Expect", "Accept-Encoding", "Proxy-Connection"})
        EXPECT_EQ(request.headerCount(name), 0u) << name;
    EXPECT_TRUE(request.body.empty());
}

TEST_F(PageFetchTest, AddressFormsReachTheSamePage) {
    site_.addRaw("/Sort/C1", "page");
    const std::string hostPort = "127.0.0.1:" + std::to_string(site_.port());
    const std::pair<std::string, std::string> cases[] = {
        {hostPort + "/Sort/C1", "/Sort/C1"}, // no scheme: plain HTTP
        {"HTTP://" + hostPort + "/Sort/C1?Page=2", "/Sort/C1?Page=2"},
        {"http://" + hostPort + "/Sort/C1#top", "/Sort/C1"},
        {"http://" + hostPort, "/"},
    };
    for (const auto& [address, target] : cases) {
        site_.clearRequests();
        fetchBody(address);
        EXPECT_EQ(onlyRequest(site_).target, target) << address;
    }
}

TEST_F(PageFetchTest, PathBytesOutsideAsciiArePercentEncoded) {
    const std::string name = utf8ToCp936("舞曲 1");
    site_.addRaw("/play/" + name + ".html", "found");

    EXPECT_EQ(fetchBody(site_.address("/play/" + name + ".html")), "found");
    EXPECT_EQ(onlyRequest(site_).target, "/play/%CE%E8%C7%FA%201.html");
}

TEST_F(PageFetchTest, OneUserAgentLineWhoeverWritesIt) {
    site_.addRaw("/ua", "ok");
    const std::pair<Text, std::string> cases[] = {
        {"", defaultUserAgent},
        {"Referer: http://example.com/", defaultUserAgent},
        {"User-Agent: Custom/1.0", "Custom/1.0"},
        {"user-agent: Small/2.0\r\nReferer: http://example.com/", "Small/2.0"},
        {"Referer: http://example.com/\r\nUser-Agent: Last/3.0", "Last/3.0"},
    };
    for (const auto& [headers, agent] : cases) {
        site_.clearRequests();
        PageRequest ask = getOf(site_.address("/ua"));
        ask.headers = headers;
        fetchPage(ask);
        const RecordedRequest request = onlyRequest(site_);
        EXPECT_EQ(request.headerCount("User-Agent"), 1u) << headers;
        EXPECT_EQ(request.header("User-Agent"), agent) << headers;
    }
}

TEST(PageFetchWire, CallerLinesGoOutAsGivenBeforeTheDefaults) {
    RawCapture capture;
    PageRequest request = getOf(capture.address("/h"));
    request.headers = "accept: text/html\r\nX-Empty:\r\nX-Token: t1";
    fetchPage(request);

    const std::string head = capture.head();
    EXPECT_EQ(head.rfind("GET /h HTTP/1.1\r\n", 0), 0u) << head;
    // A small-letter accept line does not count as an Accept line, so the
    // default one goes out as well; an empty value is kept, not dropped.
    EXPECT_NE(head.find("\r\naccept: text/html\r\nX-Empty:\r\nX-Token: t1\r\nAccept: */*\r\n"
                        "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"),
              std::string::npos)
        << head;
}

TEST_F(PageFetchTest, PostSendsItsBodyByteForByte) {
    site_.addRaw("/post", "posted");
    const Bytes cases[] = {"a=1&b=2", Bytes("raw\0bytes\xFF", 10), {}};
    for (const Bytes& body : cases) {
        site_.clearRequests();
        PageRequest request = getOf(site_.address("/post"));
        request.post = true;
        request.postBody = body;
        EXPECT_EQ(fetchPage(request).body, "posted");
        const RecordedRequest seen = onlyRequest(site_);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, body);
        EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(seen.headerCount("Expect"), 0u);
    }
}

TEST_F(PageFetchTest, LargePostGoesWithoutExpectHandshake) {
    site_.addRaw("/upload", "stored");
    const Bytes large(2 * 1024 * 1024, 'x');
    PageRequest upload = getOf(site_.address("/upload"));
    upload.post = true;
    upload.postBody = large;
    upload.headers = "Content-Type: application/octet-stream";
    EXPECT_EQ(fetchPage(upload).body, "stored");

    const RecordedRequest request = onlyRequest(site_);
    EXPECT_EQ(request.headerCount("Expect"), 0u);
    EXPECT_EQ(request.body.size(), large.size());
    EXPECT_TRUE(request.body == large);
}

TEST_F(PageFetchTest, GetIgnoresThePostBody) {
    site_.addRaw("/get", "ok");
    PageRequest ask = getOf(site_.address("/get"));
    ask.postBody = "b=2";
    fetchPage(ask);

    const RecordedRequest request = onlyRequest(site_);
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.body.empty());
}

class CookieFetchTest : public PageFetchTest {
protected:
    void SetUp() override {
        site_.addRaw("/cookies", "ok", "text/html", 200,
                     {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2; HttpOnly"}});
        site_.addRaw("/none", "ok");
    }
};

TEST_F(CookieFetchTest, NotSuppliedJoinsTheResponseCookies) {
    EXPECT_EQ(fetchPage(getOf(site_.address("/cookies"))).setCookies, "a=1; b=2");
    EXPECT_EQ(fetchPage(getOf(site_.address("/none"))).setCookies, "");
}

TEST_F(CookieFetchTest, SuppliedAreSentAndMerged) {
    PageRequest request = getOf(site_.address("/cookies"));
    request.cookies = "x=9; a=0";
    const PageResponse response = fetchPage(request);

    EXPECT_EQ(onlyRequest(site_).header("Cookie"), "x=9; a=0");
    EXPECT_EQ(response.cookies, "a=1; b=2; x=9");
    EXPECT_EQ(response.setCookies, "a=1;b=2"); // the merge takes the spaces out
}

TEST_F(CookieFetchTest, SuppliedEmptySendsNoCookieLine) {
    PageRequest request = getOf(site_.address("/cookies"));
    request.cookies = Text();
    const PageResponse response = fetchPage(request);

    EXPECT_EQ(onlyRequest(site_).headerCount("Cookie"), 0u);
    EXPECT_EQ(response.cookies, "a=1; b=2");
    EXPECT_EQ(response.setCookies, "a=1;b=2");
}

TEST_F(CookieFetchTest, HeaderNameInOtherLettersIsStillRead) {
    site_.addRaw("/lower", "ok", "text/html", 200, {{"set-cookie", "c=3; path=/"}, {"SET-COOKIE", "d=4"}});
    const PageResponse response = fetchPage(getOf(site_.address("/lower")));
    const Text& returnedHeaders = response.headerBlock;

    EXPECT_EQ(response.setCookies, "c=3; d=4");
    EXPECT_NE(returnedHeaders.find("Set-Cookie: c=3; path=/\r\n"), std::string::npos) << returnedHeaders;
    EXPECT_EQ(returnedHeaders.find("set-cookie"), std::string::npos);
    EXPECT_EQ(returnedHeaders.find("SET-COOKIE"), std::string::npos);
}

TEST_F(CookieFetchTest, OwnCookieStoreOnlyWhenNoneSupplied) {
    site_.addRaw("/login", "moved", "text/html", 302, {{"Location", "/home"}, {"Set-Cookie", "sid=s1; Path=/"}});
    site_.addRaw("/home", "home");

    // The cookie a redirect sets goes along to its target within the call.
    EXPECT_EQ(fetchBody(site_.address("/login")), "home");
    EXPECT_EQ(site_.requestsTo("/home").at(0).header("Cookie"), "sid=s1");

    // A caller who brings cookies keeps the books; the call keeps none.
    site_.clearRequests();
    PageRequest withCookies = getOf(site_.address("/login"));
    withCookies.cookies = Text();
    EXPECT_EQ(fetchPage(withCookies).body, "home");
    EXPECT_EQ(site_.requestsTo("/home").at(0).headerCount("Cookie"), 0u);

    // Nothing is remembered from one call to the next either.
    site_.clearRequests();
    fetchBody(site_.address("/home"));
    EXPECT_EQ(onlyRequest(site_).headerCount("Cookie"), 0u);
}

class RedirectFetchTest : public PageFetchTest {
protected:
    void SetUp() override {
        site_.addRedirect("/old", "/new", 302, "moved");
        site_.addRaw("/new", "fresh", "text/html", 200, {{"X-Final", "yes"}});
    }
};

TEST_F(RedirectFetchTest, FollowedRedirectReportsTheFinalResponseOnly) {
    const PageResponse response = fetchPage(getOf(site_.address("/old")));
    const Text& returnedHeaders = response.headerBlock;
    EXPECT_EQ(response.body, "fresh");

    EXPECT_EQ(returnedHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << returnedHeaders;
    EXPECT_EQ(countOf(returnedHeaders, "HTTP/1.1"), 1) << returnedHeaders;
    EXPECT_NE(returnedHeaders.find("\r\nX-Final: yes\r\n"), std::string::npos);
    EXPECT_EQ(returnedHeaders.find("Location"), std::string::npos);
    EXPECT_TRUE(returnedHeaders.ends_with("\r\n\r\n")) << returnedHeaders;
}

TEST_F(RedirectFetchTest, NoRedirectReturnsTheRedirectItself) {
    PageRequest request = getOf(site_.address("/old"));
    request.followRedirects = false;
    const PageResponse response = fetchPage(request);
    const Text& returnedHeaders = response.headerBlock;
    EXPECT_EQ(response.body, "moved");

    EXPECT_EQ(returnedHeaders.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << returnedHeaders;
    EXPECT_NE(returnedHeaders.find("\r\nLocation: /new\r\n"), std::string::npos) << returnedHeaders;
    EXPECT_TRUE(returnedHeaders.ends_with("\r\n\r\n")) << returnedHeaders;
    EXPECT_TRUE(site_.requestsTo("/new").empty());
}

TEST_F(PageFetchTest, ErrorStatusStillReturnsBodyAndHeaders) {
    const PageResponse response = fetchPage(getOf(site_.address("/missing")));
    EXPECT_EQ(response.body, "not found");
    EXPECT_EQ(response.headerBlock.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << response.headerBlock;
}

TEST_F(PageFetchTest, ResponseCutShortStillReportsWhatCame) {
    site_.addHandler("GET", "/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "seen=1");
        // Promises 1000 bytes, sends 100, then drops the connection.
        response.set_content_provider(1000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset != 0)
                return false;
            const std::string part(100, 'p');
            sink.write(part.data(), part.size());
            return true;
        });
    });
    const PageResponse response = fetchPage(getOf(site_.address("/cut")));

    EXPECT_EQ(response.body, std::string(100, 'p'));
    EXPECT_EQ(response.headerBlock.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.headerBlock;
    EXPECT_EQ(response.setCookies, "seen=1");
}

TEST(PageFetchWire, TheAddressGoesOutAsWritten) {
    test::FaultServer server;
    const std::string port = std::to_string(server.port());
    const std::pair<std::string, std::string> cases[] = {
        // Scheme and host in any case, the path's case, blanks encoded, "%" and the query as written.
        {"HTTP://127.0.0.1:" + port + "/Dir/A b.html?Q=%2F&x=Y#F", "GET /Dir/A%20b.html?Q=%2F&x=Y HTTP/1.1"},
        {"127.0.0.1:" + port + "/plain", "GET /plain HTTP/1.1"},
        {"http://127.0.0.1:" + port, "GET / HTTP/1.1"},
        // The path goes out in the page's own code page.
        {"http://127.0.0.1:" + port + "/\xD2\xF4.html", "GET /%D2%F4.html HTTP/1.1"},
        {"http://127.0.0.1:" + port + "/a/../b", "GET /b HTTP/1.1"},
        // A query before any "/" is part of the host, whose port is read up to it.
        {"http://127.0.0.1:" + port + "?q=1", "GET / HTTP/1.1"},
        // The host starts after the first "http://" in the text.
        {"see http://127.0.0.1:" + port + "/later", "GET /later HTTP/1.1"},
    };
    for (const auto& [address, line] : cases)
        EXPECT_TRUE(fetchPage(getOf(address)).arrived) << address;
    ASSERT_TRUE(server.waitForRequests(std::size(cases)));
    const auto requests = server.requests();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& head = requests[i].head;
        EXPECT_EQ(head.substr(0, head.find("\r\n")), cases[i].second) << cases[i].first;
        EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + port + "\r\n"), std::string::npos) << head;
    }
}

// A body that ends before its end is reported with what came and said to be cut,
// whether its Content-Length or its chunks said where the end is.
TEST(PageFetchCut, ABodyThatEndsEarlyIsSaidToBeCut) {
    const std::string body = FakeSite::categoryPageHtml({{"1", "one"}, {"2", "two"}, {"3", "three"}, {"4", "four"}});
    const int64_t half = static_cast<int64_t>(body.size() / 2);
    test::FaultServer server;
    const struct {
        const char* path;
        bool chunked;
        int64_t closeAfter; // -1: the whole body
        TransferError cut;
    } cases[] = {
        {"/whole", false, -1, TransferError::none},
        {"/whole-chunked", true, -1, TransferError::none},
        {"/short-length", false, half, TransferError::shortBody},
        {"/chunked-without-last-chunk", true, half, TransferError::shortBody},
    };
    for (const auto& c : cases) {
        test::FaultResponse response;
        response.body = body;
        response.chunked = c.chunked;
        response.chunkSize = 64;
        response.closeAfter = c.closeAfter;
        server.route(c.path, response);
    }
    for (const auto& c : cases) {
        const PageResponse response = fetchPage(getOf(server.address(c.path)));
        EXPECT_TRUE(response.arrived) << c.path;
        EXPECT_EQ(response.bodyCut, c.cut) << c.path;
        EXPECT_EQ(response.body, body.substr(0, c.closeAfter < 0 ? body.size() : static_cast<size_t>(c.closeAfter)))
            << c.path;
    }
}

TEST_F(PageFetchTest, LongHeaderBlockIsReportedWhole) {
    test::HeaderLines many;
    for (int i = 0; i < 12; ++i)
        many.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, static_cast<char>('a' + i)));
    many.emplace_back("Set-Cookie", "late=1");
    site_.addRaw("/long", "body", "text/html", 200, many);

    const PageResponse response = fetchPage(getOf(site_.address("/long")));
    const Text& returnedHeaders = response.headerBlock;
    EXPECT_EQ(response.body, "body");

    EXPECT_GT(returnedHeaders.size(), 12000u);
    for (const auto& [name, value] : many)
        EXPECT_NE(returnedHeaders.find(name + ": " + value + "\r\n"), std::string::npos) << name;
    EXPECT_TRUE(returnedHeaders.ends_with("\r\n\r\n"));
    EXPECT_EQ(response.setCookies, "late=1");
}

TEST(PageFetchFailure, NoResponseGivesNothing) {
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
    FakeSite plainSite; // speaks no TLS, so a secure request to it gets no HTTP response
    const std::string addresses[] = {
        "http://" + closed + "/page",
        closed + "/page",
        "HTTPS://127.0.0.1:" + std::to_string(plainSite.port()) + "/page",
        "",
    };
    for (const std::string& address : addresses) {
        PageRequest request = getOf(address);
        request.cookies = "keep=1; other=2";
        const PageResponse response = fetchPage(request);

        // The caller's cookies are not touched: no merged text comes back to replace them.
        EXPECT_FALSE(response.arrived) << address;
        EXPECT_TRUE(response.body.empty()) << address;
        EXPECT_TRUE(response.cookies.empty()) << address;
        EXPECT_TRUE(response.setCookies.empty()) << address;
        EXPECT_TRUE(response.headerBlock.empty()) << address;
        EXPECT_EQ(response.refusal, PageRefusal::none) << address;
    }
}

// The environment's proxy variables make no difference: with no proxy the
// request goes straight past http_proxy and ALL_PROXY, and with one it goes
// through it past NO_PROXY=*. The proxy's user and password arrive as their
// UTF-8 bytes in every form they may be written in.
TEST_F(PageFetchTest, ProxyOnlyWhenSuppliedWhateverTheEnvironmentSays) {
    FakeSite environmentProxy; // named by the environment only: it must see nothing
    FakeSite proxy;
    for (FakeSite* server : {&environmentProxy, &proxy})
        server->addHandler("*", ".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("via proxy", "text/plain");
        });
    site_.addRaw("/direct", "direct");
    {
        const test::ScopedEnvironment environment(test::proxyVariables(environmentProxy.root()));
        EXPECT_EQ(fetchBody(site_.address("/direct")), "direct");
        PageRequest none = getOf(site_.address("/direct"));
        none.proxy = Text();
        EXPECT_EQ(fetchPage(none).body, "direct");
    }

    const std::string hostPort = "@127.0.0.1:" + std::to_string(proxy.port());
    const Text written[] = {
        "http://" + utf8ToCp936("用户:密码") + hostPort, // as typed, in the program's code page
        "http://%E7%94%A8%E6%88%B7:%E5%AF%86%E7%A0%81" + hostPort,
        proxyWithPassword("http://" + utf8ToCp936("用户") + hostPort, utf8ToCp936("密码")), // the window's 代理密码
    };
    const test::ScopedEnvironment environment(test::proxyVariables(environmentProxy.root(), "*"));
    for (const Text& proxyText : written) {
        proxy.clearRequests();
        PageRequest ask = getOf("http://zarvo.invalid/sort/c1/1.html");
        ask.proxy = proxyText;
        EXPECT_EQ(fetchPage(ask).body, "via proxy") << proxyText;
        const RecordedRequest request = onlyRequest(proxy);
        EXPECT_EQ(request.target, "http://zarvo.invalid/sort/c1/1.html");
        EXPECT_EQ(request.header("Host"), "zarvo.invalid");
        EXPECT_EQ(request.header("Proxy-Authorization"), "Basic 55So5oi3OuWvhueggQ==") // "用户:密码" in UTF-8
            << proxyText;
    }
    // A text that names no proxy fails the request rather than going around it.
    PageRequest malformed = getOf(site_.address("/direct"));
    malformed.proxy = "http://a@b:pw" + hostPort;
    EXPECT_TRUE(fetchPage(malformed).body.empty());
    EXPECT_TRUE(environmentProxy.requests().empty());
    EXPECT_EQ(site_.requests().size(), 2u) << "only the two requests without a proxy reached the site";
}

} // namespace
} // namespace zd
