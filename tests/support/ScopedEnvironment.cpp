/*
 * Sets environment variables for the life of one object, recording in old_, in order, each name's
 * previous value or that it was unset, and restoring them all in the destructor. proxyVariables
 * builds such a list for proxy settings.
 */
#include "support/ScopedEnvironment.h"

#include <cctype>
#include <cstdlib>

namespace zd::test {

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        // The old value is copied into a string now, as the pointer getenv returns need not stay
        // valid after the setenv below.
        const char* old = std::getenv(name.c_str());
        old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so that a name set twice ends as it was before the first.
    for (auto it = old_.rbegin(); it != old_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

std::vector<std::pair<std::string, std::string>> proxyVariables(const std::string& proxy, const std::string& noProxy) {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::string name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) {
        const std::string value = name == "no_proxy" ? noProxy : proxy;
        if (value.empty())
            continue;
        values.emplace_back(name, value);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        values.emplace_back(name, value);
    }
    return values;
}

} // namespace zd::test
