#pragma once
// Runs one regular expression over a code-page-936 text and keeps the matches.
//
// The dialect is ECMAScript-like, over PCRE2 in UTF-16 mode: one UTF-16 unit is
// one character (a Chinese character counts as one), `.` matches anything but a
// line feed (a carriage return included), IgnoreCase, Multiline and Global keep
// their usual meanings. Failures give empty results: a rejected pattern makes
// execute() answer false, after which every query answers 0 or an empty text.
//
// The subject is decoded once; the matches are kept as offsets into it, so the
// queries only slice and re-encode. The object holds plain values and may be
// copied; it is used by one thread at a time.

#include "text/Text.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

class RegexMatcher {
public:
    // Replaces every earlier result, also when it fails. Returns true when the
    // pattern compiled and the subject was searched, with or without matches.
    // expandQuoteMarker turns every "#引号" of the pattern into a double quote.
    bool execute(const Text& pattern, const Text& subject, bool caseSensitive = false, bool multiline = true,
                 bool global = true, bool expandQuoteMarker = false);

    int32_t matchCount() const;
    // Both numbers count from 1. Empty for a number out of range, for a group
    // that took no part in the match, and when nothing is held.
    Text subMatchText(int32_t matchNumber, int32_t groupNumber) const;

    // The pattern as compiled by the last execute (quote marker expanded).
    Text patternText() const;
    // The held subject with each held match replaced: $1..$99, $&, $`, $' and $$
    // as in ECMAScript. Empty when nothing is held.
    Text replace(const Text& replacement) const;
    Text matchText(int32_t matchNumber) const;
    // Capture groups of the first match; 0 when there is no match.
    int32_t subMatchCount() const;

    // Bounds on the work of later executes, for subjects that may be hostile: a search
    // that passes budgetMs (0: none) of matching, or whose cancel flag (null: none) is
    // set, stops between pieces of the subject and keeps the matches found so far. So
    // does one that hits PCRE2's match or depth limit.
    void setTimeBudget(int32_t budgetMs) { budgetMs_ = budgetMs; }
    void setCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // The last execute stopped before the end of the subject for one of those reasons.
    bool cutShort() const { return cutShort_; }

private:
    // Start and end offsets (UTF-16 units) of group g of match m, -1 when unset.
    int32_t groupStart(int32_t match, int32_t group) const;
    int32_t groupEnd(int32_t match, int32_t group) const;
    int32_t stride() const { return 2 * (groupCount_ + 1); }
    Text slice(int32_t start, int32_t end) const;
    void clear();

    Text pattern_;
    bool held_ = false;
    std::u16string subject_;
    int32_t groupCount_ = 0;
    // stride() offsets per match, match after match.
    std::vector<int32_t> offsets_;
    int32_t budgetMs_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    bool cutShort_ = false;
};

} // namespace zd
