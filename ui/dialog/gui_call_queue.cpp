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
        const std::lock_guard lock(mutex_);
        open_ = false;
        queue_.clear();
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
    wake_();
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
