#pragma once

#include <string>
#include <vector>

// The command-line arguments after the program name, in UTF-8: the engine
// takes file names in UTF-8 on every system.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
