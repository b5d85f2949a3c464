#pragma once

#include <string_view>

#include "image/image_data.h"

// Whether a file starting with `start` is Intel HEX: text whose first line
// is a whole, valid record.
bool LooksLikeIntelHex(std::string_view start);

// Data records (00) placed by the extended segment (02) and extended linear
// (04) address records, up to the end-of-file record (01); the start address
// records (03, 05) say nothing about the data. Every line up to the end must
// be a valid record, and the end must be there: a file cut short is refused.
ImageRead ReadIntelHex(std::string_view text);
