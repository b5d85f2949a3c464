#pragma once

#include <cstddef>
#include <filesystem>

// Open descriptors of this process, from /proc/self/fd: a handle the engine
// forgot to close shows up as one more.
std::size_t OpenFdCount();

// How many of them refer to `path` (a file, or a pseudo-terminal's /dev/pts/N).
std::size_t OpenFdsTo(const std::filesystem::path& path);

// Waits until nothing refers to `path` any more, for at most `limitMs`; true when it happened.
bool AwaitNoFdsTo(const std::filesystem::path& path, int limitMs);
