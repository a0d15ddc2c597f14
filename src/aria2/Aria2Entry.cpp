#include "aria2/Aria2Entry.h"

#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "text/PercentEncoding.h"
#include "text/ProxyAddress.h"

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

Aria2Entry aria2EntryOf(const DownloadJob& job, int64_t maxBytesPerSecond) {
    Aria2Entry entry;
    // The address stays the bytes it was read as; aria2 gets them as the download would send them.
    entry.address = percentEncodeUnsafeBytes(job.mediaUrl);
    entry.out = cp936ToUtf8(fileNameOf(job));
    entry.dir = job.folder.string();
    if (entry.dir.empty() || entry.dir.back() != '/')
        entry.dir += '/';
    entry.referer = cp936ToUtf8(job.referer);
    entry.userAgent = cp936ToUtf8(tabletUserAgent.substr(1));
    // aria2 takes the credentials apart from the address, decoded.
    if (const std::optional<ProxyAddress> proxy = parseProxyAddress(job.proxy); proxy && aria2TakesProxy(job.proxy)) {
        entry.proxy = cp936ToUtf8(proxyWithoutCredentials(*proxy));
        entry.proxyUser = cp936ToUtf8(proxy->user);
        entry.proxyPassword = cp936ToUtf8(proxy->password);
    }
    entry.maxBytesPerSecond = std::max<int64_t>(maxBytesPerSecond, 0);
    return entry;
}

std::vector<Aria2Option> aria2Options(const Aria2Entry& entry) {
    std::vector<Aria2Option> options{{"out", entry.out},
                                     {"dir", entry.dir},
                                     {"header", "Referer: " + entry.referer},
                                     {"header", "User-Agent: " + entry.userAgent},
                                     {"follow-torrent", "false"},
                                     {"follow-metalink", "false"},
                                     {"auto-file-renaming", "false"},
                                     {"allow-overwrite", "false"}};
    if (!entry.proxy.empty()) {
        options.emplace_back("all-proxy", entry.proxy);
        if (!entry.proxyUser.empty()) {
            options.emplace_back("all-proxy-user", entry.proxyUser);
            options.emplace_back("all-proxy-passwd", entry.proxyPassword);
        }
        // A daemon's own http-proxy, https-proxy or no-proxy would come before
        // all-proxy: emptied for this download, they leave the run's proxy.
        for (const char* name : {"http-proxy", "https-proxy", "no-proxy"})
            options.emplace_back(name, "");
    }
    if (entry.maxBytesPerSecond > 0)
        options.emplace_back("max-download-limit", std::to_string(entry.maxBytesPerSecond));
    return options;
}

bool aria2TakesProxy(const Text& proxy) {
    if (proxy.empty())
        return true;
    const std::optional<ProxyAddress> parsed = parseProxyAddress(proxy);
    return parsed && parsed->scheme == "http";
}

std::string aria2OddEntryInFolder(const Aria2Entry& entry) {
    // Looked at relative to the folder, without following what is there. A
    // link planted after this look is beyond it: aria2 opens the name itself.
    const int folder = ::open(entry.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {};
    std::string odd;
    for (const std::string& name : {entry.out, entry.out + ".aria2"}) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
            odd = name;
            break;
        }
    }
    ::close(folder);
    return odd;
}

std::string aria2InputEntry(const Aria2Entry& entry) {
    std::string lines = entry.address + "\n";
    for (auto [name, value] : aria2Options(entry)) {
        // A value must not carry a line end into the next option.
        for (char& c : value)
            if (c == '\r' || c == '\n')
                c = ' ';
        lines += "  " + name + "=" + value + "\n";
    }
    return lines;
}

} // namespace zd
