#pragma once
// A loopback web site for tests: an HTTP server on 127.0.0.1 and a free
// port, running on its own thread for the life of the object, that serves
// pages in the site's layout and records every request it receives.
//
// Routes answer any method unless added with one. A later route for the
// same path replaces an earlier one; a path nobody added answers 404.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zd::test {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    // Names as sent. The server keeps them ordered by name (letter case
    // aside); lines of the same name stay in the order they came.
    HeaderLines headers;
    std::string body;
    std::string peer; // the address the request came from ("127.0.0.1")

    // The first value of a header, the name compared without letter case;
    // empty when there is none.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

struct Track {
    std::string id;   // the page is /play/<id>.html
    std::string name; // code-page-936 bytes
};

class FakeSite {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeSite();
    ~FakeSite();
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string root() const;
    // The root without its final "/" followed by path (which starts with "/").
    std::string address(const std::string& path) const;

    // A category page listing the tracks, served at path (e.g. "/sort/c1/1.html").
    void addCategoryPage(const std::string& path, const std::vector<Track>& tracks);
    // The bytes of such a page: code page 936, CR LF line ends, one track
    // anchor per line among menus, anchors of other kinds and filler.
    static std::string categoryPageHtml(const std::vector<Track>& tracks);
    // The line that lists one track on a category page, without its line end.
    static std::string trackLine(const Track& track);

    void addRaw(const std::string& path, std::string body, std::string contentType = "text/html", int status = 200,
                HeaderLines extraHeaders = {});
    void addRedirect(const std::string& path, const std::string& location, int status = 302, std::string body = {});
    // A handler for the paths that fully match pathPattern (ECMAScript regex
    // over the path without query); method "*" answers any method.
    void addHandler(const std::string& method, const std::string& pathPattern, Handler handler);

    std::vector<RecordedRequest> requests() const;
    // The requests whose target (path and query) is exactly target.
    std::vector<RecordedRequest> requestsTo(const std::string& target) const;
    void clearRequests();
    // Waits until at least count requests have been recorded since the last
    // clear; false when the bound passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

private:
    struct Route {
        std::string method;
        std::function<bool(const std::string& path)> matches;
        Handler handler;
    };

    void addRoute(std::string method, std::function<bool(const std::string&)> matches, Handler handler);
    void dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable requestRecorded_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
};

} // namespace zd::test
