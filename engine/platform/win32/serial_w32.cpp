// A serial line on Windows, through the Win32 communications API on a
// handle opened for overlapped I/O. Overlapped, because a synchronous read or
// write cannot be waited on together with anything else: here every wait of
// the worker also waits on the wake event of RequestStop, so Stop ends it at
// once, a write blocked by a device that takes nothing included, while the
// write itself stays one WriteFile under the port's own write time-outs.
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "../com_names.h"
#include "../serial_port.h"
#include "com_device_path.h"
#include "dcb_state.h"
#include "stop_wake_w32.h"

namespace plat {
namespace {

constexpr DWORD kQueueBytes = 8192;
constexpr int kSetupAttempts = 5;
constexpr DWORD kRetryPauseMs = 10;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
static_assert(kPurgeAll == 0x0F);

// The write time-outs are the link's own, the same that CommWrite gives each
// write: 10 ms per byte plus 5 s for the whole write. The reads deliberately
// differ from "return at once": a read that finds bytes waiting still returns
// at once, but one that finds none waits up to kReadWaitMs for the first byte
// and returns as soon as it arrives, so the wait for input wakes on arrival
// rather than after a fixed sleep.
constexpr DWORD kReadWaitMs = 10;
constexpr DWORD kWriteMsPerByte = 10;
constexpr DWORD kWriteConstantMs = 5000;
// How often a blocked write looks at the stop flag itself, besides waking on
// the wake event: a wake-up taken by another wait is not missed for longer.
constexpr DWORD kStopLookMs = 10;

// A manual-reset event for one overlapped operation at a time.
class IoEvent {
public:
    IoEvent() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~IoEvent() {
        if (event_ != nullptr) {
            ::CloseHandle(event_);
        }
    }
    IoEvent(const IoEvent&) = delete;
    IoEvent& operator=(const IoEvent&) = delete;

    HANDLE get() const { return event_; }

private:
    HANDLE event_;
};

// Waits for an operation or a stop: WAIT_OBJECT_0 when the operation is done,
// WAIT_OBJECT_0 + 1 when woken, WAIT_TIMEOUT after `ms`.
DWORD WaitIoOrWake(HANDLE io, DWORD ms) {
    const std::array<HANDLE, 2> handles{io, WakeEvent()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    return ::WaitForMultipleObjects(count, handles.data(), FALSE, ms);
}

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

// What a read or write gets once a USB adapter has been unplugged.
IoFailure FailureFor(DWORD code) {
    const bool gone = code == ERROR_BAD_COMMAND || code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_GEN_FAILURE ||
                      code == ERROR_ACCESS_DENIED || code == ERROR_FILE_NOT_FOUND;
    return {static_cast<int>(code), gone, SystemWords(code)};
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
        if (io_.get() == nullptr) {
            error = ErrorFor(::GetLastError(), device_);
            return false;
        }
        const HANDLE h = ::CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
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
        t.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
        t.WriteTotalTimeoutConstant = kWriteConstantMs;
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
        OVERLAPPED ov{};
        ov.hEvent = io_.get();
        DWORD n = 0;
        // The bytes are queued, so the read ends at once, whether or not the
        // driver reports it as pending.
        const bool ok = (::ReadFile(h_, buf.data(), want, nullptr, &ov) != FALSE ||
                         ::GetLastError() == ERROR_IO_PENDING) &&
                        ::GetOverlappedResult(h_, &ov, &n, TRUE) != FALSE;
        if (!ok) {
            failure_ = FailureFor(::GetLastError());
        }
        got += n;
        return ok;
    }

    // A stop wakes the wait too: the caller then finds the flag set.
    bool WaitReadable(std::uint32_t ms) override {
        if (pending_ || InputQueued()) {
            return true;
        }
        // Each ReadFile of one byte ends as soon as it arrives or after
        // kReadWaitMs. The byte is kept for the next Read.
        const DWORD start = ::GetTickCount();
        for (DWORD waited = 0; waited < ms; waited = ::GetTickCount() - start) {
            OVERLAPPED ov{};
            ov.hEvent = io_.get();
            std::uint8_t byte = 0;
            if (::ReadFile(h_, &byte, 1, nullptr, &ov) == FALSE && ::GetLastError() != ERROR_IO_PENDING) {
                // The next Read meets the failure and reports it.
                return true;
            }
            const DWORD woke = WaitIoOrWake(io_.get(), ms - waited);
            if (woke != WAIT_OBJECT_0) {
                ::CancelIoEx(h_, &ov);
            }
            DWORD n = 0;
            const BOOL ok = ::GetOverlappedResult(h_, &ov, &n, TRUE);
            if (n == 1) {
                pending_ = byte;
                return true;
            }
            if (woke == WAIT_OBJECT_0 + 1 || (ok == FALSE && ::GetLastError() != ERROR_OPERATION_ABORTED)) {
                return true;
            }
        }
        return false;
    }

    // One WriteFile for all of `data`, bounded by the port's write time-outs
    // and by `timeoutMs` for a driver that ignores them. Stop cancels it.
    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override {
        OVERLAPPED ov{};
        ov.hEvent = io_.get();
        if (::WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), nullptr, &ov) == FALSE &&
            ::GetLastError() != ERROR_IO_PENDING) {
            failure_ = FailureFor(::GetLastError());
            ClearErrors();
            return false;
        }
        const DWORD start = ::GetTickCount();
        for (;;) {
            const DWORD waited = ::GetTickCount() - start;
            if (waited >= timeoutMs || stop.load()) {
                ::CancelIoEx(h_, &ov);
                break;
            }
            if (WaitIoOrWake(io_.get(), std::min<DWORD>(timeoutMs - waited, kStopLookMs)) == WAIT_OBJECT_0) {
                break;
            }
        }
        DWORD written = 0;
        const BOOL ok = ::GetOverlappedResult(h_, &ov, &written, TRUE);
        // A write that ran into its time-out or was cancelled may still
        // report success, with fewer bytes: that is a failed write too.
        if (ok == FALSE || written != data.size()) {
            // A cancelled write ran into its time-out or the stop.
            const DWORD code = ok == FALSE ? ::GetLastError() : ERROR_OPERATION_ABORTED;
            failure_ = code != ERROR_OPERATION_ABORTED ? FailureFor(code)
                       : stop.load()                   ? IoFailure{0, false, "stopped"}
                                                       : IoFailure{ERROR_TIMEOUT, false, SystemWords(ERROR_TIMEOUT)};
            ClearErrors();
            return false;
        }
        return true;
    }

    bool SetModemLine(ModemLine line, bool raised, PortError& error) override {
        const DWORD function = line == ModemLine::kDtr ? (raised ? SETDTR : CLRDTR) : (raised ? SETRTS : CLRRTS);
        if (::EscapeCommFunction(h_, function) != FALSE) {
            return true;
        }
        error = ErrorFor(::GetLastError(), device_);
        error.kind = PortErrorKind::kOther;
        return false;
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

    IoFailure LastIoFailure() const override { return failure_; }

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
    IoEvent io_;
    // A byte that arrived during WaitReadable, owed to the next Read.
    std::optional<std::uint8_t> pending_;
    IoFailure failure_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() { return std::make_unique<Win32SerialPort>(); }

}  // namespace plat
