#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

// A device on a pseudo-terminal of its own that answers the handshake, the
// size and the first 64 chunks at once, then stops reading: the host's writes
// fill the pseudo-terminal and the next one waits. For a Stop in a blocked
// write, which the virtual device (it waits for each chunk) cannot show.
// Once the host closes the port, what it left is dropped and the next host
// is served the same way.
class StallingDevice {
public:
    StallingDevice();
    ~StallingDevice();
    StallingDevice(const StallingDevice&) = delete;
    StallingDevice& operator=(const StallingDevice&) = delete;

    const std::string& Path() const { return path_; }

private:
    // Reads until `count` bytes came (or a 'Z'); false when it was told to end.
    bool Take(std::size_t count, bool untilZ);
    void Put(const std::vector<std::uint8_t>& bytes) const;
    // Waits until the host has closed its end; false when told to end.
    bool AwaitHostGone();
    void Serve();

    UniqueFd master_;
    std::string path_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
