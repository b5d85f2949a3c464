#pragma once

#include <functional>

#include "ports/live_children.h"

// Watches the stop flag (Ctrl-C, SIGTERM, SIGHUP) until `finished` is true,
// and stops every live job once it is raised.
void ForwardStop(LiveChildren& live, const std::function<bool()>& finished);
