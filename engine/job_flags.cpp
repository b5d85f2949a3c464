#include "job_flags.h"

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bBusy{false};
