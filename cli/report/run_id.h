#pragma once

#include <string>

// A new run id: 128 random bits as 32 lowercase hex digits, so the records
// of one command can be told from those of every other, on any machine.
std::string NewRunId();
