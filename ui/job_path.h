#pragma once

#include <mutex>
#include <string>

// The image path of the job Run starts. Run stores it on the window's
// thread; the worker copies it when the transfer begins. The lock keeps a
// Run pressed meanwhile from tearing the worker's copy.
class JobPath {
public:
    void Set(std::string path) {
        const std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }

    std::string Get() const {
        const std::lock_guard lock(mutex_);
        return path_;
    }

private:
    mutable std::mutex mutex_;
    std::string path_;
};
