#include <windows.h>

#include <memory>

#include "../thread.h"

namespace plat {
namespace {

DWORD WINAPI Trampoline(LPVOID arg) {
    // The thread owns its procedure from here on.
    const std::unique_ptr<std::function<void()>> proc(static_cast<std::function<void()>*>(arg));
    (*proc)();
    return 0;
}

}  // namespace

bool StartDetachedThread(std::function<void()> proc) {
    auto owned = std::make_unique<std::function<void()>>(std::move(proc));
    const HANDLE thread = ::CreateThread(nullptr, 0, Trampoline, owned.get(), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    static_cast<void>(owned.release());
    // Nobody joins the worker; closing our handle lets it go when it ends.
    ::CloseHandle(thread);
    return true;
}

}  // namespace plat
