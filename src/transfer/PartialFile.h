#pragma once
// The file a response body streams into: "<name>.part" beside the final name, so
// that an earlier file of that name stays whole until a complete body replaces it.
//
// The save folder may be shared, so everything in it is reached relative to the
// folder opened once, and never through a link: a "<name>.part" that is a link,
// a fifo or anything else but a regular file is removed, not written through, and
// the rename into place replaces whatever stands at the final name itself.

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
    // fileName are code-page-936 texts, and fileName names no folder ("/" in it fails).
    bool create(const Text& folder, const Text& fileName);
    // Opens an existing folder + fileName + ".part" to write on after its end;
    // fails unless it is a regular file holding exactly expectedSize bytes.
    bool openToAppend(const Text& folder, const Text& fileName, int64_t expectedSize);
    // True when the last create found "<fileName>.part" as something other than a
    // regular file and removed it, so that the body starts from zero.
    bool replacedOddPart() const { return replacedOddPart_; }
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
    // The errno of the write or close that failed last; 0 when none did.
    int systemError() const { return systemError_; }

    // Renames a regular folder + fileName + ".part" to fileName, relative to the folder
    // and following no link; false (with the reason in *error when given) otherwise.
    static bool promote(const Text& folder, const Text& fileName, Text* error = nullptr);

private:
    void discard();
    bool openPath(const Text& folder, const Text& fileName, int flags);
    void closeFolder();
    void removeUnlessKept();

    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;    // UTF-8 final name inside the folder
    std::string partial_; // UTF-8 name of the ".part" file inside the folder
    Text error_;
    int systemError_ = 0;
    bool keepPart_ = false;
    bool replacedOddPart_ = false;
};

} // namespace zd
