// The image readers take any file a user names: whatever the bytes, each
// reader gives an image of a size the device takes, or a fault, and never
// reads outside the file.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "image/image_format.h"
#include "wire_constants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RecogniseImage(text.substr(0, kRecogniseBytes));
    for (const ImageFormat format : {ImageFormat::kIntelHex, ImageFormat::kSrecord, ImageFormat::kElf}) {
        const ImageRead read = ConvertImage(format, file);
        const std::size_t bytes = read.data.bytes.size();
        if (!read.fault && (bytes == 0 || bytes >= static_cast<std::size_t>(kMaxImageBytes))) {
            std::abort();
        }
    }
    return 0;
}
