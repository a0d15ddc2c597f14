#pragma once
// Environment variables set for one scope, each put back as it was after.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zd::test {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// Every proxy variable libcurl and browsers read, in both spellings:
// http_proxy, https_proxy and all_proxy naming proxy; no_proxy naming
// noProxy ("*": every host goes around the proxy).
std::vector<std::pair<std::string, std::string>> proxyVariables(const std::string& proxy,
                                                                const std::string& noProxy = {});

} // namespace zd::test
