#pragma once

// The Windows build of these tests finds the temporary folder here; it
// gives it its own definitions.
#include "../support/temp_dir.h"
