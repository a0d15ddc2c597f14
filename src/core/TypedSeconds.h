#pragma once
// A number of seconds as the user gave it: the whole number a timer takes,
// and, when it was typed into a box, the text as typed, which the run's start
// message and the kept list repeat as the user wrote it.

#include "text/Text.h"

#include <cstdint>
#include <optional>

namespace zd {

class TypedSeconds {
public:
    constexpr TypedSeconds(int32_t seconds = 0) : seconds_(seconds) {}
    // The integer the text begins with (full-width digits too, as textToInteger
    // reads it), as a timer has always taken typed seconds; 0 when there is none.
    static TypedSeconds typed(const Text& text);

    int32_t seconds() const { return seconds_; }
    // A timer's period: seconds times 1000, truncated.
    int32_t milliseconds() const;
    // As typed; the number itself when it was given as one.
    Text text() const;

private:
    int32_t seconds_ = 0;
    std::optional<Text> typed_;
};

} // namespace zd
