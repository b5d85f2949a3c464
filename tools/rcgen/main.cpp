// rcgen OUTPUT: writes the program's Win32 resource script to OUTPUT.
#include <cstdio>
#include <fstream>

#include "rc_writer.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rcgen OUTPUT.rc\n");
        return 2;
    }
    const std::optional<std::string> script = WriteResourceScript();
    if (!script) {
        return 1;
    }
    // Opened in binary mode, so the CRLF line ends the script carries are written unchanged.
    std::ofstream out(argv[1], std::ios::binary);
    out << *script;
    // Closing flushes the stream, so a failed write shows in its state below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "rcgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
