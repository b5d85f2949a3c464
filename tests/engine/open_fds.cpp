#include "open_fds.h"

#include <chrono>
#include <thread>

bool AwaitNoFdsTo(const std::filesystem::path& path, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (OpenFdsTo(path) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
