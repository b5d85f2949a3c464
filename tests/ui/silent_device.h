#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pty_device.h"

// A device that answers only what a test makes it send: the device's end of
// a pseudo-terminal, published as a COM name, that only collects what the
// host sends. The host's side is closed until the program opens it.
class SilentDevice {
public:
    // Publishes the device as COM<number> in `portFolder`.
    SilentDevice(const std::filesystem::path& portFolder, int number);

    const std::string& Path() const { return device_.SlavePath(); }

    // The bytes the host has sent since the last call.
    std::string Received();
    // Answers the host once, as a loader would.
    void Send(std::string_view bytes);

    bool Released() const;

private:
    PtyDevice device_;
};

// True when nobody holds the port at `path`: it opens, and its exclusive
// lock is free.
bool DeviceReleased(const std::string& path);
