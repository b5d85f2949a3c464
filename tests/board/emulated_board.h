#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

// The emulated micro:bit as users start it, through scripts/board.sh: QEMU
// runs the loader, the board's UART is a pseudo-terminal linked as COMn in
// the ports folder, and QEMU's monitor reads the flash and resets the board.
class EmulatedBoard {
public:
    // Starts the board as COM`com` in `ports`; `work` holds the monitor's socket.
    EmulatedBoard(const std::filesystem::path& ports, int com, const std::filesystem::path& work);
    // Ends board.sh as Ctrl-C does, so that QEMU and the link go with it.
    ~EmulatedBoard();
    EmulatedBoard(const EmulatedBoard&) = delete;
    EmulatedBoard& operator=(const EmulatedBoard&) = delete;

    // The board's pseudo-terminal; empty when it did not come up (see Log()).
    const std::string& Pty() const { return pty_; }
    std::string Log() const;
    const std::filesystem::path& MonitorPath() const { return monitor_; }

    // One monitor command; its answer without the echo and the prompts.
    std::string Monitor(const std::string& command) const;
    // `size` bytes of the board's flash from `address`, as its CPU reads them.
    std::vector<std::uint8_t> Flash(std::uint32_t address, std::uint32_t size) const;
    // The reset button (flash kept, RAM lost), with nobody on the line.
    void Reset() const;
    // Where the CPU is now: the loader runs below 0x8000, an application above.
    std::uint32_t ProgramCounter() const;
    // Reads the board's line (the test opens the pseudo-terminal itself) until
    // `text` has arrived or `timeoutMs` passed; returns everything read.
    std::string ReadLine(const std::string& text, int timeoutMs) const;
    // Writes bytes to the board as a host would, then reads as ReadLine does.
    std::string WriteLine(const std::vector<std::uint8_t>& bytes, const std::string& text, int timeoutMs) const;
    // A terminal on the line first, then the reset button, then ReadLine.
    std::string ResetAndReadLine(const std::string& text, int timeoutMs) const;

private:
    std::string Watch(const std::vector<std::uint8_t>& bytes, bool reset, const std::string& text, int timeoutMs) const;

    std::filesystem::path monitor_;
    std::filesystem::path work_;
    std::unique_ptr<ChildProcess> script_;
    std::string pty_;
};
