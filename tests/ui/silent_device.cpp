#include "silent_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SilentDevice::SilentDevice(const std::filesystem::path& portFolder, int number) {
    std::filesystem::create_directories(portFolder);
    std::filesystem::create_symlink(device_.SlavePath(), portFolder / ("COM" + std::to_string(number)));
}

std::string SilentDevice::Received() {
    const Bytes bytes = device_.Leftover();
    return {bytes.begin(), bytes.end()};
}

void SilentDevice::Send(std::string_view bytes) { device_.Write(Bytes(bytes.begin(), bytes.end())); }

bool SilentDevice::Released() const { return DeviceReleased(Path()); }

bool DeviceReleased(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
