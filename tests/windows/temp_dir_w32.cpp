// The engine tests' temporary folder (temp_dir.h) on Windows.
#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
    // Shared by every TempDir in the process, so each attempt tries a new number; with the process
    // id, names differ between processes too.
    static std::atomic<unsigned> made{0};
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = fs::temp_directory_path(ec) /
                ("pelmora-engine-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
        // Fails when the name already exists or on an error held in ec; the loop then tries the
        // next number, and after 100 failures the constructor throws.
        if (fs::create_directory(path_, ec)) {
            return;
        }
    }
    throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path TempDir::WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

fs::path TempDir::SparseFile(const std::string& name, std::uintmax_t size) const {
    const fs::path file = path_ / name;
    // Creates the file empty; resize_file then sets its length to `size` without writing any
    // bytes.
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, size);
    return file;
}
