#include "silent_device.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

SilentDevice::SilentDevice(const std::filesystem::path& portFolder, int number) {
    int slave = -1;
    std::array<char, 256> name{};
    if (::openpty(&master_, &slave, name.data(), nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name.data();
    std::filesystem::create_directories(portFolder);
    std::filesystem::create_symlink(path_, portFolder / ("COM" + std::to_string(number)));
}

SilentDevice::~SilentDevice() { ::close(master_); }

std::string SilentDevice::Received() {
    std::string bytes;
    std::array<char, 512> chunk{};
    for (;;) {
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        if (n <= 0) {
            return bytes;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

void SilentDevice::Send(std::string_view bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("the device could not answer");
    }
}

bool SilentDevice::Released() const { return DeviceReleased(path_); }

bool DeviceReleased(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
