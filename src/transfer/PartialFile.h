#pragma once
// The file a response body streams into: "<name>.part" beside the final name, so
// that an earlier file of that name stays whole until a complete body replaces it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/Text.h"

namespace zd {

class PartialFile {
public:
    PartialFile() = default;
    ~PartialFile(); // removes a partial file that was never finished
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates or empties folder + fileName + ".part"; folder (ending in "/") and
    // fileName are code-page-936 texts.
    bool create(const Text& folder, const Text& fileName);
    // Opens an existing folder + fileName + ".part" to write on after its end;
    // fails unless it holds exactly expectedSize bytes.
    bool openToAppend(const Text& folder, const Text& fileName, int64_t expectedSize);
    // A file that is not kept stays as ".part" (when it has any bytes) for a
    // later request to continue, instead of being removed.
    void setKeepPartOnFailure(bool keep) { keepPart_ = keep; }
    // All of the bytes or failure; a failed write leaves the file to finish(false).
    bool write(const char* data, size_t length);
    // Closes the file, then renames it to the final name when keep, replacing a file of
    // that name; otherwise, or when closing or renaming fails, removes it (or leaves
    // it, see setKeepPartOnFailure). True when the final name now holds the body.
    bool finish(bool keep);
    // Why the last create, write or finish failed, for logs.
    const Text& error() const { return error_; }

private:
    void discard();
    bool openPath(const Text& folder, const Text& fileName, int flags);
    void removeUnlessKept();

    int fd_ = -1;
    std::string target_;  // UTF-8 path of the final name
    std::string partial_; // UTF-8 path of the ".part" file
    Text error_;
    bool keepPart_ = false;
};

} // namespace zd
