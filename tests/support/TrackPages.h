#pragma once
// Track pages and media for the fake site. A track page fills its media
// element by script a little after it has loaded, and only for a tablet's
// browser, as the real site does; the media is served with its length, at
// full speed or throttled so that a run can be watched.

#include "support/FakeSite.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zd::test {

// The page of one track: for a browser that identifies as an iPad, an
// element named "media" appears after revealDelayMs holding a link of
// "/iosp/p.htm?" + mediaAddress; other browsers get a page without it.
std::string trackPageHtml(const std::string& mediaAddress, int revealDelayMs);

// Serves trackPageHtml at /play/<id>.html.
void addTrackPage(FakeSite& site, const std::string& id, const std::string& mediaAddress, int revealDelayMs = 200);

// Serves trackPageHtml at /play/<id>.html, its first opening in two parts:
// a beginning whose script asks for /loading/<id> as soon as the browser runs
// it, and the rest once the flag answered is set (or a minute has passed).
// Later openings are served whole at once.
std::shared_ptr<std::atomic<bool>> addHeldTrackPage(FakeSite& site, const std::string& id,
                                                    const std::string& mediaAddress);

// Serves bytes at path with Content-Length, and a range as 206 with its part;
// bytesPerSecond > 0 throttles it.
void addMedia(FakeSite& site, const std::string& path, std::string bytes, int64_t bytesPerSecond = 0);

// Track id whole: its media at /media/<id>.mp4 (mediaBytes(size, id)) and its
// page at /play/<id>.html, whose link shows after a tenth of a second.
void addTrackWithMedia(FakeSite& site, int id, size_t size, int64_t bytesPerSecond = 0);

// Reproducible media content of the given size.
std::string mediaBytes(size_t size, unsigned seed = 1);

} // namespace zd::test
