#include "gui_call_queue.h"

namespace dlg {

void GuiCallQueue::Open(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    windowThread_ = std::this_thread::get_id();
    open_ = true;
}

void GuiCallQueue::Close() {
    {
        std::unique_lock lock(mutex_);
        open_ = false;
        queue_.clear();
        // A caller may be waking this thread right now; the wake-up uses
        // the window, so it must be over before the window goes.
        changed_.wait(lock, [this] { return waking_ == 0; });
        wake_ = nullptr;
    }
    changed_.notify_all();
}

bool GuiCallQueue::Call(std::function<void()> call) {
    std::unique_lock lock(mutex_);
    if (!open_) {
        return false;
    }
    if (std::this_thread::get_id() == windowThread_) {
        lock.unlock();
        call();
        return true;
    }
    auto pending = std::make_shared<Pending>();
    pending->call = std::move(call);
    queue_.push_back(pending);
    // Woken without the lock: the window thread, once woken, takes it at
    // once, and would otherwise stand still until this thread (perhaps
    // preempted by then) has gone on to wait.
    ++waking_;
    const std::function<void()> wake = wake_;
    lock.unlock();
    wake();
    lock.lock();
    if (--waking_ == 0) {
        changed_.notify_all();
    }
    // A call that has started is waited for even after Close(): it uses
    // what the caller gave it.
    changed_.wait(lock, [&] { return pending->done || (!open_ && !pending->started); });
    return pending->done;
}

void GuiCallQueue::RunPending() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            pending = std::move(queue_.front());
            queue_.pop_front();
            pending->started = true;
        }
        // Unlocked: the call may open a message box and run a nested event
        // loop, inside which the window may close.
        pending->call();
        {
            const std::lock_guard lock(mutex_);
            pending->done = true;
        }
        changed_.notify_all();
    }
}

}  // namespace dlg
