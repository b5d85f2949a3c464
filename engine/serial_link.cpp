#include "serial_link.h"

#include <cstdio>

#include "job_flags.h"
#include "platform/clock.h"
#include "platform/open_failure.h"
#include "result_codes.h"

plat::PortHandle g_hComm = plat::kInvalidPort;

namespace {

// A port that fails every read would raise the same message box for each of
// up to 151 reads; one box per job is enough, so the flag is reset on open.
bool s_readFailureReported = false;

plat::PortError s_openError;

template <typename Step>
bool Retry(Step step) {
    for (int attempt = 0; attempt < kCommSetupAttempts; ++attempt) {
        if (step()) {
            return true;
        }
        plat::ActiveClock().Sleep(kCommRetryPauseMs);
    }
    return false;
}

}  // namespace

int OpenComm(const char* name, std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits) {
    plat::SerialPort& port = plat::ActiveSerialPort();

    g_hComm = port.Create(name);
    if (g_hComm == plat::kInvalidPort) {
        s_openError = plat::DescribeOpenFailure(name);
        return 0;
    }
    s_openError = {};

    auto failureExit = [&port, name] {
        s_openError = plat::DescribeOpenFailure(name);
        port.Close(g_hComm);
        g_hComm = plat::kInvalidPort;
        return 0;
    };

    if (!Retry([&] { return port.SetupQueues(g_hComm, kCommQueueBytes, kCommQueueBytes); })) {
        return failureExit();
    }
    port.Purge(g_hComm);

    plat::PortTimeouts timeouts;
    port.GetTimeouts(g_hComm, timeouts);
    timeouts.readInterval = plat::kReadReturnAtOnce;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = 0;
    timeouts.writeTotalMultiplier = kCommWriteMsPerByte;
    timeouts.writeTotalConstant = kCommWriteConstantMs;
    port.SetTimeouts(g_hComm, timeouts);

    // The fields not set below keep what the port reported; if it reported
    // nothing in five tries, they keep the defaults of PortState.
    plat::PortState state;
    Retry([&] { return port.GetState(g_hComm, state); });

    state.baudRate = baud;
    state.byteSize = byteSize;
    state.parity = parity;
    state.stopBits = stopBits;
    state.xonLim = 100;
    state.xoffLim = 100;
    state.xonChar = 0x11;
    state.xoffChar = 0x13;
    state.fBinary = true;
    state.fParity = parity != 0;
    state.fOutxCtsFlow = false;
    state.fOutxDsrFlow = false;
    state.fDtrControl = plat::kDtrControlEnable;
    state.fRtsControl = plat::kRtsControlEnable;
    state.fOutX = false;
    state.fInX = false;

    if (!Retry([&] { return port.SetState(g_hComm, state); })) {
        return failureExit();
    }
    plat::PortState check;
    port.GetState(g_hComm, check);
    port.Purge(g_hComm);
    s_readFailureReported = false;
    return 1;
}

std::uint8_t OpenPortByName(const char* name, std::uint32_t baud) {
    return OpenComm(name, baud, 8, NOPARITY, ONESTOPBIT) != 0 ? 0 : ERR_TX;
}

std::uint8_t OpenPort(int portNumber, std::uint32_t baud) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", portNumber);
    return OpenPortByName(name, baud);
}

const plat::PortError& LastOpenError() { return s_openError; }

void ClosePort() {
    if (g_hComm != plat::kInvalidPort) {
        plat::ActiveSerialPort().Close(g_hComm);
        g_hComm = plat::kInvalidPort;
    }
}

void FinishPort() {
    plat::ActiveClock().Sleep(kFinishPortPauseMs);
    ClosePort();
}

std::uint8_t CommWrite(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return ERR_NOTHING_TO_WRITE;
    }
    plat::SerialPort& port = plat::ActiveSerialPort();
    bool ok = port.Write(g_hComm, data.first(1));
    if (ok && data.size() >= 2) {
        ok = port.Write(g_hComm, data.subspan(1));
    }
    if (!ok) {
        port.ClearError(g_hComm);
        return ERR_TX;
    }
    return ERR_OK;
}

std::uint8_t CommRead(IDownloadOwner* owner, std::span<std::uint8_t> buf, std::uint32_t timeoutMs) {
    plat::SerialPort& port = plat::ActiveSerialPort();
    plat::Clock& clock = plat::ActiveClock();

    const std::uint32_t start = clock.TickCount();
    std::size_t received = 0;
    for (;;) {
        port.ClearError(g_hComm);
        std::size_t got = 0;
        if (!port.Read(g_hComm, buf.subspan(received), got)) {
            if (!s_readFailureReported) {
                s_readFailureReported = true;
                owner->ShowMessageBox("Failed to receive data!");
            }
            return ERR_RX_TIMEOUT;
        }
        // A stop wins over bytes that have just arrived.
        if (g_bStop.load()) {
            return ERR_STOPPED;
        }
        if (got > 0) {
            received += got;
            if (received >= buf.size()) {
                return ERR_OK;
            }
            continue;
        }
        if (clock.TickCount() - start >= timeoutMs) {
            return ERR_RX_TIMEOUT;
        }
        clock.WaitInput(port, g_hComm, kCommPollPauseMs);
    }
}
