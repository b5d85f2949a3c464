#include "fake_tty_tree.h"

#include <fstream>

namespace fs = std::filesystem;

FakeTtyTree::FakeTtyTree(fs::path root) : root_(std::move(root)) {
    fs::create_directories(Dev());
    fs::create_directories(Sys());
}

void FakeTtyTree::AddDevice(const std::string& name) const { std::ofstream(Dev() / name).close(); }

void FakeTtyTree::AddUartType(const std::string& name, const std::string& type) const {
    fs::create_directories(Sys() / name);
    std::ofstream(Sys() / name / "type") << type << "\n";
}

void FakeTtyTree::AddUsbAdapter(const std::string& name, int levels, const Attributes& attributes) const {
    AddDevice(name);
    // The root hub above every adapter names itself too; it must never be taken for the adapter.
    const fs::path rootHub = root_ / "devices" / "usb1";
    fs::create_directories(rootHub);
    std::ofstream(rootHub / "idVendor") << "1d6b\n";
    std::ofstream(rootHub / "product") << "xHCI Host Controller\n";
    const fs::path usb = rootHub / ("1-" + name);
    fs::path node = usb;
    for (int level = 1; level <= levels; ++level) {
        node /= level == levels ? name : "1-" + name + ":1." + std::to_string(level);
    }
    fs::create_directories(node);
    for (const auto& [file, value] : attributes) {
        std::ofstream(usb / file) << value << "\n";
    }
    fs::create_directories(Sys() / name);
    fs::create_directory_symlink(node, Sys() / name / "device");
}

void FakeTtyTree::AddByIdLink(const std::string& link, const std::string& target) const {
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_symlink(target, Dev() / "serial" / "by-id" / link);
}
