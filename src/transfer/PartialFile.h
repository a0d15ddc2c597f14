#pragma once
// The file a response body streams into: "<name>.part" beside the final name, so
// that an earlier file of that name stays whole until a complete body replaces it.
//
// The save folder may be shared, so everything in it is reached relative to the
// folder opened once, and never through a link: a "<name>.part" that is a link,
// a fifo, a hard link to another file or anything else but a regular file is
// removed, not written through (nor continued), and
// the rename into place replaces whatever stands at the final name itself.
//
// A second copy of the program may work on the same folder, so a writer holds an
// exclusive lock (flock) on its ".part" from before its first byte until the file
// has its final name or is gone; nothing here empties, removes or renames a
// ".part" that another writer holds. A writer that finds its file is no longer the
// one at the name (another copy renamed or replaced it meanwhile) fails instead of
// finishing someone else's file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "text/Text.h"

namespace zd {

// The n-th name (from 2) a complete file takes when the ones before are taken.
using AlternativeName = std::function<Text(int32_t n)>;

// A last step on a complete partial file, given the descriptor of the open, locked file
// (see PartialFile::finish). False: the step left the file unfit to take its name.
using FinishingStep = std::function<bool(int fd)>;

class PartialFile {
public:
    // What a step on an existing "<name>.part" came to.
    enum class Step { done, heldElsewhere, failed };

    PartialFile() = default;
    ~PartialFile(); // removes a partial file that was never finished
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates or empties fileName + ".part" in folder. folder is the file system's
    // name of it, as it is; fileName is a code-page-936 text from the site, made
    // UTF-8 here, and names no folder ("/" in it fails).
    bool create(const std::filesystem::path& folder, const Text& fileName);
    // Opens an existing folder + fileName + ".part" to write on after its end;
    // fails unless it is a regular file holding exactly expectedSize bytes.
    bool openToAppend(const std::filesystem::path& folder, const Text& fileName, int64_t expectedSize);
    // True when the last create, openToAppend or finish failed because another writer
    // holds the ".part", or replaced, removed or changed it since this one looked.
    bool heldElsewhere() const { return heldElsewhere_; }
    // True when the last create found "<fileName>.part" as something other than a
    // regular file and removed it, so that the body starts from zero.
    bool replacedOddPart() const { return replacedOddPart_; }
    // A file that is not kept stays as ".part" (when it has any bytes) for a
    // later request to continue, instead of being removed.
    void setKeepPartOnFailure(bool keep) { keepPart_ = keep; }
    // The rename into place never replaces what stands at the final name: the
    // file takes the first free one of its name and names(2), names(3)… instead.
    // Unset, the rename replaces a file of that name.
    void setAlternativeNames(AlternativeName names) { alternatives_ = std::move(names); }
    // The name the file took by its last finish (code page 936); empty when it took none.
    const Text& finalName() const { return finalName_; }
    // Keeps origin (what the file holds the start of) with the open file, as an extended
    // attribute, for a later run to tell whether to continue it; false where the file
    // system keeps none, which only means that a later run starts the file anew.
    bool setOrigin(const std::string& origin);
    // All of the bytes or failure; a failed write leaves the file to finish(false).
    bool write(const char* data, size_t length);
    // Closes the file, then renames it to the final name when keep, replacing a file of
    // that name; otherwise, or when closing or renaming fails, removes it (or leaves
    // it, see setKeepPartOnFailure). True when the final name now holds the body.
    // beforeRename, when given, sees the complete file just before its rename, while the
    // lock still keeps other writers off it; what it changes in the file goes with it.
    // When it answers false the file is removed, whatever setKeepPartOnFailure says: its
    // bytes are no longer the body's, for this or a later request to continue.
    bool finish(bool keep, const FinishingStep& beforeRename = {});
    // Why the last create, write or finish failed, for logs.
    const Text& error() const { return error_; }
    // The errno of the write or close that failed last; 0 when none did.
    int systemError() const { return systemError_; }

    // The origin kept with a regular folder + fileName + ".part" (looked at without
    // following a link); empty when there is none or no such file.
    static std::string originOf(const std::filesystem::path& folder, const Text& fileName);
    // Renames a regular folder + fileName + ".part" to fileName, relative to the folder
    // and following no link, unless another writer holds it (the reason in *error when given).
    static Step promote(const std::filesystem::path& folder, const Text& fileName, Text* error = nullptr,
                        const FinishingStep& beforeRename = {}, const AlternativeName& alternatives = {},
                        Text* finalName = nullptr);
    // Removes folder + fileName + ".part" (a link there itself, never what it points at)
    // unless another writer holds it; done when nothing is left at that name.
    static Step remove(const std::filesystem::path& folder, const Text& fileName);

private:
    enum class Mode { create, existing };
    // missing: an existing file was asked for and none is there (any more).
    enum class Opening { opened, missing, failed };
    void discard();
    Opening openPath(const std::filesystem::path& folder, const Text& fileName, Mode mode);
    bool lockOpenedFile();
    // Empties the opened, locked file; false with errno set.
    bool emptyUnderLock();
    bool isStillAtItsName() const;
    void closeFolder();
    void removeUnlessKept();
    // Renames the partial file to its name or the first free alternative; false with errno set.
    bool renameWithoutReplacing();

    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;    // UTF-8 final name inside the folder
    std::string partial_; // UTF-8 name of the ".part" file inside the folder
    Text fileName_;       // the final name as given (code page 936)
    Text finalName_;
    AlternativeName alternatives_;
    Text error_;
    int systemError_ = 0;
    bool keepPart_ = false;
    bool replacedOddPart_ = false;
    bool heldElsewhere_ = false;
};

} // namespace zd
