#include "received_image.h"

bool ReceivedImage::Create(const std::filesystem::path& path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    return file_ != nullptr;
}

bool ReceivedImage::Append(std::span<const std::uint8_t> bytes) {
    return file_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool ReceivedImage::Close() {
    if (file_ == nullptr) {
        return true;
    }
    return std::fclose(file_.release()) == 0;
}
