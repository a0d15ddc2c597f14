#pragma once
// A port on 127.0.0.1 that nothing listens on at the moment of asking, for a
// server a test starts as a program of its own.

namespace zd::test {

int freeLoopbackPort();

} // namespace zd::test
