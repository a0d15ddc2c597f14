#include "tags/Mp4Rewrite.h"

#include "tags/CheckedFileStream.h"

#include <mp4file.h>
#include <mp4tag.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>

namespace zd {

namespace {

std::string lowerEnding(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    std::string ending = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

// The boxes the walk looks inside, and the tables whose stated count it checks: the
// table's header after the box's (version and flags, then fields before the count),
// and the bytes of one entry.
struct Table {
    const char* type;
    uint64_t fieldsBeforeCount;
    uint64_t entryBytes;
};
constexpr const char* containers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "udta", "mvex"};
constexpr Table tables[] = {{"stco", 4, 4}, {"co64", 4, 8}, {"stsc", 4, 12}, {"stts", 4, 8},
                            {"ctts", 4, 8}, {"stss", 4, 4}, {"stsz", 8, 4}};
constexpr int deepest = 16;
constexpr int mostBoxes = 100000;

class BoxWalk {
public:
    explicit BoxWalk(const std::string& path) : in_(path, std::ios::binary) {}

    bool sound() {
        in_.seekg(0, std::ios::end);
        const std::streamoff size = in_.tellg();
        return in_ && size > 0 && span(0, static_cast<uint64_t>(size), 0) && sawMovie_;
    }
    // The file keeps metadata in a "keys" table (QuickTime's form, which ffmpeg
    // writes with use_metadata_tags): TagLib neither reads nor keeps it, so a
    // rewrite would lose those tags (another program's key among them).
    bool keyedMetadata() const { return keyedMetadata_; }

private:
    bool read(uint64_t at, unsigned char* out, size_t length) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
        return static_cast<size_t>(in_.gcount()) == length;
    }
    static uint64_t bigEndian(const unsigned char* bytes, int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes[i];
        return value;
    }

    // The boxes from begin to end, each within it, those inside checked in turn.
    bool span(uint64_t begin, uint64_t end, int depth) {
        if (depth > deepest)
            return false;
        for (uint64_t at = begin; at < end;) {
            if (++boxes_ > mostBoxes || end - at < 8)
                return false;
            unsigned char header[16];
            if (!read(at, header, 8))
                return false;
            uint64_t size = bigEndian(header, 4);
            uint64_t headerBytes = 8;
            if (size == 1) {
                if (end - at < 16 || !read(at + 8, header + 8, 8))
                    return false;
                size = bigEndian(header + 8, 8);
                headerBytes = 16;
            } else if (size == 0) {
                size = end - at; // to the end of what holds it
            }
            if (size < headerBytes || size > end - at)
                return false;
            const std::string type(reinterpret_cast<const char*>(header + 4), 4);
            if (depth == 0 && type == "moov")
                sawMovie_ = true;
            if (!box(type, at + headerBytes, at + size, depth))
                return false;
            at += size;
        }
        return true;
    }

    // Whether a box of the meta box whose body is here is a "keys" table: the
    // children start at the body (QuickTime) or after its version and flags (ISO).
    bool holdsKeys(uint64_t body, uint64_t end) {
        for (const uint64_t first : {body, body + 4}) {
            uint64_t at = first;
            for (int child = 0; child < 64 && at + 8 <= end; ++child) {
                unsigned char header[8];
                if (!read(at, header, 8))
                    break;
                const uint64_t size = bigEndian(header, 4);
                if (std::string(reinterpret_cast<const char*>(header + 4), 4) == "keys")
                    return true;
                if (size < 8 || size > end - at)
                    break;
                at += size;
            }
        }
        return false;
    }

    bool box(const std::string& type, uint64_t body, uint64_t end, int depth) {
        if (type == "meta" && holdsKeys(body, end))
            keyedMetadata_ = true;
        for (const char* container : containers)
            if (type == container)
                return span(body, end, depth + 1);
        for (const Table& table : tables) {
            if (type != table.type)
                continue;
            unsigned char fields[12];
            const uint64_t countAt = body + table.fieldsBeforeCount;
            if (countAt + 4 > end || !read(body, fields, table.fieldsBeforeCount + 4))
                return false;
            const uint64_t count = bigEndian(fields + table.fieldsBeforeCount, 4);
            // A sample-size table with one size for every sample lists none.
            const bool listsNone = type == "stsz" && bigEndian(fields + 4, 4) != 0;
            return listsNone || count <= (end - countAt - 4) / table.entryBytes;
        }
        return true;
    }

    std::ifstream in_;
    int boxes_ = 0;
    bool sawMovie_ = false;
    bool keyedMetadata_ = false;
};

// What must read as before once the tags are rewritten.
struct Audio {
    int milliseconds = 0;
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const Audio&) const = default;
};

Audio audioOf(const TagLib::MP4::File& file) {
    const TagLib::AudioProperties* audio = file.audioProperties();
    return {audio->lengthInMilliseconds(), audio->sampleRate(), audio->channels()};
}

bool readable(const TagLib::MP4::File& file, const CheckedFileStream& stream) {
    return file.isValid() && file.tag() && file.audioProperties() && !stream.failed();
}

} // namespace

TagWriting rewriteMp4Tags(const std::string& path, const std::string& fileName, const Mp4TagEdit& edit,
                          const Mp4TagCheck& readsBack) {
    const std::string ending = lowerEnding(fileName);
    if (ending != "mp4" && ending != "m4a")
        return TagWriting::notThatContainer;
    // Reading the audio properties too walks the sample tables: a file whose boxes
    // only look like MPEG-4 at the top is found out before anything is written.
    if (BoxWalk walk(path); !walk.sound() || walk.keyedMetadata())
        return TagWriting::notThatContainer;
    Audio before;
    {
        CheckedFileStream stream(path);
        TagLib::MP4::File file(&stream, true, TagLib::AudioProperties::Average);
        if (!readable(file, stream))
            return TagWriting::notThatContainer;
        before = audioOf(file);
        edit(*file.tag());
        const bool saved = file.save();
        if ((!saved || stream.failed()) && stream.wrote())
            return TagWriting::damaged;
        if (!saved || stream.failed())
            return TagWriting::failed;
    }
    if (!BoxWalk(path).sound())
        return TagWriting::damaged;
    CheckedFileStream stream(path, true);
    const TagLib::MP4::File again(&stream, true, TagLib::AudioProperties::Average);
    const bool readsAsBefore = readable(again, stream) && audioOf(again) == before && readsBack(*again.tag());
    return readsAsBefore ? TagWriting::written : TagWriting::damaged;
}

} // namespace zd
