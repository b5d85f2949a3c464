// A serial line on Windows, through the Win32 communications API on a
// handle opened for plain synchronous I/O.
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "../com_names.h"
#include "../serial_port.h"
#include "com_device_path.h"
#include "dcb_state.h"

namespace plat {
namespace {

constexpr DWORD kQueueBytes = 8192;
constexpr int kSetupAttempts = 5;
constexpr DWORD kRetryPauseMs = 10;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
static_assert(kPurgeAll == 0x0F);

// Deliberately not the time-outs of "reads return at once, a write may take
// 10 ms per byte plus 5 s". A read that finds bytes waiting still returns at
// once, but one that finds none waits up to kReadWaitMs for the first byte
// and returns as soon as it arrives: the wait for input wakes on arrival
// rather than after a fixed sleep. A write returns within kWriteSliceMs with
// what the driver took; Write repeats it until the caller's own limit
// passes, so that a stop is seen while the device takes nothing.
constexpr DWORD kReadWaitMs = 10;
constexpr DWORD kWriteSliceMs = 10;

template <typename Step>
bool Retry(Step step) {
    for (int attempt = 0; attempt < kSetupAttempts; ++attempt) {
        if (step()) {
            return true;
        }
        ::Sleep(kRetryPauseMs);
    }
    return false;
}

std::string SystemWords(DWORD code) {
    std::array<char, 512> text{};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                               text.data(), static_cast<DWORD>(text.size()), nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) {
        --n;
    }
    return std::string(text.data(), n);
}

PortError ErrorFor(DWORD code, const std::string& device) {
    PortError error;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: error.kind = PortErrorKind::kNoSuchDevice; break;
    // How Windows says that another program holds a COM port.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: error.kind = PortErrorKind::kInUse; break;
    default: error.kind = PortErrorKind::kOther; break;
    }
    error.osCode = static_cast<int>(code);
    error.device = device;
    error.text = SystemWords(code);
    return error;
}

class Win32SerialPort final : public SerialPort {
public:
    ~Win32SerialPort() override { Close(); }
    Win32SerialPort() = default;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool Open(const PortName& name, PortError& error) override {
        Close();
        // A bare "COM12" does not open; its device path does.
        device_ = name.comNumber ? ComDevicePath(*name.comNumber) : name.path;
        const HANDLE h = ::CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = ErrorFor(::GetLastError(), device_);
            return false;
        }
        h_ = h;
        if (!Retry([this] { return ::SetupComm(h_, kQueueBytes, kQueueBytes) != FALSE; })) {
            error = ErrorFor(::GetLastError(), device_);
            Close();
            return false;
        }
        ::PurgeComm(h_, kPurgeAll);
        COMMTIMEOUTS t{};
        ::GetCommTimeouts(h_, &t);
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = kReadWaitMs;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = kWriteSliceMs;
        ::SetCommTimeouts(h_, &t);
        return true;
    }

    bool Configure(const LineConfig& line, PortError& error) override {
        // The fields the line does not set keep what the port reported; if it
        // reported nothing in five tries, they stay zero.
        DCB dcb{};
        Retry([&] {
            dcb.DCBlength = sizeof(DCB);
            return ::GetCommState(h_, &dcb) != FALSE;
        });
        SetLineFields(dcb, line);
        if (!Retry([&] { return ::SetCommState(h_, &dcb) != FALSE; })) {
            error = ErrorFor(::GetLastError(), device_);
            return false;
        }
        DCB check{};
        check.DCBlength = sizeof(DCB);
        ::GetCommState(h_, &check);
        return true;
    }

    void Purge() override {
        pending_.reset();
        ::PurgeComm(h_, kPurgeAll);
    }

    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override {
        got = 0;
        if (buf.empty()) {
            return true;
        }
        if (pending_) {
            buf[0] = *pending_;
            pending_.reset();
            got = 1;
            buf = buf.subspan(1);
        }
        // Clears any line error and tells what is waiting. Asking only for
        // that keeps the read from waiting for more.
        DWORD errors = 0;
        COMSTAT status{};
        DWORD want = static_cast<DWORD>(buf.size());
        if (::ClearCommError(h_, &errors, &status) != FALSE) {
            want = std::min(want, status.cbInQue);
        } else if (got > 0) {
            want = 0;
        }
        if (want == 0) {
            return true;
        }
        DWORD n = 0;
        const BOOL ok = ::ReadFile(h_, buf.data(), want, &n, nullptr);
        got += n;
        return ok != FALSE;
    }

    bool WaitReadable(std::uint32_t ms) override {
        if (pending_ || InputQueued()) {
            return true;
        }
        // Each ReadFile of one byte returns as soon as it arrives or after
        // kReadWaitMs. The byte is kept for the next Read.
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < ms) {
            std::uint8_t byte = 0;
            DWORD n = 0;
            if (::ReadFile(h_, &byte, 1, &n, nullptr) == FALSE) {
                // The next Read meets the failure and reports it.
                return true;
            }
            if (n == 1) {
                pending_ = byte;
                return true;
            }
        }
        return false;
    }

    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override {
        const DWORD start = ::GetTickCount();
        std::size_t sent = 0;
        for (;;) {
            DWORD written = 0;
            // A write that runs into its time-out succeeds with fewer bytes.
            if (::WriteFile(h_, data.data() + sent, static_cast<DWORD>(data.size() - sent), &written, nullptr) ==
                FALSE) {
                ClearErrors();
                return false;
            }
            sent += written;
            if (sent >= data.size()) {
                return true;
            }
            if (stop.load() || ::GetTickCount() - start >= timeoutMs) {
                ClearErrors();
                return false;
            }
        }
    }

    void Close() override {
        if (h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
            h_ = INVALID_HANDLE_VALUE;
        }
        pending_.reset();
    }

    PortHandle Handle() const override {
        return h_ == INVALID_HANDLE_VALUE ? kInvalidPort : reinterpret_cast<PortHandle>(h_);
    }

private:
    bool InputQueued() {
        DWORD errors = 0;
        COMSTAT status{};
        return ::ClearCommError(h_, &errors, &status) != FALSE && status.cbInQue > 0;
    }

    void ClearErrors() {
        DWORD errors = 0;
        COMSTAT status{};
        ::ClearCommError(h_, &errors, &status);
    }

    HANDLE h_ = INVALID_HANDLE_VALUE;
    std::string device_;
    // A byte that arrived during WaitReadable, owed to the next Read.
    std::optional<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() { return std::make_unique<Win32SerialPort>(); }

}  // namespace plat
