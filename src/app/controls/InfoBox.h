#pragma once
// Messages to the user: a modal box captioned "信息：" with one OK button and
// no owner window. The caller waits until it is dismissed; timers keep firing
// meanwhile.

#include "text/Text.h"

#include <functional>

namespace zd {

class InfoBox {
public:
    using Handler = std::function<void(const Text& message)>;

    static void show(const Text& message);
    // Replaces the box (tests record messages instead of blocking); an empty
    // handler brings the real box back. Returns the previous handler.
    static Handler setHandler(Handler handler);
};

} // namespace zd
