#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/image_data.h"

// Whether a file starting with `start` is ELF (its four magic bytes).
bool LooksLikeElf(std::string_view start);

// The loaded contents of an ELF file, 32- or 64-bit, either byte order, as
// objcopy -O binary takes them: every allocated section with contents, at
// its load (physical) address, which comes from the PT_LOAD segment holding
// it. A file without section headers gives its PT_LOAD segments' file
// contents at their physical addresses instead. Every offset and size is
// checked against the file, which may be anything.
ImageRead ReadElf(std::span<const std::uint8_t> file);
