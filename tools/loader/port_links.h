#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Symbolic links through which hosts find the device: "COMn" in the port
// folder (plat::PortsFolder()), and any other path asked for. Each is removed when this goes, unless
// another device has taken its name meanwhile.
class PortLinks {
public:
    explicit PortLinks(std::filesystem::path device);
    ~PortLinks();
    PortLinks(const PortLinks&) = delete;
    PortLinks& operator=(const PortLinks&) = delete;

    // Points `link` at the device, replacing a stale link of that name. A
    // file or folder that is not a link is left alone: false with the reason.
    bool Add(const std::filesystem::path& link, std::string& error);

private:
    std::filesystem::path device_;
    std::vector<std::filesystem::path> links_;
};
