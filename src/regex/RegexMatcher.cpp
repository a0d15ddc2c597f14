#include "regex/RegexMatcher.h"

#include "text/Codec.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace zd {
namespace {

const Text kQuoteMarker = "#\xD2\xFD\xBA\xC5"; // #引号

// The page-sized subjects this runs over need more than PCRE2's default 32 KiB
// of JIT stack for patterns that recurse; the maximum is only reserved, not used.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;
// Work bounds for one pcre2_match call: backtracking steps and nesting depth.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
// Each call tries start positions over at most this many code units (PCRE2's offset
// limit), so that the loop can look at the cancel flag and the time budget between
// calls: a subject with no match would otherwise be one long call.
constexpr size_t kStartWindow = 256 * 1024;

struct CodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

using Code = std::unique_ptr<pcre2_code, CodeFree>;
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

Code compile(const std::u16string& pattern, bool caseSensitive, bool multiline) {
    CompileContext context(pcre2_compile_context_create(nullptr));
    if (!context)
        return nullptr;
    // Only a line feed ends a line: `.` matches a carriage return.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    // The ECMAScript-compatible choices: \uhhhh, [] and [^], unset back
    // references matching empty, and a non-multiline $ only at the very end.
    uint32_t options = PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (multiline)
        options |= PCRE2_MULTILINE;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                              &errorOffset, context.get()));
}

} // namespace

void RegexMatcher::clear() {
    pattern_.clear();
    held_ = false;
    cutShort_ = false;
    subject_.clear();
    subject_.shrink_to_fit();
    groupCount_ = 0;
    offsets_.clear();
    offsets_.shrink_to_fit();
}

bool RegexMatcher::execute(const Text& pattern, const Text& subject, bool caseSensitive, bool multiline, bool global,
                           bool expandQuoteMarker) {
    clear();
    pattern_ = expandQuoteMarker ? replaceText(pattern, kQuoteMarker, "\"") : pattern;

    const Code code = compile(cp936ToUtf16(pattern_), caseSensitive, multiline);
    if (!code)
        return false;
    // Without JIT support pcre2_match() interprets the pattern; the results are the same.
    const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;

    uint32_t captures = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    MatchData matchData(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    MatchContext matchContext(pcre2_match_context_create(nullptr));
    if (!matchData || !matchContext)
        return false;
    pcre2_set_match_limit(matchContext.get(), kMatchLimit);
    pcre2_set_depth_limit(matchContext.get(), kDepthLimit);
    JitStack jitStack;
    if (jit) {
        jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
        if (jitStack)
            pcre2_jit_stack_assign(matchContext.get(), nullptr, jitStack.get());
    }

    subject_ = cp936ToUtf16(subject);
    // Offsets are kept as int32; no page comes near this.
    if (subject_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        clear();
        return false;
    }
    groupCount_ = static_cast<int32_t>(captures);
    held_ = true;

    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject_.data());
    const PCRE2_SIZE length = subject_.size();
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
    PCRE2_SIZE start = 0;
    // After an empty match the next try at the same place must be non-empty and
    // anchored there; when that fails the search moves on by one character.
    uint32_t retryOptions = 0;
    const auto began = std::chrono::steady_clock::now();
    const auto stopAsked = [&] {
        return (cancel_ && cancel_->load()) ||
               (budgetMs_ > 0 && std::chrono::steady_clock::now() - began > std::chrono::milliseconds(budgetMs_));
    };
    for (;;) {
        if (stopAsked()) {
            cutShort_ = true;
            break;
        }
        const PCRE2_SIZE lastStart = std::min<PCRE2_SIZE>(length, start + kStartWindow);
        pcre2_set_offset_limit(matchContext.get(), lastStart);
        // The decoder never produces lone surrogates, so the subject is valid UTF-16.
        const int rc = pcre2_match(code.get(), text, length, start, retryOptions | PCRE2_NO_UTF_CHECK, matchData.get(),
                                   matchContext.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (retryOptions == 0) {
                // No match starts in this window: the search goes on after it.
                if (lastStart >= length)
                    break;
                start = lastStart + 1;
            } else {
                if (start >= length)
                    break;
                ++start;
                retryOptions = 0;
            }
            if (start < length && isLowSurrogate(subject_[start]))
                ++start;
            continue;
        }
        // A hit match or depth limit ends the search; the matches found so far stay.
        if (rc < 0) {
            cutShort_ = true;
            break;
        }
        // \K can put the end before the start; nothing sensible follows.
        if (ovector[1] < ovector[0])
            break;
        for (uint32_t group = 0; group <= captures; ++group) {
            const bool set = static_cast<int>(group) < rc && ovector[2 * group] != PCRE2_UNSET;
            offsets_.push_back(set ? static_cast<int32_t>(ovector[2 * group]) : -1);
            offsets_.push_back(set ? static_cast<int32_t>(ovector[2 * group + 1]) : -1);
        }
        if (!global)
            break;
        retryOptions = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        start = ovector[1];
    }
    return true;
}

