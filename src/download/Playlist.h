#pragma once
// A playlist of the tracks a run downloaded: extended M3U in UTF-8, one
// "#EXTINF:<seconds>,<name>" line (-1 for a length not known) and the file's path for each track, the path from
// the playlist's folder so that the folder can move with its files. The file
// is replaced whole (replaceFileAtomically): a player never reads half of one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zd {

struct PlaylistEntry {
    std::string title;          // UTF-8: the track's name
    std::filesystem::path file; // the media file
    int64_t seconds = -1;       // its length, when known
};

// How the playlist was written; the texts are UTF-8.
struct PlaylistWrite {
    std::string error; // why nothing could be written; empty when it was, or when there was nothing to write
    // When adding to the playlist: why the one there could not be read and was replaced. Empty otherwise.
    std::string replaced;
    bool ok() const { return error.empty(); }
};

// The line that names file in a playlist kept in folder: its path from there,
// "/"-separated, with ".." where it leaves the folder, or its absolute path
// when no path leads there from the folder. Links in either are followed first.
std::string playlistPathOf(const std::filesystem::path& folder, const std::filesystem::path& file);

// Why a playlist could not be written at path, before anything is downloaded (UTF-8;
// empty when it can): its folder is not there or cannot be written, or what stands at
// path is something other than a playlist (or an empty file), which writing it would
// replace. Links are followed, as writePlaylist follows them.
std::string playlistUnusable(const std::filesystem::path& path);

// Writes entries, in their order, to the playlist at path (relative paths from
// the working folder). append keeps the entries the playlist has and adds the
// new ones after them, leaving out a file it lists already; a playlist that is
// not there is made, one that cannot be read is replaced, with replaced saying
// why. Nothing is written, nor any file made, when no entry is new.
// Writers take turns under a lock on the playlist (flock), held from reading it
// to renaming its new file into place, so that two runs adding at once lose no
// entry. A playlist that is a link stays one: the file it leads to is replaced,
// and the paths lead from that file's folder. A byte-order mark at its start is kept.
PlaylistWrite writePlaylist(const std::filesystem::path& path, const std::vector<PlaylistEntry>& entries, bool append);

} // namespace zd
