/*
 * Runs an httplib server on a loopback port in a background thread and sends every request,
 * whatever its verb, through one dispatch step. That step logs the request and then picks a
 * handler from the test's own route table. Routes and the log share one mutex, so a test may add
 * routes and read or wait on requests while the server thread answers. The static builders give
 * the category-page bytes in code page 936 for tests that need them without serving them.
 */
#include "support/FakeSite.h"

#include "text/Codec.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace zd::test {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The four-iterator std::equal compares lengths first, so names of different length never
    // match; under the default C locale only ASCII letters fold case.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Entries the server files among the headers that no client sent.
bool isServerNote(const std::string& name) {
    // Leaving these out keeps header() and headerCount() to lines a client actually wrote.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Filler written in UTF-8 here and served in code page 936, like the site.
std::string gbk(std::string_view utf8) {
    return zd::utf8ToCp936(utf8);
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& line) { return sameName(line.first, name); }));
}

FakeSite::FakeSite() {
    // Idle keep-alive connections must not hold up the shutdown for long.
    server_.set_keep_alive_timeout(1);
    // Every verb goes to dispatch through a catch-all pattern, so the table in routes_, not
    // httplib's routing, chooses the handler.
    const auto dispatcher = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server_.Get(".*", dispatcher);
    server_.Post(".*", dispatcher);
    server_.Put(".*", dispatcher);
    server_.Patch(".*", dispatcher);
    server_.Delete(".*", dispatcher);
    server_.Options(".*", dispatcher);

    // Binding here, before the thread starts, means port_ is known when the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the fake site cannot bind a loopback port");
    // listen_after_bind keeps serving until the destructor calls stop().
    thread_ = std::thread([this] { server_.listen_after_bind(); });

    // stop() only reaches a server that is already running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // After 30 seconds the constructor returns even if the server never reported running.
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSite::~FakeSite() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string FakeSite::root() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string FakeSite::address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string FakeSite::trackLine(const Track& track) {
    // The href is unquoted and the title quoted; the name is inserted verbatim twice, as title and
    // as anchor text.
    return "<li><span class='e'><A href=/play/" + track.id + ".html target=zarvo title=\"" + track.name + "\">" +
           track.name + "</A></span></li>";
}

std::string FakeSite::categoryPageHtml(const std::vector<Track>& tracks) {
    std::string page;
    const auto line = [&page](std::string_view text) {
        page.append(text);
        page.append("\r\n");
    };
    line("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
    line("<html xmlns=\"http://www.w3.org/1999/xhtml\">");
    line("<head>");
    line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />");
    line(gbk("<title>慢摇舞曲 - 苇歌音乐网</title>"));
    line("<link href=\"/css/style.css\" rel=\"stylesheet\" type=\"text/css\" />");
    line("</head>");
    line("<body>");
    line(gbk("<div class='top'><a href=/ target=_self>首页</a> | <a href=/sort/c1/1.html>慢摇舞曲</a> | "
             "<a href=/sort/c2/1.html>串烧舞曲</a></div>"));
    // Anchors of other kinds, which a track search must pass over.
    line(gbk("<div class='ad'><span class='e'><a href=/about.html>关于我们</a></span></div>"));
    line(gbk("<div class='hot'><A href=/play/0.html target=_blank title=\"热门\">热门</A></div>"));
    line("<div class='list'>");
    line("<ul>");
    line(gbk("<li class='t'><span class='e'>歌曲名称</span><span class='d'>人气</span></li>"));
    // Each track is followed by a popularity line of rank times 37, so three tracks show 37, 74
    // and 111.
    int rank = 0;
    for (const Track& track : tracks) {
        line(trackLine(track));
        line("<li class='x'><span class='d'>" + std::to_string(++rank * 37) + "</span></li>");
    }
    line("</ul>");
    line("</div>");
    line(gbk("<div class='page'><a href=/sort/c1/1.html>首页</a> <a href=/sort/c1/2.html>下一页</a></div>"));
    line("</body>");
    line("</html>");
    return page;
}

void FakeSite::addCategoryPage(const std::string& path, const std::vector<Track>& tracks) {
    addRaw(path, categoryPageHtml(tracks), "text/html; charset=gb2312");
}

void FakeSite::addRaw(const std::string& path, std::string body, std::string contentType, int status,
                      HeaderLines extraHeaders) {
    // Method "*" and an exact comparison against the path without query, so a route for /a also
    // serves /a?x=1.
    addRoute(
        "*", [path](const std::string& requested) { return requested == path; },
        [body = std::move(body), contentType = std::move(contentType), status,
         extraHeaders = std::move(extraHeaders)](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            for (const auto& [name, value] : extraHeaders)
                response.set_header(name, value);
            response.set_content(body, contentType);
        });
}

void FakeSite::addRedirect(const std::string& path, const std::string& location, int status, std::string body) {
    addRaw(path, std::move(body), "text/html", status, {{"Location", location}});
}

void FakeSite::addHandler(const std::string& method, const std::string& pathPattern, Handler handler) {
    // The regex is compiled once when the route is added, and regex_match needs the whole path to
    // match, so "/api" does not serve "/api/x".
    addRoute(
        method,
        [pattern = std::regex(pathPattern)](const std::string& path) { return std::regex_match(path, pattern); },
        std::move(handler));
}

void FakeSite::addRoute(std::string method, std::function<bool(const std::string&)> matches, Handler handler) {
    const std::lock_guard lock(mutex_);
    routes_.push_back({std::move(method), std::move(matches), std::move(handler)});
}

void FakeSite::dispatch(const httplib::Request& request, httplib::Response& response) {
    // The log keeps the target with its query, while routes are matched against request.path
    // without it.
    RecordedRequest recorded{request.method, request.target, {}, request.body, request.remote_addr};
    for (const auto& [name, value] : request.headers) {
        if (!isServerNote(name))
            recorded.headers.emplace_back(name, value);
    }

    // The handler is copied out under the lock and run after it is released, so a handler may call
    // requests() or add routes without deadlocking.
    Handler handler;
    {
        const std::lock_guard lock(mutex_);
        // Logged before any handler runs, so a test waiting for this request sees it even if the
        // handler then blocks.
        requests_.push_back(std::move(recorded));
        // Newest first, so a later route replaces an earlier one.
        for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
            if ((route->method == "*" || route->method == request.method) && route->matches(request.path)) {
                handler = route->handler;
                break;
            }
        }
    }
    requestRecorded_.notify_all();

    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("not found", "text/plain");
    }
}

std::vector<RecordedRequest> FakeSite::requests() const {
    const std::lock_guard lock(mutex_);
    // A copy taken under the lock, so the caller can iterate while new requests keep arriving.
    return requests_;
}

std::vector<RecordedRequest> FakeSite::requestsTo(const std::string& target) const {
    const std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(matching),
                 [&](const RecordedRequest& request) { return request.target == target; });
    return matching;
}

void FakeSite::clearRequests() {
    const std::lock_guard lock(mutex_);
    // waitForRequests counts from zero again after this.
    requests_.clear();
}

bool FakeSite::waitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting and on each wakeup, so a count already reached
    // returns true at once.
    return requestRecorded_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

} // namespace zd::test
