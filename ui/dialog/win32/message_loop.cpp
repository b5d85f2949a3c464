#include "message_loop.h"

#include "win32_api.h"

namespace dlg {

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Nothing tells this thread when `done` turns true, so look every few
    // milliseconds. Input stays queued: the waiting window is going away.
    constexpr DWORD kPollMs = 5;
    constexpr UINT kNoInput = PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE | PM_QS_PAINT;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_POSTMESSAGE | QS_SENDMESSAGE | QS_PAINT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kNoInput)) {
            if (msg.message == WM_QUIT) {
                // For the loop that waits for it.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return true;
}

}  // namespace dlg
