/*
 * Answers JSON-RPC posts to /jsonrpc on a FakeSite route. It pulls the call's id and method out of
 * the body with a regex, asks the test's Answer for the members that follow, and wraps them in a
 * reply. The site's own request log supplies calls().
 */
#include "support/Aria2Stub.h"

#include <regex>

namespace zd::test {
namespace {

// A string member of the call, found by its name: enough for the calls the program makes.
std::string member(const std::string& body, const std::string& name) {
    std::smatch match;
    // Matches only a member written as "name":"value" with no space around the colon and no
    // escaped quote inside, so a numeric or spaced id gives an empty string.
    if (std::regex_search(body, match, std::regex("\"" + name + "\":\"([^\"]*)\"")))
        return match[1];
    return {};
}

} // namespace

Aria2Stub::Aria2Stub(Answer answer) {
    server_.addHandler("POST", "/jsonrpc",
                       [answer = std::move(answer)](const httplib::Request& request, httplib::Response& response) {
                           response.set_content("{\"id\":\"" + member(request.body, "id") + "\",\"jsonrpc\":\"2.0\"," +
                                                    answer(member(request.body, "method")) + "}",
                                                "application/json");
                       });
}

std::string Aria2Stub::address() const {
    return server_.address("/jsonrpc");
}

std::vector<std::string> Aria2Stub::calls() const {
    std::vector<std::string> bodies;
    // Only requests whose target is exactly /jsonrpc are kept, so a call sent with a query string
    // is left out.
    for (const RecordedRequest& request : server_.requestsTo("/jsonrpc"))
        bodies.push_back(request.body);
    return bodies;
}

} // namespace zd::test
