/*
 * Expands one curl-style address pattern into its addresses. A single scan turns the pattern into
 * parts, each a list of alternatives: plain text becomes one-alternative parts, "{...}" splits on
 * commas, and "[...]" becomes a range or stays literal as an IPv6 host. The count is then checked
 * against maxPatternAddresses before the product is built, with the leftmost part varying slowest.
 * Any error returns ok false with no addresses.
 */
#include "extract/AddressPattern.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace zd {
namespace {

using Alternatives = std::vector<std::string>;

AddressExpansion failure(std::string error) {
    return {false, {}, std::move(error)};
}

// A piece of the pattern as a message shows it: on one line, and not too long.
std::string shown(const std::string& piece) {
    constexpr std::size_t longest = 40;
    std::string text = piece.size() > longest ? piece.substr(0, longest) + "..." : piece;
    // Control bytes would break the one-line message; bytes of 0x80 and above are kept, so UTF-8
    // text survives.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::optional<long long> parseCount(const std::string& digits) {
    // Twelve digits keep a value below 10^12, so the later subtraction and stepping cannot
    // overflow. from_chars takes a leading minus, so "-3" parses; a step below 1 is caught further
    // down.
    if (digits.empty() || digits.size() > 12)
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The alternatives a "[...]" range names; nothing when body is no range.
std::optional<Alternatives> expandRange(const std::string& body, std::string* error) {
    std::string range = body;
    long long step = 1;
    // A colon whose tail is no count makes the body no range at all. For "::1" the tail ":1" fails
    // to parse, so the body is left to looksLikeIpv6.
    if (const std::size_t colon = body.find(':'); colon != std::string::npos) {
        const std::optional<long long> parsed = parseCount(body.substr(colon + 1));
        if (!parsed)
            return std::nullopt;
        step = *parsed;
        range = body.substr(0, colon);
    }
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const std::string first = range.substr(0, dash), last = range.substr(dash + 1);
    // Checked after finding the dash, so a body without a dash stays "no range" rather than an
    // error. Returning an empty list with error set relies on the caller reading error first.
    if (step < 1) {
        *error = "the step of [" + shown(body) + "] must be at least 1";
        return Alternatives{};
    }
    Alternatives alternatives;
    const auto tooMany = [&](long long count) {
        // count / step + 1 is how many values the range yields: [0-100:10] gives 100/10+1 = 11.
        if (count / step + 1 <= static_cast<long long>(maxPatternAddresses))
            return false;
        *error = "[" + shown(body) + "] names more than " + std::to_string(maxPatternAddresses) + " pages";
        return true;
    };
    // A letter range needs exactly one letter on each side, both of one case. It skips the tooMany
    // check, since 26 letters is the most it can name; [a-z:5] gives a f k p u z.
    if (first.size() == 1 && last.size() == 1 && std::isalpha(static_cast<unsigned char>(first[0])) &&
        std::isalpha(static_cast<unsigned char>(last[0])) &&
        std::islower(static_cast<unsigned char>(first[0])) == std::islower(static_cast<unsigned char>(last[0]))) {
        if (first[0] > last[0]) {
            *error = "[" + shown(body) + "] runs backwards";
            return Alternatives{};
        }
        for (long long c = first[0]; c <= last[0]; c += step)
            alternatives.push_back(std::string(1, static_cast<char>(c)));
        return alternatives;
    }
    const std::optional<long long> from = parseCount(first), to = parseCount(last);
    if (!from || !to)
        return std::nullopt;
    if (*from > *to) {
        *error = "[" + shown(body) + "] runs backwards";
        return Alternatives{};
    }
    if (tooMany(*to - *from))
        return Alternatives{};
    // "[01-10]" pads every number to the width of the first.
    const std::size_t width = first.size() > 1 && first[0] == '0' ? first.size() : 0;
    for (long long n = *from; n <= *to; n += step) {
        std::string number = std::to_string(n);
        if (number.size() < width)
            number.insert(0, width - number.size(), '0');
        alternatives.push_back(std::move(number));
    }
    return alternatives;
}

// A colon plus only hex digits, colons, dots and '%' counts as a bracketed IPv6 host, which is
// copied with its brackets.
bool looksLikeIpv6(const std::string& body) {
    if (body.find(':') == std::string::npos)
        return false;
    for (const char c : body)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '%')
            return false;
    return true;
}

} // namespace

AddressExpansion expandAddressPattern(const std::string& pattern) {
    // The address as a sequence of parts, each a set of alternatives.
    std::vector<Alternatives> parts;
    std::string literal;
    const auto flushLiteral = [&] {
        if (!literal.empty())
            parts.push_back({std::move(literal)});
        literal.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A backslash at the very end has nothing to escape and falls through to be kept as
        // itself.
        if (c == '\\' && i + 1 < pattern.size()) {
            literal += pattern[++i];
        } else if (c == '{') {
            // The first '}' closes the list. An empty body gives one empty alternative, and "{a,}"
            // gives "a" and "".
            const std::size_t close = pattern.find('}', i + 1);
            if (close == std::string::npos)
                return failure("'{' at position " + std::to_string(i + 1) + " is not closed");
            const std::string body = pattern.substr(i + 1, close - i - 1);
            if (body.find('{') != std::string::npos)
                return failure("'{' lists cannot be nested");
            Alternatives alternatives;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = body.find(',', start);
                alternatives.push_back(body.substr(start, comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            // The pending text goes in first so that the parts keep the pattern's order.
            flushLiteral();
            parts.push_back(std::move(alternatives));
            i = close;
        } else if (c == '[') {
            const std::size_t close = pattern.find(']', i + 1);
            if (close == std::string::npos)
                return failure("'[' at position " + std::to_string(i + 1) + " is not closed");
            const std::string body = pattern.substr(i + 1, close - i - 1);
            std::string error;
            std::optional<Alternatives> range = expandRange(body, &error);
            // Tested before range, because expandRange returns an empty list alongside its error.
            if (!error.empty())
                return failure(error);
            if (range) {
                flushLiteral();
                parts.push_back(std::move(*range));
            } else if (looksLikeIpv6(body)) {
                literal += pattern.substr(i, close - i + 1);
            } else {
                return failure("[" + shown(body) + "] is not a range like [1-5] or [a-e]");
            }
            i = close;
        } else {
            literal += c;
        }
    }
    flushLiteral();

    // Checked part by part, so an oversized product fails before any address is built.
    std::size_t count = 1;
    for (const Alternatives& part : parts) {
        count *= part.size();
        if (count > maxPatternAddresses)
            return failure("the address names more than " + std::to_string(maxPatternAddresses) + " pages");
    }
    // Starting from one empty prefix lets an address without patterns yield itself, and an empty
    // pattern yield one empty address.
    AddressExpansion expansion{true, {std::string()}, {}};
    for (const Alternatives& part : parts) {
        std::vector<std::string> longer;
        longer.reserve(expansion.addresses.size() * part.size());
        for (const std::string& prefix : expansion.addresses)
            for (const std::string& alternative : part)
                longer.push_back(prefix + alternative);
        expansion.addresses = std::move(longer);
    }
    return expansion;
}

} // namespace zd
