#pragma once
// What listening to a track found (tempo, key, ReplayGain), written into its
// complete file in the save folder with no moment at which the file is
// half-written: the tags go into a copy beside it, which replaces the file in
// one rename only once it is checked, stamped with the media it holds and on
// the disk, and only when the file is still the one that was analysed. Until
// then the file keeps every byte; a run killed meanwhile leaves at most a
// hidden temporary copy, named so that a later run knows it and removes it.

#include "tags/AnalysisTags.h"
#include "text/Text.h"

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace zd {

enum class AnalysisTagging {
    written,
    notThatContainer, // the file is no MPEG-4 the tags can be written into
    failed,           // the copy could not be made, tagged, checked or put in place
    unmarkable,       // the folder keeps no extended attributes: the tagged file could not be told complete
    fileChanged,      // the file is not the one analysed any more (or another copy of the program is tagging it)
};

struct AnalysisTagResult {
    AnalysisTagging outcome = AnalysisTagging::failed;
    bool keyKept = false; // written, but the file keeps the other key some program wrote
};

// What the user is told, UTF-8; in every case but written the file is as it was.
inline constexpr const char* analysisUntaggableNote = "文件不是可写入标签的 MP4，已按原样保存，未写入节拍调性";
inline constexpr const char* analysisTagsFailedNote = "写入节拍调性失败，文件保持原样";
inline constexpr const char* analysisUnmarkableNote = "保存目录不能记下媒体的大小，文件保持原样，未写入节拍调性";
inline constexpr const char* analysisFileChangedNote = "分析之后文件已被改动或替换，未写入节拍调性";
inline constexpr const char* analysisKeyKeptNote = "文件已有其他程序写入的调性，未覆盖";

// The note for result; nullptr when there is nothing to tell.
const char* analysisTagNote(const AnalysisTagResult& result);

// Writes tags into the complete file name (the file system's name, one component)
// in folder, reached relative to the folder and never through a link. analysed is
// the file's status as taken before it was analysed: nothing is replaced unless
// the file still has its device, inode, size and modification time. The tagged
// file keeps the media stamp of the original (download/MediaStamp.h); an original
// without one held the media whole, so the stamp is made from its size and
// validator. Its mode is the original's.
AnalysisTagResult tagAnalysedFile(const std::filesystem::path& folder, const std::string& name,
                                  const AnalysisTags& tags, const struct stat& analysed, const Text& validator);

// The name of a temporary copy that tagAnalysedFile makes: ".<name>.tagging-XXXXXX".
bool isAnalysisTemporary(std::string_view name);

// Removes the temporary copies in folder that a run killed while tagging left
// behind: those no run holds locked. Answers how many went.
int removeLeftAnalysisTemporaries(const std::filesystem::path& folder);

} // namespace zd
