// Address patterns: any input either names between one and the most allowed
// addresses or is refused with a one-line reason, and an address without
// pattern characters names exactly itself.

#include "FuzzInput.h"
#include "extract/AddressPattern.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    const AddressExpansion expansion = expandAddressPattern(pattern);
    if (!expansion.ok) {
        ZD_FUZZ_EXPECT(expansion.addresses.empty());
        ZD_FUZZ_EXPECT(!expansion.error.empty() && expansion.error.find('\n') == std::string::npos);
        return 0;
    }
    ZD_FUZZ_EXPECT(!expansion.addresses.empty() && expansion.addresses.size() <= maxPatternAddresses);
    if (pattern.find_first_of("[]{}\\") == std::string::npos)
        ZD_FUZZ_EXPECT(expansion.addresses.size() == 1 && expansion.addresses.front() == pattern);
    return 0;
}
