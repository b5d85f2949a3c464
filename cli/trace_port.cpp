#include "trace_port.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kBytesPerLine = 32;

}  // namespace

void TracePort::Line(const char* direction, std::span<const std::uint8_t> bytes) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        std::string text;
        for (const std::uint8_t byte : bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at))) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(byte));
            text += hex;
        }
        std::fprintf(stderr, "%8.3f %s%s\n", seconds, direction, text.c_str());
    }
    std::fflush(stderr);
}

void TracePort::Note(const char* text) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "%8.3f %s\n", seconds, text);
    std::fflush(stderr);
}

plat::PortHandle TracePort::Create(const char* name) {
    const plat::PortHandle h = inner_.Create(name);
    Note((std::string(h == plat::kInvalidPort ? "- open failed: " : "- open ") + name).c_str());
    return h;
}

bool TracePort::Read(plat::PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) {
    const bool ok = inner_.Read(h, buf, got);
    if (!ok) {
        Note("< read failed");
    } else if (got > 0) {
        Line("<", buf.first(got));
    }
    return ok;
}

bool TracePort::Write(plat::PortHandle h, std::span<const std::uint8_t> data) {
    Line(">", data);
    const bool ok = inner_.Write(h, data);
    if (!ok) {
        Note("> write failed");
    }
    return ok;
}

void TracePort::Close(plat::PortHandle h) {
    inner_.Close(h);
    Note("- closed");
}