int32_t RegexMatcher::matchCount() const {
    return static_cast<int32_t>(offsets_.size() / stride());
}

int32_t RegexMatcher::groupStart(int32_t match, int32_t group) const {
    return offsets_[static_cast<size_t>(match - 1) * stride() + 2 * group];
}

int32_t RegexMatcher::groupEnd(int32_t match, int32_t group) const {
    return offsets_[static_cast<size_t>(match - 1) * stride() + 2 * group + 1];
}

Text RegexMatcher::slice(int32_t start, int32_t end) const {
    if (start < 0 || end < start)
        return {};
    return utf16ToCp936(std::u16string_view(subject_).substr(start, end - start));
}

Text RegexMatcher::subMatchText(int32_t matchNumber, int32_t groupNumber) const {
    if (matchNumber < 1 || matchNumber > matchCount() || groupNumber < 1 || groupNumber > groupCount_)
        return {};
    return slice(groupStart(matchNumber, groupNumber), groupEnd(matchNumber, groupNumber));
}

Text RegexMatcher::matchText(int32_t matchNumber) const {
    if (matchNumber < 1 || matchNumber > matchCount())
        return {};
    return slice(groupStart(matchNumber, 0), groupEnd(matchNumber, 0));
}

int32_t RegexMatcher::subMatchCount() const {
    return matchCount() > 0 ? groupCount_ : 0;
}

Text RegexMatcher::patternText() const {
    return pattern_;
}

Text RegexMatcher::replace(const Text& replacement) const {
    if (!held_)
        return {};
    const std::u16string_view subject(subject_);
    const std::u16string pieces = cp936ToUtf16(replacement);
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::u16string result;
    result.reserve(subject.size());
    size_t copied = 0;
    for (int32_t m = 1; m <= matchCount(); ++m) {
        const size_t start = static_cast<size_t>(groupStart(m, 0));
        const size_t end = static_cast<size_t>(groupEnd(m, 0));
        result.append(subject.substr(copied, start - copied));
        for (size_t i = 0; i < pieces.size(); ++i) {
            const char16_t c = pieces[i];
            if (c != u'$' || i + 1 == pieces.size()) {
                result += c;
                continue;
            }
            const char16_t next = pieces[i + 1];
            if (next == u'$') {
                result += u'$';
                ++i;
            } else if (next == u'&') {
                result.append(subject.substr(start, end - start));
                ++i;
            } else if (next == u'`') {
                result.append(subject.substr(0, start));
                ++i;
            } else if (next == u'\'') {
                result.append(subject.substr(end));
                ++i;
            } else if (isDigit(next)) {
                // Two digits when they name a group, else one; else the text stays.
                int32_t group = next - u'0';
                size_t used = 1;
                if (i + 2 < pieces.size() && isDigit(pieces[i + 2])) {
                    const int32_t twoDigits = group * 10 + (pieces[i + 2] - u'0');
                    if (twoDigits >= 1 && twoDigits <= groupCount_) {
                        group = twoDigits;
                        used = 2;
                    }
                }
                if (group < 1 || group > groupCount_) {
                    result += c;
                    continue;
                }
                const int32_t groupFrom = groupStart(m, group);
                if (groupFrom >= 0)
                    result.append(subject.substr(groupFrom, groupEnd(m, group) - groupFrom));
                i += used;
            } else {
                result += c;
            }
        }
        copied = end;
    }
    result.append(subject.substr(copied));
    return utf16ToCp936(result);
}

} // namespace zd
