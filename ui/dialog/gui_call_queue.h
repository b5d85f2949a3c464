#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dlg {

// Carries calls from other threads to the thread that runs a window, and
// makes the caller wait until its call has run there, as a Win32
// SendMessage does. Unlike a blocking queued connection it cannot deadlock
// on a window that goes away: Close() releases every caller whose call has
// not started, and later calls return at once without running.
class GuiCallQueue {
public:
    GuiCallQueue() = default;
    GuiCallQueue(const GuiCallQueue&) = delete;
    GuiCallQueue& operator=(const GuiCallQueue&) = delete;

    // On the window's thread, when the window exists. `wake` must make that
    // thread call RunPending soon; it is called from any thread without the
    // queue's lock, and never after Close() has returned (Close() waits for
    // a wake-up under way).
    void Open(std::function<void()> wake);
    // On the window's thread, before the window is destroyed.
    void Close();

    // From any thread. Runs `call` on the window's thread (at once when that
    // is the calling thread) and returns true when it has run; false when
    // the window was closed before the call started.
    bool Call(std::function<void()> call);

    // On the window's thread: runs the calls waiting now, in order.
    void RunPending();

private:
    struct Pending {
        std::function<void()> call;
        bool started = false;
        bool done = false;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::function<void()> wake_;
    std::thread::id windowThread_;
    bool open_ = false;
    int waking_ = 0;  // callers inside wake_, which Close() waits for
};

}  // namespace dlg
