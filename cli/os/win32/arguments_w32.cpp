#include <windows.h>
// shellapi.h after windows.h.
#include <shellapi.h>

#include <memory>

#include "os/arguments.h"
#include "platform/win32/wide_text_w32.h"

namespace {

struct LocalFreer {
    void operator()(wchar_t** p) const { ::LocalFree(p); }
};

}  // namespace

// argv holds the arguments in the ANSI code page, which loses every
// character outside it; the wide command line has them all.
std::vector<std::string> Utf8Arguments(int, char**) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) {
        arguments.push_back(plat::Utf8Text(wide.get()[i]));
    }
    return arguments;
}
