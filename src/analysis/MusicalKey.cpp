#include "analysis/MusicalKey.h"

namespace zd {

std::string keyText(const MusicalKey&, KeyNotation) {
    return {};
}
std::optional<MusicalKey> parseKey(std::string_view) {
    return std::nullopt;
}
std::optional<KeyNotation> keyNotationNamed(std::string_view) {
    return std::nullopt;
}
const char* keyNotationName(KeyNotation) {
    return "standard";
}

} // namespace zd
