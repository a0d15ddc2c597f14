// Times the track-list extraction over generated category pages: decoding the
// page from code page 936, running the expression, and reading the link and
// the name of every match back as code-page-936 texts.
//
//   bench_regex                      generate 1 MB and 10 MB pages and time them
//   bench_regex --write-pages DIR    write page_1mb.html and page_10mb.html
//   bench_regex --page FILE [--runs N]
//                                    time one page file; prints median_ms=...

#include "regex/RegexMatcher.h"
#include "text/Codec.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iconv.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

const zd::Text kExtraction = "e'><A href=(.*?) target=zarvo title=\".*?(.{1,60}?)\">";

struct PageSpec {
    const char* fileName;
    size_t bytes;
    int anchors;
};

const PageSpec kPages[] = {
    {"page_1mb.html", 1'000'000, 5'000},
    {"page_10mb.html", 10'000'000, 50'000},
};

// A fixed pseudo-random sequence keeps the pages identical from run to run.
class Sequence {
public:
    uint32_t next(uint32_t bound) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33) % bound;
    }

private:
    uint64_t state_ = 42;
};

// A page in the site's layout: CRLF line ends, filler markup between the track
// entries, some entries in small letters and some titles beyond 60 characters.
zd::Text makePage(const PageSpec& spec) {
    const std::vector<zd::Text> hanzi = [] {
        const char* chars = "苇歌音乐网舞曲劲爆慢摇串烧中文英文车载夜店电音混音重低音酒吧现场版女声男声经典热播";
        std::vector<zd::Text> out;
        const zd::Text gbk = zd::utf8ToCp936(chars);
        for (size_t i = 0; i + 1 < gbk.size(); i += 2)
            out.push_back(gbk.substr(i, 2));
        return out;
    }();
    Sequence random;
    const auto chineseName = [&](int characters) {
        zd::Text name;
        for (int i = 0; i < characters; ++i)
            name += hanzi[random.next(static_cast<uint32_t>(hanzi.size()))];
        return name;
    };

    zd::Text page = "<!DOCTYPE html>\r\n<html>\r\n<head><meta charset=\"gb2312\"><title>" + chineseName(6) +
                    "</title></head>\r\n<body>\r\n<div class='list'>\r\n<ul>\r\n";
    const size_t footerBytes = 40;
    for (int i = 0; i < spec.anchors; ++i) {
        zd::Text name;
        if (i % 25 == 3)
            name = chineseName(75);
        else
            name = "DJ" + chineseName(3 + static_cast<int>(random.next(8))) + " " + std::to_string(i);
        const zd::Text link = "/play/" + std::to_string(100000 + i) + ".html";
        if (i % 7 == 5)
            page += "<li><span class='x'>" + std::to_string(i + 1) + "</span><span class='e'><a HREF=" + link +
                    " TARGET=zarvo Title=\"" + name + "\">" + name + "</a></span></li>\r\n";
        else
            page += "<li><span class='x'>" + std::to_string(i + 1) + "</span><span class='e'><A href=" + link +
                    " target=zarvo title=\"" + name + "\">" + name + "</A></span></li>\r\n";
        // Spread the filler evenly so the page reaches its size.
        const size_t wanted = (spec.bytes - footerBytes) * static_cast<size_t>(i + 1) / spec.anchors;
        while (page.size() + 2 < wanted) {
            // Mostly ASCII markup, as on the site; now and then a Chinese caption.
            zd::Text filler = random.next(4) == 0
                                  ? "<div class=\"tip\"><span>" + chineseName(6) + "</span></div>"
                                  : "<div class=\"ad\" style=\"display:none\"><a href=\"/sort/c" +
                                        std::to_string(random.next(40)) + "/1.html\" rel=\"nofollow\">more</a></div>";
            if (filler.size() > wanted - page.size() - 2)
                filler = zd::Text(wanted - page.size() - 2, ' '); // never cut a character in two
            page += filler + "\r\n";
        }
    }
    page += "</ul>\r\n</div>\r\n</body>\r\n</html>\r\n";
    return page;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The whole extraction as the track list needs it.
size_t extract(const zd::Text& page) {
    zd::RegexMatcher matcher;
    matcher.execute(kExtraction, page);
    std::vector<zd::Text> links;
    std::vector<zd::Text> names;
    const int32_t count = matcher.matchCount();
    links.reserve(count);
    names.reserve(count);
    for (int32_t i = 1; i <= count; ++i) {
        names.push_back(matcher.subMatchText(i, 2));
        links.push_back(matcher.subMatchText(i, 1));
    }
    return names.size();
}

double timeExtraction(const zd::Text& page, int runs, size_t& matches) {
    std::vector<double> times;
    extract(page); // warm-up: builds the code page tables
    for (int i = 0; i < runs; ++i)
        times.push_back(milliseconds([&] { matches = extract(page); }));
    return median(times);
}

// For comparison only: the same decode through glibc iconv.
void iconvDecode(const zd::Text& page) {
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    std::u16string out(page.size(), u'\0');
    char* in = const_cast<char*>(page.data());
    size_t inLeft = page.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * 2;
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
}

int writePages(const char* folder) {
    for (const PageSpec& spec : kPages) {
        const std::string path = std::string(folder) + "/" + spec.fileName;
        std::ofstream out(path, std::ios::binary);
        const zd::Text page = makePage(spec);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %zu bytes\n", path.c_str(), page.size());
    }
    return 0;
}

int timePageFile(const char* path, int runs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const zd::Text page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t matches = 0;
    const double ms = timeExtraction(page, runs, matches);
    std::printf("median_ms=%.3f matches=%zu\n", ms, matches);
    return 0;
}

int timeGeneratedPages(int runs) {
    for (const PageSpec& spec : kPages) {
        const zd::Text page = makePage(spec);
        zd::RegexMatcher matcher;
        std::vector<double> decode, viaIconv, execute, groups;
        size_t matches = 0;
        const double whole = timeExtraction(page, runs, matches);
        // Each step in a run of its own: interleaved, their differently sized
        // buffers would make every allocation a fresh mapping.
        for (int i = 0; i < runs; ++i)
            decode.push_back(milliseconds([&] { zd::cp936ToUtf16(page); }));
        for (int i = 0; i < runs; ++i)
            viaIconv.push_back(milliseconds([&] { iconvDecode(page); }));
        for (int i = 0; i < runs; ++i)
            execute.push_back(milliseconds([&] { matcher.execute(kExtraction, page); }));
        for (int i = 0; i < runs; ++i) {
            groups.push_back(milliseconds([&] {
                std::vector<zd::Text> texts;
                texts.reserve(2 * matcher.matchCount());
                for (int32_t m = 1; m <= matcher.matchCount(); ++m) {
                    texts.push_back(matcher.subMatchText(m, 2));
                    texts.push_back(matcher.subMatchText(m, 1));
                }
            }));
        }
        std::printf("%-15s %9zu bytes %6zu matches  whole %7.2f ms | decode %6.2f ms (iconv %6.2f) | execute "
                    "(with decode) %7.2f ms | read groups %6.2f ms   [median of %d]\n",
                    spec.fileName, page.size(), matches, whole, median(decode), median(viaIconv), median(execute),
                    median(groups), runs);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* pagesFolder = nullptr;
    const char* pageFile = nullptr;
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-pages") == 0 && i + 1 < argc) {
            pagesFolder = argv[++i];
        } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            pageFile = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--write-pages DIR | --page FILE] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    if (pagesFolder)
        return writePages(pagesFolder);
    if (pageFile)
        return timePageFile(pageFile, runs);
    return timeGeneratedPages(runs);
}
