#pragma once

#include <functional>

#include "download_owner.h"

// One download job as the worker runs it: handshake, transfer when the loader
// answered, then the port is closed whatever happened. g_bBusy is claimed in
// one atomic step, so a second job started meanwhile ends at once and returns
// false without touching the port. `claimed` runs only in the job that won
// g_bBusy, before the handshake: what it sets up belongs to that job alone.
bool RunDownloadJob(IDownloadOwner* owner, const std::function<void()>& claimed = {});
