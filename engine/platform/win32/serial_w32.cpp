// Serial devices on Windows, through the Win32 communications API on a
// handle opened for plain synchronous I/O.
#include <windows.h>

#include <string>

#include "../com_names.h"
#include "../serial_port.h"
#include "com_device_path.h"
#include "dcb_state.h"

namespace plat {
namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
static_assert(kPurgeAll == 0x0F);

HANDLE Native(PortHandle h) { return reinterpret_cast<HANDLE>(h); }

class Win32SerialPort final : public SerialPort {
public:
    PortHandle Create(const char* name) override {
        // A bare "COM12" does not open; its device path does. Any other name
        // is a path and goes to CreateFileA as it is.
        const std::optional<int> number = ParseComName(name);
        const std::string path = number ? ComDevicePath(*number) : std::string(name);
        const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? kInvalidPort : reinterpret_cast<PortHandle>(h);
    }

    bool SetupQueues(PortHandle h, std::uint32_t inBytes, std::uint32_t outBytes) override {
        return ::SetupComm(Native(h), inBytes, outBytes) != FALSE;
    }

    bool Purge(PortHandle h) override { return ::PurgeComm(Native(h), kPurgeAll) != FALSE; }

    bool GetTimeouts(PortHandle h, PortTimeouts& t) override {
        COMMTIMEOUTS ct{};
        if (::GetCommTimeouts(Native(h), &ct) == FALSE) {
            return false;
        }
        t.readInterval = ct.ReadIntervalTimeout;
        t.readTotalMultiplier = ct.ReadTotalTimeoutMultiplier;
        t.readTotalConstant = ct.ReadTotalTimeoutConstant;
        t.writeTotalMultiplier = ct.WriteTotalTimeoutMultiplier;
        t.writeTotalConstant = ct.WriteTotalTimeoutConstant;
        return true;
    }

    bool SetTimeouts(PortHandle h, const PortTimeouts& t) override {
        COMMTIMEOUTS ct{};
        ct.ReadIntervalTimeout = t.readInterval;
        ct.ReadTotalTimeoutMultiplier = t.readTotalMultiplier;
        ct.ReadTotalTimeoutConstant = t.readTotalConstant;
        ct.WriteTotalTimeoutMultiplier = t.writeTotalMultiplier;
        ct.WriteTotalTimeoutConstant = t.writeTotalConstant;
        return ::SetCommTimeouts(Native(h), &ct) != FALSE;
    }

    bool GetState(PortHandle h, PortState& s) override {
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        if (::GetCommState(Native(h), &dcb) == FALSE) {
            return false;
        }
        StoreDcb(dcb, s);
        return true;
    }

    bool SetState(PortHandle h, const PortState& s) override {
        DCB dcb = DcbForState(s);
        return ::SetCommState(Native(h), &dcb) != FALSE;
    }

    void ClearError(PortHandle h) override {
        DWORD errors = 0;
        COMSTAT status{};
        ::ClearCommError(Native(h), &errors, &status);
    }

    bool Read(PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) override {
        // With ReadIntervalTimeout = MAXDWORD and zero totals, ReadFile
        // returns at once with whatever is waiting.
        DWORD n = 0;
        const BOOL ok = ::ReadFile(Native(h), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr);
        got = n;
        return ok != FALSE;
    }

    bool Write(PortHandle h, std::span<const std::uint8_t> data) override {
        // A synchronous write that runs into the write time-out still
        // succeeds, with fewer bytes written: that counts as a failure here.
        DWORD written = 0;
        const BOOL ok = ::WriteFile(Native(h), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        return ok != FALSE && written == data.size();
    }

    void WaitReadable(PortHandle, std::uint32_t micros) override {
        // A synchronous handle has no way to wait for input with a limit:
        // WaitCommEvent would block until an event, and overlapped I/O would
        // change how the port is opened. Reads return at once, so a plain
        // sleep between polls is the whole waiting scheme.
        ::Sleep(micros / 1000U);
    }

    void Close(PortHandle h) override { ::CloseHandle(Native(h)); }
};

}  // namespace

SerialPort& SystemSerialPort() {
    static Win32SerialPort port;
    return port;
}

}  // namespace plat
