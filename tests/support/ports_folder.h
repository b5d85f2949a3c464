#pragma once

#include <filesystem>

#include "scoped_env.h"
#include "temp_dir.h"

// A test's temporary folder whose "ports" folder is where this process, and
// the programs it starts, look for COM links while it lives.
class PortsFolder : public TempDir {
public:
    PortsFolder() : ports_("PELMORA_PORTS", Ports().string()) {}

    std::filesystem::path Ports() const { return Path() / "ports"; }

private:
    ScopedEnv ports_;
};
