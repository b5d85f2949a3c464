#pragma once

#include <memory>
#include <string>
#include <string_view>

// A file opened for appending only, never rewritten. Each Append is one
// write of a whole line at the file's end (O_APPEND, FILE_APPEND_DATA), so
// lines of several processes sharing the file never interleave, then flushed
// to the disk, so a crash loses at most the line being written.
class AppendFile {
public:
    // Nothing, and the reason in `error`, when the file cannot be opened.
    static std::unique_ptr<AppendFile> Open(const std::string& path, std::string& error);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // False, and the reason in `error`, when the line was not written whole.
    bool Append(std::string_view line, std::string& error);

    struct Handle;

private:
    explicit AppendFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// This machine's name, for the records.
std::string HostName();
