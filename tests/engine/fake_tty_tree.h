#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/tty_folders.h"

// A /dev and a /sys/class/tty of a test's own making, laid out as the kernel
// and udev lay out the real ones, under `root`.
class FakeTtyTree {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    explicit FakeTtyTree(std::filesystem::path root);

    plat::TtyFolders Folders() const { return {Dev(), Sys()}; }
    std::filesystem::path Dev() const { return root_ / "dev"; }
    std::filesystem::path Sys() const { return root_ / "sys"; }

    // A device node (an empty file does: nothing opens it).
    void AddDevice(const std::string& name) const;
    // An on-board UART's port type as the 8250 driver reports it ("0": no UART there).
    void AddUartType(const std::string& name, const std::string& type) const;
    // A USB adapter's tty whose USB device folder, holding `attributes`
    // (idVendor, product, ...), sits `levels` folders above the tty's device
    // node. Every real USB device has an idVendor; its other attributes may be missing.
    void AddUsbAdapter(const std::string& name, int levels, const Attributes& attributes) const;
    // udev's /dev/serial/by-id/<link> pointing at `target` relative to it.
    void AddByIdLink(const std::string& link, const std::string& target) const;

private:
    std::filesystem::path root_;
};
