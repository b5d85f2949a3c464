// The engine tests' device (pty_device.h) on Windows: the device's end is
// COM6, which the Wine stage joins to the program's COM5 through a
// pseudo-terminal relay. The program opens SlavePath(), "\\.\COM5".
//
// Unlike a pseudo-terminal's master, the device's end here never sees the
// program close its port: the relay keeps the line up. Join stands in for
// that hang-up, since tests join the device's script only once the program is
// done with the line: from then on a read ends as soon as the line has been
// quiet for a moment, rather than at its deadline. The device cannot be
// pulled out either; tests that need that are not run on Windows.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "com_pair.h"
#include "pty_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

HANDLE Handle(int master) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(master)); }

// How long the relay may take to deliver the last bytes of the program.
constexpr auto kQuiet = std::chrono::milliseconds(50);

// The device whose script is being joined: the program has left the line.
std::atomic<const PtyDevice*> g_hungUp{nullptr};

}  // namespace

PtyDevice::PtyDevice() {
    const std::string path = "\\\\.\\COM" + std::to_string(kDeviceCom);
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(path + " does not open: run the Wine stage (scripts/windows-test.sh)");
    }
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 5000};
    ::SetCommTimeouts(h, &timeouts);
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // Handles are 32-bit values on every Windows.
    master_ = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    slavePath_ = "\\\\.\\COM" + std::to_string(kHostCom);
}

PtyDevice::~PtyDevice() {
    Join();
    if (master_ != -1) {
        ::CloseHandle(Handle(master_));
    }
}

Bytes PtyDevice::ReadRaw(std::size_t n, SteadyClock::time_point deadline) {
    Bytes got;
    auto lastByte = SteadyClock::now();
    while (got.size() < n && master_ != -1) {
        std::uint8_t buf[4096];
        const DWORD want = static_cast<DWORD>(std::min(n - got.size(), sizeof buf));
        DWORD k = 0;
        if (::ReadFile(Handle(master_), buf, want, &k, nullptr) == FALSE) {
            break;
        }
        got.insert(got.end(), buf, buf + k);
        const auto now = SteadyClock::now();
        if (k > 0) {
            lastByte = now;
            continue;
        }
        if (now >= deadline || (g_hungUp.load() == this && now - lastByte >= kQuiet)) {
            break;
        }
        ::Sleep(1);
    }
    return got;
}

std::size_t PtyDevice::WriteRaw(std::span<const std::uint8_t> bytes) {
    DWORD sent = 0;
    if (master_ == -1 ||
        ::WriteFile(Handle(master_), bytes.data(), static_cast<DWORD>(bytes.size()), &sent, nullptr) == FALSE) {
        sent = 0;
    }
    return sent;
}

Bytes PtyDevice::Leftover() {
    Bytes got;
    auto lastByte = SteadyClock::now();
    while (master_ != -1 && SteadyClock::now() - lastByte < kQuiet) {
        std::uint8_t buf[4096];
        DWORD k = 0;
        if (::ReadFile(Handle(master_), buf, sizeof buf, &k, nullptr) == FALSE) {
            break;
        }
        if (k > 0) {
            got.insert(got.end(), buf, buf + k);
            lastByte = SteadyClock::now();
        } else {
            ::Sleep(1);
        }
    }
    return got;
}

void PtyDevice::Unplug() {
    ::CloseHandle(Handle(master_));
    master_ = -1;
}

void PtyDevice::Join() {
    if (script_.joinable()) {
        g_hungUp.store(this);
        script_.join();
        g_hungUp.store(nullptr);
    }
}
