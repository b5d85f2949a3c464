#include "serial_link.h"

#include <algorithm>

#include "job_flags.h"
#include "link_settings.h"
#include "platform/clock.h"
#include "reset_pulse.h"
#include "result_codes.h"

plat::PortHandle g_hComm = plat::kInvalidPort;

namespace {

// A port that fails every read would raise the same message box for each of
// up to 151 reads; one box per job is enough, so the flag is reset on open.
bool s_readFailureReported = false;

plat::PortError s_lastOpenError;
ReadFacts s_lastRead;
plat::IoFailure s_lastWriteFailure;

plat::LineConfig LineFor(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits) {
    plat::LineConfig line;
    line.baud = baud;
    line.dataBits = byteSize;
    line.parity = parity == 1 ? plat::Parity::kOdd : parity == 2 ? plat::Parity::kEven : plat::Parity::kNone;
    line.stopBits = stopBits == 2 ? plat::StopBits::kTwo : plat::StopBits::kOne;
    line.raiseDtr = true;
    line.raiseRts = true;
    return line;
}

int OpenLine(const plat::PortName& name, const plat::LineConfig& line) {
    plat::SerialPort& port = plat::ActiveSerialPort();
    s_lastOpenError = {};
    if (!port.Open(name, s_lastOpenError)) {
        return 0;
    }
    if (!port.Configure(line, s_lastOpenError)) {
        port.Close();
        return 0;
    }
    // Whatever the board sent while it restarted is discarded with the rest.
    if (g_resetLine && !PulseReset(port, *g_resetLine, s_lastOpenError)) {
        port.Close();
        return 0;
    }
    port.Purge();
    g_hComm = port.Handle();
    s_lastOpenError = {};
    s_readFailureReported = false;
    return 1;
}

}  // namespace

int OpenComm(const char* name, std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits) {
    return OpenLine(plat::ParsePortName(name), LineFor(baud, byteSize, parity, stopBits));
}

std::uint8_t OpenPortByName(const char* name, std::uint32_t baud) {
    return OpenComm(name, baud, 8, NOPARITY, ONESTOPBIT) != 0 ? 0 : ERR_TX;
}

std::uint8_t OpenPort(int portNumber, std::uint32_t baud) {
    const plat::PortName name{portNumber, {}};
    return OpenLine(name, LineFor(baud, 8, NOPARITY, ONESTOPBIT)) != 0 ? 0 : ERR_TX;
}

const plat::PortError& LastOpenError() { return s_lastOpenError; }

const ReadFacts& LastReadFacts() { return s_lastRead; }

const plat::IoFailure& LastWriteFailure() { return s_lastWriteFailure; }

void ClosePort() {
    if (g_hComm != plat::kInvalidPort) {
        plat::ActiveSerialPort().Close();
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
    auto write = [&port](std::span<const std::uint8_t> part) {
        const auto limitMs = static_cast<std::uint32_t>(kCommWriteMsPerByte * part.size() + kCommWriteConstantMs);
        return port.Write(part, limitMs, g_bStop);
    };
    bool ok = write(data.first(1));
    if (ok && data.size() >= 2) {
        ok = write(data.subspan(1));
    }
    if (!ok) {
        s_lastWriteFailure = port.LastIoFailure();
    }
    return ok ? ERR_OK : ERR_TX;
}

std::uint8_t CommRead(IDownloadOwner* owner, std::span<std::uint8_t> buf, std::uint32_t timeoutMs) {
    plat::SerialPort& port = plat::ActiveSerialPort();
    plat::Clock& clock = plat::ActiveClock();

    const std::uint32_t start = clock.TickCount();
    s_lastRead = {};
    std::size_t& received = s_lastRead.received;
    for (;;) {
        std::size_t got = 0;
        if (!port.Read(buf.subspan(received), got)) {
            s_lastRead.portFailed = true;
            s_lastRead.failure = port.LastIoFailure();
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
        const std::uint32_t waited = clock.TickCount() - start;
        if (waited >= timeoutMs) {
            return ERR_RX_TIMEOUT;
        }
        clock.WaitInput(port, std::min(kCommPollPauseMs, timeoutMs - waited));
    }
}

void PauseUnlessStopped(std::uint32_t ms) {
    plat::Clock& clock = plat::ActiveClock();
    const std::uint32_t start = clock.TickCount();
    for (std::uint32_t slept = 0; slept < ms && !g_bStop.load(); slept = clock.TickCount() - start) {
        clock.Pause(ms - slept);
    }
}
