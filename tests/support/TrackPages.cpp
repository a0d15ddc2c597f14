/*
 * Builds the fake site's track pages and media responses. trackPageHtml makes a GB2312 page whose
 * script adds a "media" link after a delay, but only under an iPad user agent. addTrackPage and
 * addHeldTrackPage register that page on a FakeSite; the held one stalls its first response until
 * a shared flag is set. addMedia streams a byte string through a content provider, optionally
 * throttled, and mediaBytes derives those bytes from a seed. addTrackWithMedia joins both under
 * one numeric id.
 */
#include "support/TrackPages.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace zd::test {

std::string trackPageHtml(const std::string& mediaAddress, int revealDelayMs) {
    // mediaAddress lands inside a single-quoted script string that holds a double-quoted
    // attribute, so it must contain neither quote character.
    return "<!DOCTYPE html>\r\n<html><head><meta charset=\"gb2312\"><title>play</title></head>\r\n<body>\r\n"
           "<div class='player'>loading</div>\r\n<script>\r\n"
           "if (navigator.userAgent.indexOf('iPad') >= 0) {\r\n"
           "  setTimeout(function () {\r\n"
           "    var media = document.createElement('div');\r\n"
           "    media.setAttribute('name', 'media');\r\n"
           "    media.innerHTML = '<a href=\"/iosp/p.htm?" +
           mediaAddress +
           "\">play</a>';\r\n"
           "    document.body.appendChild(media);\r\n"
           "  }, " +
           std::to_string(revealDelayMs) +
           ");\r\n"
           "}\r\n</script>\r\n</body></html>\r\n";
}

void addTrackPage(FakeSite& site, const std::string& id, const std::string& mediaAddress, int revealDelayMs) {
    site.addRaw("/play/" + id + ".html", trackPageHtml(mediaAddress, revealDelayMs), "text/html; charset=gb2312");
}

std::shared_ptr<std::atomic<bool>> addHeldTrackPage(FakeSite& site, const std::string& id,
                                                    const std::string& mediaAddress) {
    // Both counters are shared_ptrs, so every copy of the handler sees one opening count and one
    // release flag across requests. The caller sets release to let the first page finish.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto openings = std::make_shared<std::atomic<int>>(0);
    const std::string contentType = "text/html; charset=gb2312";
    const std::string page = trackPageHtml(mediaAddress, 200);
    // The page cut before its own script, and a script that says the browser runs it.
    const size_t cut = page.find("<script>");
    const std::string beginning = page.substr(0, cut) + "<script>fetch('/loading/" + id + "');</script>\r\n";
    const std::string rest = page.substr(cut);
    site.addHandler("*", "/play/" + id + "\\.html", [=](const httplib::Request&, httplib::Response& response) {
        // Only the first opening is held; a second request, for instance a reload, gets the whole
        // page at once.
        if (++*openings > 1) {
            response.set_content(page, contentType);
            return;
        }
        // With its length, so that the server sends each part as it comes (a chunked answer would be compressed).
        response.set_content_provider(beginning.size() + rest.size(), contentType,
                                      [=](size_t offset, size_t, httplib::DataSink& sink) {
                                          // The server calls the provider again with offset
                                          // advanced past what was written, so the first call
                                          // sends the beginning and the second one waits.
                                          if (offset == 0) {
                                              sink.write(beginning.data(), beginning.size());
                                              return true;
                                          }
                                          // Polls every 10 ms. After 6000 polls, about a minute,
                                          // the rest is sent even if release was never set.
                                          for (int waited = 0; !*release && waited < 60000; waited += 10)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          return sink.write(rest.data(), rest.size());
                                      });
    });
    return release;
}

void addTrackWithMedia(FakeSite& site, int id, size_t size, int64_t bytesPerSecond) {
    const std::string path = "/media/" + std::to_string(id) + ".mp4";
    addMedia(site, path, mediaBytes(size, static_cast<unsigned>(id)), bytesPerSecond);
    addTrackPage(site, std::to_string(id), site.address(path), 100);
}

void addMedia(FakeSite& site, const std::string& path, std::string bytes, int64_t bytesPerSecond) {
    // The bytes are moved into one shared string that the handler and each provider it creates
    // point to, however many requests arrive.
    auto content = std::make_shared<const std::string>(std::move(bytes));
    site.addHandler("GET", path, [content, bytesPerSecond](const httplib::Request&, httplib::Response& response) {
        // No status of its own: the server answers a range with 206 and its part, as a web server does
        // (a 200 would carry the part as if it were the whole media).
        response.set_content_provider(
            content->size(), "video/mp4",
            [content, bytesPerSecond](size_t offset, size_t length, httplib::DataSink& sink) {
                // A tenth of a second's worth per write when throttled.
                size_t piece = std::min<size_t>(length, 64 * 1024);
                // With bytesPerSecond 1,000,000, each call writes 100,000 bytes and then sleeps
                // 100 ms, about ten writes a second. With 5, the division gives 0, and max raises
                // it to one byte per write. Throttled pieces are not held to the 64 KiB cap.
                if (bytesPerSecond > 0) {
                    piece = std::min<size_t>(length, static_cast<size_t>(std::max<int64_t>(bytesPerSecond / 10, 1)));
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                // piece never exceeds length, so a write stays inside the range asked for. The
                // server keeps calling until the range is covered.
                return sink.write(content->data() + offset, piece);
            });
    });
}

std::string mediaBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps, so the same seed always yields the same bytes. The seed is
    // multiplied once, then each byte comes from a linear congruential step.
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Only the top eight bits are kept, because the low bits of such a step repeat over short
        // cycles.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace zd::test
