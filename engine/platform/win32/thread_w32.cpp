#include <windows.h>

#include "../thread.h"

namespace plat {
namespace {

DWORD WINAPI Trampoline(LPVOID arg) {
    // The function pointer travels through the thread argument.
    auto* proc = reinterpret_cast<void (*)()>(arg);
    proc();
    return 0;
}

}  // namespace

bool StartDetachedThread(void (*proc)()) {
    const HANDLE thread = ::CreateThread(nullptr, 0, Trampoline, reinterpret_cast<LPVOID>(proc), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    // Nobody joins the worker; closing our handle lets it go when it ends.
    ::CloseHandle(thread);
    return true;
}

}  // namespace plat
