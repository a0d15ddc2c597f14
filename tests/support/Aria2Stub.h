#pragma once
// A stand-in for an aria2 daemon's JSON-RPC interface on 127.0.0.1 and a free
// port, for the answers a real aria2 is hard to make give: each call is
// answered with what the test says for its method, echoing the call's id.

#include "support/FakeSite.h"

#include <functional>
#include <string>
#include <vector>

namespace zd::test {

class Aria2Stub {
public:
    // The members after the id and version of the answer to a call of method,
    // e.g. R"("result":"2089b05ecca3d829")" or R"("error":{"code":1,"message":"No URI"})".
    using Answer = std::function<std::string(const std::string& method)>;

    explicit Aria2Stub(Answer answer);

    // "http://127.0.0.1:PORT/jsonrpc"
    std::string address() const;
    // The bodies of the calls so far.
    std::vector<std::string> calls() const;

private:
    FakeSite server_; // records the calls
};

} // namespace zd::test
