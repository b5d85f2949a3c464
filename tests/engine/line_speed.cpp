// Apart from everything else: the kernel's termios2 headers clash with <termios.h>.
#include "line_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

LineSpeed ReadLineSpeed(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return {};
    }
    return {tio.c_ispeed, tio.c_ospeed};
}
