#pragma once

#include <string_view>

#include "image/image_data.h"

// Whether a file starting with `start` is a Motorola S-record file: text
// whose first line is a whole, valid record.
bool LooksLikeSrecord(std::string_view start);

// Data records S1, S2 and S3 (16-, 24- and 32-bit addresses) up to the
// termination record (S7, S8 or S9); the header S0 and the counts S5 and S6
// say nothing about the data. Every line up to the end must be a valid
// record, and the end must be there: a file cut short is refused.
ImageRead ReadSrecord(std::string_view text);
