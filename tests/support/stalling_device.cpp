#include "stalling_device.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "pseudo_terminal.h"

using namespace std::chrono_literals;

StallingDevice::StallingDevice() {
    std::string error;
    std::optional<RawPseudoTerminal> pty = OpenRawPseudoTerminal(error);
    if (!pty) {
        throw std::runtime_error("no pseudo-terminal for the stalling device: " + error);
    }
    master_ = std::move(pty->master);
    path_ = std::move(pty->slavePath);
    thread_ = std::thread([this] { Serve(); });
}

StallingDevice::~StallingDevice() {
    done_.store(true);
    thread_.join();
}

bool StallingDevice::Take(std::size_t count, bool untilZ) {
    std::size_t got = 0;
    while (!done_.load()) {
        std::uint8_t byte = 0;
        if (::read(master_.Get(), &byte, 1) == 1) {
            if (untilZ ? byte == 'Z' : ++got == count) {
                return true;
            }
            continue;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void StallingDevice::Put(const std::vector<std::uint8_t>& bytes) const {
    for (std::size_t off = 0; off < bytes.size();) {
        const ssize_t n = ::write(master_.Get(), bytes.data() + off, bytes.size() - off);
        off += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void StallingDevice::Serve() {
    // The readiness replies 0x02 and 'Z', then 'E' 'L' for 64 chunks.
    std::vector<std::uint8_t> replies = {0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x13, 0x73,
                                         0x02, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xC8, 0x8E};
    for (int chunk = 0; chunk < 64; ++chunk) {
        replies.insert(replies.end(), {0x02, 0x00, 0x00, 0x00, 0x01, 0x45, 0x2B, 0x50, 0x02, 0x00, 0x00, 0x00, 0x01,
                                       0x4C, 0xBA, 0x79});
    }
    // One host after another, each left with a full line until it closes the port.
    while (Take(1, true)) {
        Put({0x45, 0x4C});
        if (!Take(10, false)) {
            return;
        }
        Put(replies);
        if (!AwaitHostGone()) {
            return;
        }
    }
}

bool StallingDevice::AwaitHostGone() {
    while (!done_.load()) {
        pollfd p{master_.Get(), 0, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLHUP) != 0) {
            // What the host left unread goes with it.
            std::uint8_t sink[4096];
            while (::read(master_.Get(), sink, sizeof sink) > 0) {
            }
            return true;
        }
    }
    return false;
}
