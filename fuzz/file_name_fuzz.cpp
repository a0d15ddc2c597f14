// The file a track is saved as, from an arbitrary track name.
// Input: the name bytes (zero bytes dropped, as a Text holds none).

#include "FuzzInput.h"
#include "download/MediaFileName.h"
#include "text/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    const Text name = mediaFileName(fuzz::textOf(fuzz::bytesOf(data, size)));
    // The name goes to the file system as UTF-8: it must be one safe path component.
    const std::string onDisk = cp936ToUtf8(name);
    ZD_FUZZ_EXPECT(!onDisk.empty() && onDisk != "." && onDisk != "..");
    ZD_FUZZ_EXPECT(onDisk.size() <= maxMediaFileNameBytes);
    ZD_FUZZ_EXPECT(rightPart(name, 4) == mediaFileExtension);
    ZD_FUZZ_EXPECT(onDisk.find_first_of("/\\") == std::string::npos);
    for (const char16_t c : cp936ToUtf16(name))
        ZD_FUZZ_EXPECT(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    return 0;
}
