#include "os/arguments.h"

// The arguments are the bytes of the names, which are UTF-8 already.
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
