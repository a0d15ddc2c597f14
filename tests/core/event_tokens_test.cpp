// The tokens the command line's JSON events give a row's state and a note's
// kind: scripts compare them, so each is plain ASCII, names one value only,
// and stays as it was published.

#include "core/RowNote.h"
#include "extract/RowState.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace zd {
namespace {

struct Tokens {
    std::vector<std::string_view> tokens;
    bool everyValueInOrder = true; // the list of values holds each enumerator, in order
};

template <typename Values, typename Token> Tokens tokensOf(const Values& values, Token token) {
    Tokens made;
    for (size_t i = 0; i < values.size(); ++i) {
        made.tokens.push_back(token(values[i]));
        made.everyValueInOrder = made.everyValueInOrder && static_cast<size_t>(values[i]) == i;
    }
    return made;
}

TEST(EventTokens, EachIsPublishedAsciiAndNamesOneValue) {
    const struct {
        const char* of;
        Tokens made;
        std::vector<std::string_view> published;
    } cases[] = {
        {"row state",
         tokensOf(everyRowState, rowStateToken),
         {"waiting", "downloading", "complete", "failed", "handedOff"}},
        {"note kind",
         tokensOf(everyRowNoteKind, rowNoteKindToken),
         {"retry", "freshLink", "skipped", "failed", "info", "duplicate"}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.made.everyValueInOrder) << c.of;
        EXPECT_EQ(c.made.tokens, c.published) << c.of;
        std::set<std::string_view> seen;
        for (const std::string_view token : c.made.tokens) {
            EXPECT_FALSE(token.empty()) << c.of;
            for (const char ch : token)
                EXPECT_TRUE(ch > ' ' && ch < 0x7F) << c.of << ": " << token;
            EXPECT_TRUE(seen.insert(token).second) << c.of << " given twice: " << token;
        }
    }
}

} // namespace
} // namespace zd
