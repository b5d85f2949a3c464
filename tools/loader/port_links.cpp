#include "port_links.h"

#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

PortLinks::PortLinks(fs::path device) : device_(std::move(device)) {}

PortLinks::~PortLinks() {
    for (const fs::path& link : links_) {
        std::error_code ec;
        if (fs::read_symlink(link, ec) == device_ && !ec) {
            fs::remove(link, ec);
        }
    }
}

bool PortLinks::Add(const fs::path& link, std::string& error) {
    std::error_code ec;
    if (link.has_parent_path()) {
        fs::create_directories(link.parent_path(), ec);
        if (ec) {
            error = "cannot create " + link.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        error = link.string() + " exists and is not a symbolic link";
        return false;
    }
    // Made aside and renamed over the old one, so a host never finds the name missing.
    fs::path temporary = link;
    temporary += ".new" + std::to_string(::getpid());
    fs::remove(temporary, ec);
    fs::create_symlink(device_, temporary, ec);
    if (!ec) {
        fs::rename(temporary, link, ec);
    }
    if (ec) {
        error = "cannot link " + link.string() + " to " + device_.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    links_.push_back(link);
    return true;
}
