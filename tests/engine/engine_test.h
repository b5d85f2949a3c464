#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "counting_serial_port.h"
#include "fake_clock.h"
#include "file_bytes.h"
#include "hex_bytes.h"
#include "pty_device.h"
#include "recording_owner.h"
#include "temp_dir.h"

// A device on a fresh pseudo-terminal that the engine's handshake opens,
// an owner, a folder for images; the engine's globals are put back after
// every test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the image and makes it the owner's choice.
    std::filesystem::path UseImage(const Bytes& contents);
    void UseImagePath(const std::filesystem::path& path);

    // One job as the worker runs it (RunDownloadJob), on `clock` (or a
    // clock of its own) tied to the device thread, so that neither the
    // handshake's 50 ms windows nor the 10 s waits ever run out on a device
    // that a busy machine schedules late; `clock` shows the virtual time the
    // job took. Ends with the checks of ExpectEverythingClosed.
    void RunJob(FakeClock* clock = nullptr);

    // The port and the image are closed and no descriptor is left behind.
    void ExpectEverythingClosed();

    // The job's one typed outcome is the one its last text
    // stands for; progress only moves forward and never past the image.
    void ExpectTypedReportsMatchTheTexts();

    // The host's writes during RunJob, with their times on its clock.
    std::vector<TimedWrite> writes_;

    PtyDevice device_;
    RecordingOwner owner_;
    TempDir dir_;
    std::filesystem::path image_;
    std::size_t fdsAtStart_ = 0;
};
