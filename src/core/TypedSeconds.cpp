/*
 * Turns typed text into whole seconds but keeps that text, so it is shown back exactly as the user
 * wrote it.
 */
#include "core/TypedSeconds.h"

namespace zd {

TypedSeconds TypedSeconds::typed(const Text& text) {
    TypedSeconds seconds(textToInteger(text));
    seconds.typed_ = text;
    return seconds;
}

int32_t TypedSeconds::milliseconds() const {
    return truncateToInteger(seconds_ * 1000.0);
}

Text TypedSeconds::text() const {
    // Typed text is shown back even when it held no number: "abc" gives 0 seconds yet still shows
    // "abc".
    return typed_ ? *typed_ : numberToText(seconds_);
}

} // namespace zd
