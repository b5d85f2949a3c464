// The stalling device as a program of its own, for a host in another process
// (the Windows build under Wine among them): prints its pseudo-terminal's
// path, then serves one host after another until its standard input closes.
//
//   pelmora-stalling-device [--link PATH]
//     --link PATH   also a symbolic link at PATH to the pseudo-terminal
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "stalling_device.h"

int main(int argc, char** argv) {
    const char* link = nullptr;
    if (argc == 3 && std::string_view(argv[1]) == "--link") {
        link = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "Usage: pelmora-stalling-device [--link PATH]\n");
        return 2;
    }
    StallingDevice device;
    if (link != nullptr) {
        ::unlink(link);
        if (::symlink(device.Path().c_str(), link) != 0) {
            std::perror(link);
            return 1;
        }
    }
    std::printf("%s\n", device.Path().c_str());
    std::fflush(stdout);
    char sink[64];
    while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
    }
    if (link != nullptr) {
        ::unlink(link);
    }
    return 0;
}
