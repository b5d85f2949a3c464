#include "device_port.h"

#include <string>

DevicePort::DevicePort(int comNumber) {
    const std::string path = "\\\\.\\COM" + std::to_string(comNumber);
    handle_ = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(handle_, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 5000};
    if (::SetCommState(handle_, &dcb) == FALSE || ::SetCommTimeouts(handle_, &timeouts) == FALSE ||
        ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR) == FALSE) {
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

DevicePort::~DevicePort() {
    if (IsOpen()) {
        ::CloseHandle(handle_);
    }
}

Bytes DevicePort::Read(std::size_t count, DWORD limitMs) {
    Bytes got(count);
    std::size_t have = 0;
    const DWORD start = ::GetTickCount();
    while (have < count) {
        DWORD n = 0;
        if (::ReadFile(handle_, got.data() + have, static_cast<DWORD>(count - have), &n, nullptr) == FALSE) {
            break;
        }
        have += n;
        if (n == 0) {
            if (::GetTickCount() - start >= limitMs) {
                break;
            }
            ::Sleep(1);
        }
    }
    got.resize(have);
    return got;
}

Bytes DevicePort::Drain(DWORD ms) {
    Bytes all;
    const DWORD start = ::GetTickCount();
    std::uint8_t chunk[256];
    while (::GetTickCount() - start < ms) {
        DWORD n = 0;
        if (::ReadFile(handle_, chunk, sizeof chunk, &n, nullptr) == FALSE) {
            break;
        }
        all.insert(all.end(), chunk, chunk + n);
        if (n == 0) {
            ::Sleep(5);
        }
    }
    return all;
}

bool DevicePort::Write(std::span<const std::uint8_t> bytes) {
    DWORD written = 0;
    return ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

DWORD QueuedInput(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    ::ClearCommError(port, &errors, &status);
    return status.cbInQue;
}
