#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// SHA-256 of an image, for the report that names what was loaded. Our own:
// the Windows build links statically with mingw-w64, for which Debian ships
// no OpenSSL, and this is all of the hashing the tool needs.
class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    // The digest in lower-case hex; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};
