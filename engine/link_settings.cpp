/*
 * Default link: COM1 at 115200 baud, no path override, no reset line.
 */
#include "link_settings.h"

std::int32_t g_nPort = 1;
std::int32_t g_nBaud = 115200;
std::string g_strPortPath;
std::optional<plat::ModemLine> g_resetLine;
