/*
 * Finds the processes that hold a serial device and puts them in words. FindPortHolders resolves
 * the device, scans every process's descriptor links under the proc folder for it, then adds the
 * live owner of a UUCP lock file, merging it into a process already found; DescribeHolders joins
 * the result. A pseudo-terminal's own master end is left out, so the program serving it is not
 * reported as a holder.
 */
#include "port_holders.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace plat {
namespace fs = std::filesystem;

namespace {

std::optional<long> WholeNumber(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only positive whole numbers pass: "", "12a", "-3" and "0" give nothing, so callers that
    // accept index 0 test for "0" first.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::string CommandOf(const fs::path& proc, long pid) {
    std::ifstream in(proc / std::to_string(pid) / "comm");
    std::string command;
    std::getline(in, command);
    return command;
}

// Signal 0 only checks that the process exists; EPERM means it exists under another user.
bool Alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// A pseudo-terminal's index for /dev/pts/N, the one its master's fdinfo names.
std::optional<long> PtyIndex(const fs::path& device) {
    if (device.parent_path() != "/dev/pts") {
        return std::nullopt;
    }
    const std::string name = device.filename().string();
    if (name == "0") {
        return 0;
    }
    return WholeNumber(name);
}

// What a process's descriptor stands for: a path, "socket:[...]", ...
std::string LinkText(const std::string& link) {
    std::array<char, 512> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // readlink does not terminate the text; a target that fills all 512 bytes may be cut, so it is
    // dropped as empty.
    return n > 0 && static_cast<std::size_t>(n) < target.size() ? std::string(target.data(), static_cast<std::size_t>(n))
                                                                 : std::string();
}

// Whether a process's descriptor, shown at /proc/<pid>/fdinfo/<fd>, is the master of pseudo-terminal `index`.
bool IsMasterOf(const std::string& fdInfo, long index) {
    std::ifstream info(fdInfo);
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("tty-index:")) {
            std::string_view value(line);
            value.remove_prefix(std::strlen("tty-index:"));
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            // Leading blanks are skipped, so "tty-index:\t7" yields 7; the first such line
            // decides.
            const std::optional<long> n = value == "0" ? std::optional<long>(0) : WholeNumber(value);
            return n == index;
        }
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Processes with the device open, except this one and the device's own end.
// The system names each open file by its path, so the device's path is
// compared as text: a look at every descriptor of every process has to be
// cheap, it happens at each open.
void AddOpeners(const fs::path& device, const fs::path& proc, std::vector<PortHolder>& holders) {
    const std::optional<long> ptyIndex = PtyIndex(device);
    const std::string devicePath = device.string();
    const long self = static_cast<long>(::getpid());
    const Dir processes(::opendir(proc.c_str()));
    if (!processes) {
        return;
    }
    while (const dirent* entry = ::readdir(processes.get())) {
        // Entries that are not numbers are not processes; this process is skipped so that its own
        // open is not counted.
        const std::optional<long> pid = WholeNumber(entry->d_name);
        if (!pid || *pid == self) {
            continue;
        }
        const std::string processDir = proc.string() + "/" + entry->d_name;
        // A process whose descriptors cannot be listed, another user's or one that has exited, is
        // passed over.
        const Dir fds(::opendir((processDir + "/fd").c_str()));
        if (!fds) {
            continue;
        }
        bool opened = false;
        bool deviceEnd = false;
        while (const dirent* fd = ::readdir(fds.get())) {
            if (fd->d_name[0] == '.') {
                continue;
            }
            const std::string target = LinkText(processDir + "/fd/" + fd->d_name);
            if (target == devicePath) {
                opened = true;
            } else if (ptyIndex && (target == "/dev/ptmx" || target == "/dev/pts/ptmx") &&
                       IsMasterOf(processDir + "/fdinfo/" + fd->d_name, *ptyIndex)) {
                // The master of this pseudo-terminal is the device's other end, such as the
                // program that created it.
                deviceEnd = true;
            }
        }
        // A process is reported once, however many descriptors it has on the device.
        if (opened && !deviceEnd) {
            holders.push_back({*pid, CommandOf(proc, *pid), {}});
        }
    }
}

// A UUCP-style lock file: the pid in ASCII, or as a binary int by older programs.
std::optional<long> LockOwner(const fs::path& lockFile) {
    std::ifstream in(lockFile, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t first = content.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
        const std::size_t last = content.find_last_not_of(" \t\r\n");
        // E.g. "  4711\n" trims to "4711" and gives 4711.
        if (const std::optional<long> pid = WholeNumber(std::string_view(content).substr(first, last - first + 1))) {
            return pid;
        }
    }
    // Otherwise content of exactly sizeof(int) bytes is read as a native int.
    if (content.size() == sizeof(int)) {
        int pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid > 0 ? std::optional<long>(pid) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& device, const HolderFolders& folders) {
    std::vector<PortHolder> holders;
    std::error_code ec;
    // The canonical form lets a by-id link or a relative path match the path that descriptors link
    // to.
    const fs::path path = fs::canonical(device, ec);
    struct stat st {};
    // Anything that is not a character device has no holders.
    if (ec || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return holders;
    }
    AddOpeners(path, folders.proc, holders);
    // A lock file that outlived its program says nothing.
    const fs::path lockFile = folders.locks / ("LCK.." + path.filename().string());
    if (const std::optional<long> pid = LockOwner(lockFile);
        pid && *pid != static_cast<long>(::getpid()) && Alive(*pid)) {
        // A lock owner already found as an opener gets the lock file added instead of a second
        // entry.
        const auto known = std::find_if(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == *pid; });
        if (known != holders.end()) {
            known->lockFile = lockFile.string();
        } else {
            holders.push_back({*pid, CommandOf(folders.proc, *pid), lockFile.string()});
        }
    }
    return holders;
}

std::string DescribeHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        // E.g. "pid 4711 (minicom), its lock file …/LCK..ttyUSB0; pid 5120".
        text += text.empty() ? "" : "; ";
        text += "pid " + std::to_string(holder.pid);
        if (!holder.command.empty()) {
            text += " (" + holder.command + ")";
        }
        if (!holder.lockFile.empty()) {
            text += ", its lock file " + holder.lockFile;
        }
    }
    return text;
}

}  // namespace plat
