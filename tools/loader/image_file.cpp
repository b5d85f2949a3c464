#include "image_file.h"

bool ImageFile::Create(const std::filesystem::path& path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    return file_ != nullptr;
}

bool ImageFile::Append(std::span<const std::uint8_t> bytes) {
    return file_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool ImageFile::Close() {
    if (file_ == nullptr) {
        return true;
    }
    return std::fclose(file_.release()) == 0;
}
