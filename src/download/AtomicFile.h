#pragma once
// A file replaced whole: whoever reads it finds the old contents or the new
// ones, never part of a write, whatever stops the program halfway.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace zd {

// Replaces path (a file-system path) with bytes: they go into a temporary file
// of a name of its own beside it ("<path>.XXXXXX.tmp", made with mode less the
// umask), reach the disk, and the temporary file is renamed over path. Two
// writers at once never share a temporary file. 0 when done; otherwise errno,
// with path as it was and no temporary file left.
int replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// count letters and digits at random, for a temporary file's name of its own.
std::string randomLetters(size_t count);

} // namespace zd
