#include <windows.h>
// shellapi.h after windows.h.
#include <shellapi.h>

#include <memory>

#include "os/arguments.h"

namespace {

struct LocalFreer {
    void operator()(wchar_t** p) const { ::LocalFree(p); }
};

std::string Utf8(const wchar_t* wide) {
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), count, nullptr, nullptr);
    text.pop_back();
    return text;
}

}  // namespace

// argv holds the arguments in the ANSI code page, which loses every
// character outside it; the wide command line has them all.
std::vector<std::string> Utf8Arguments(int, char**) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) {
        arguments.push_back(Utf8(wide.get()[i]));
    }
    return arguments;
}
