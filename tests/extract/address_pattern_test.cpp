// Page ranges and lists in one address, curl's syntax: what each names, in
// order, and the slips that must be refused before any request is made.

#include "extract/AddressPattern.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Joins the expanded addresses with single spaces, so one expansion compares against one expected
// string; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& addresses) {
    std::string text;
    // The first address gets no leading space because the text is still empty when it is added.
    for (const std::string& address : addresses)
        text += (text.empty() ? "" : " ") + address;
    return text;
}

// Each case pairs a pattern with all the addresses it names, in order: the rightmost range or list
// varies fastest, a leading zero keeps the width ([08-11] gives 08 to 11), ':10' is a step, an
// empty list item is allowed, escaped brackets stay literal, and a bracketed IPv6 host is not read
// as a range.
TEST(AddressPattern, NamesEveryPageInOrder) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"http://s/sort/c1/1.html", "http://s/sort/c1/1.html"},
        {"http://s/sort/c1/[1-3].html", "http://s/sort/c1/1.html http://s/sort/c1/2.html http://s/sort/c1/3.html"},
        {"http://s/[08-11]", "http://s/08 http://s/09 http://s/10 http://s/11"},
        {"http://s/[0-20:10]", "http://s/0 http://s/10 http://s/20"},
        {"http://s/[a-c]", "http://s/a http://s/b http://s/c"},
        {"http://s/{c1,c2}/[1-2]", "http://s/c1/1 http://s/c1/2 http://s/c2/1 http://s/c2/2"},
        {"http://s/{x}{,y}", "http://s/x http://s/xy"},
        {"http://s/\\[1-2\\]", "http://s/[1-2]"},
        {"http://[::1]:8080/sort/[1-2].html", "http://[::1]:8080/sort/1.html http://[::1]:8080/sort/2.html"},
        {"http://s/舞曲/[1-2]", "http://s/舞曲/1 http://s/舞曲/2"},
        {"http://s/[5-5]", "http://s/5"},
    };
    // ok is checked first so that a failure prints the expansion's own error next to the pattern.
    for (const auto& c : cases) {
        const AddressExpansion expansion = expandAddressPattern(c.pattern);
        EXPECT_TRUE(expansion.ok) << c.pattern << ": " << expansion.error;
        EXPECT_EQ(joined(expansion.addresses), c.expected) << c.pattern;
    }
}

// Among the slips, the product of two ranges, 200 × 200 = 40,000 addresses, is refused just as one
// long range is.
TEST(AddressPattern, RefusesSlipsWithAReason) {
    const char* const slips[] = {
        "http://s/[1-3.html", "http://s/{a,b.html",  "http://s/[3-1]",
        "http://s/[c-a]",     "http://s/[1-9:0]",    "http://s/[x]",
        "http://s/{a,{b}}",   "http://s/[1-100000]", "http://s/[1-200]/[1-200]",
        "http://s/[1\n-x]", // the message still stays on one line
    };
    // A refusal must give no addresses, so nothing partial can be requested, and a non-empty
    // reason.
    for (const char* slip : slips) {
        const AddressExpansion expansion = expandAddressPattern(slip);
        EXPECT_FALSE(expansion.ok) << slip;
        EXPECT_TRUE(expansion.addresses.empty()) << slip;
        EXPECT_FALSE(expansion.error.empty()) << slip;
        EXPECT_EQ(expansion.error.find('\n'), std::string::npos) << slip;
    }
}

} // namespace
} // namespace zd
