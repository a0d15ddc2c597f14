#include "download/AnalysedMedia.h"
namespace zd {
AnalysisTagging tagAnalysedFile(int, const std::string&, const AnalysisTags&, const struct stat&, const MediaIdentity&) { return {}; }
}
