#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A device that answers only what a test makes it send: a pseudo-terminal published as a COM name,
// whose device end only collects what the host sends. The host's side is
// closed until the program opens it.
class SilentDevice {
public:
    // Publishes the device as COM<number> in `portFolder`.
    SilentDevice(const std::filesystem::path& portFolder, int number);
    ~SilentDevice();
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;

    const std::string& Path() const { return path_; }

    // The bytes the host has sent since the last call.
    std::string Received();
    // Answers the host once, as a loader would.
    void Send(std::string_view bytes);

    bool Released() const;

private:
    int master_ = -1;
    std::string path_;
};

// True when nobody holds the port at `path`: it opens, and its exclusive
// lock is free.
bool DeviceReleased(const std::string& path);
