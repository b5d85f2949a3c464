/*
 * TracePort wraps another SerialPort and forwards each call to it. It writes opens, closes, modem
 * line changes, failures and every byte read or written to standard error. Each line is stamped
 * with the seconds since the TracePort was made. Calls that carry no bytes or events, such as
 * Configure and Purge, pass straight through.
 */
#include "job/trace_port.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kBytesPerLine = 32;

}  // namespace

double TracePort::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TracePort::Line(double seconds, const char* direction, std::span<const std::uint8_t> bytes) const {
    // Long buffers are broken into lines of 32 bytes that share one stamp: 70 bytes give lines of
    // 32, 32 and 6.
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        std::string text;
        for (const std::uint8_t byte : bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at))) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(byte));
            text += hex;
        }
        // %10.6f pads the seconds to ten characters with six decimals, so the columns line up.
        std::fprintf(stderr, "%10.6f %s%s\n", seconds, direction, text.c_str());
    }
    std::fflush(stderr);
}

void TracePort::Note(const std::string& text) const {
    std::fprintf(stderr, "%10.6f %s\n", Seconds(), text.c_str());
    std::fflush(stderr);
}

bool TracePort::Open(const plat::PortName& name, plat::PortError& error) {
    const bool ok = inner_.Open(name, error);
    // A name with a COM number is shown as COMn, any other by its path.
    const std::string what = name.comNumber ? "COM" + std::to_string(*name.comNumber) : name.path;
    Note((ok ? "- open " : "- open failed: ") + what);
    return ok;
}

bool TracePort::Read(std::span<std::uint8_t> buf, std::size_t& got) {
    const bool ok = inner_.Read(buf, got);
    if (!ok) {
        Note("< read failed");
    } else if (got > 0) {
        Line(Seconds(), "<", buf.first(got));
    }
    return ok;
}

bool TracePort::Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) {
    // Stamped before the write and printed after it: the hex of a 4 KiB
    // frame takes half a millisecond to format, which would otherwise hold
    // the frame back after its first byte and open a gap on the line that
    // only tracing makes.
    const double seconds = Seconds();
    const bool ok = inner_.Write(data, timeoutMs, stop);
    // The bytes are printed even when the write failed, and the failure note follows them.
    Line(seconds, ">", data);
    if (!ok) {
        Note("> write failed");
    }
    return ok;
}

bool TracePort::SetModemLine(plat::ModemLine line, bool raised, plat::PortError& error) {
    // The note comes before the change and does not say whether it succeeded; any line other than
    // DTR is named RTS.
    Note(std::string(line == plat::ModemLine::kDtr ? "DTR" : "RTS") + (raised ? " raised" : " lowered"));
    return inner_.SetModemLine(line, raised, error);
}

void TracePort::Close() {
    // Checked before closing, so closing a port that was never open leaves no note.
    const bool wasOpen = inner_.Handle() != plat::kInvalidPort;
    inner_.Close();
    if (wasOpen) {
        Note("- closed");
    }
}
