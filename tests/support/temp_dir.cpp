/*
 * Makes a uniquely named folder under the system temporary path, writes files into it from bytes
 * or as zero-filled sparse files, and removes the folder with all it holds on destruction.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string name = (fs::temp_directory_path() / "pelmora-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer must be writable;
    // a null return means no folder exists and the constructor throws.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("no temporary directory");
    }
    path_ = name;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path TempDir::WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
    fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

fs::path TempDir::SparseFile(const std::string& name, std::uintmax_t size) const {
    fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, size);
    return file;
}
