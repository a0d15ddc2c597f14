#pragma once
// The row states of the track list, as code-page-936 texts. Every reader
// compares them byte-exactly.

#include "text/Text.h"

namespace zd::rowState {

inline const Text waiting = "\xB5\xC8\xB4\xFD\xCF\xC2\xD4\xD8";     // 等待下载
inline const Text downloading = "\xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8"; // 正在下载
inline const Text finished = "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9";    // 下载完成
inline const Text failed = "\xCF\xC2\xD4\xD8\xB4\xED\xCE\xF3";      // 下载错误
// The link went to an aria2 daemon, which downloads it (the command line's --aria2-rpc).
inline const Text handedOff = "\xD2\xD1\xBD\xBB\xB8\xF8"
                              "aria2"; // 已交给aria2

} // namespace zd::rowState
