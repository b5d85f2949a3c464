#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot_core.h"
#include "flash_double.h"

using Bytes = std::vector<std::uint8_t>;

// A board for the core on the host: the flash double, a captured line and a
// millisecond clock the test moves. Laid out like a small microcontroller:
// the marker in the page below the application region.
class TestBoard {
public:
    static constexpr std::uint32_t kPageSize = 1024;
    static constexpr std::uint32_t kWordSize = 4;
    static constexpr std::uint32_t kMarkerAddr = 0x7C00;
    static constexpr std::uint32_t kAppStart = 0x8000;

    explicit TestBoard(std::uint32_t appSize = 32 * 1024, pboot_config config = DefaultConfig());

    // Each 'Z' answered at once, no hold-off, a frame dropped after 40 ms of silence.
    static pboot_config DefaultConfig();

    // Power on (again): a fresh core over the flash as it is.
    void Boot();

    // Bytes from the host, arriving now; what the core answered to them.
    Bytes Feed(const Bytes& bytes);
    // Moves the clock and polls; what the core sent meanwhile.
    Bytes Wait(std::uint32_t ms);

    FlashDouble& Flash() { return flash_; }
    pboot_core& Core() { return core_; }
    const pboot_port& Port() const { return port_; }
    std::uint32_t Now() const { return now_; }
    // Times start_app was called, and with which address last.
    int Starts() const { return starts_; }
    std::uint32_t StartedAt() const { return startedAt_; }
    const std::vector<pboot_note>& Notes() const { return notes_; }
    bool Noted(pboot_note_kind kind, pboot_reason reason = PBOOT_REASON_NONE) const;
    Bytes App(std::uint32_t len) const { return flash_.Bytes(kAppStart, len); }

    // What admit_chunk answers; TAKE unless a test says otherwise.
    pboot_verdict verdict = PBOOT_TAKE;
    // Whether begin_image accepts a size.
    bool acceptImages = true;

private:
    Bytes TakeSent();

    FlashDouble flash_;
    pboot_port port_{};
    pboot_config config_;
    pboot_core core_{};
    std::uint32_t now_ = 1000;
    Bytes sent_;
    std::vector<pboot_note> notes_;
    int starts_ = 0;
    std::uint32_t startedAt_ = 0;
};
