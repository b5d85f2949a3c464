/*
 * Starts a program with CreateProcessW, its standard handles on three anonymous pipes, keeping the
 * process handle and the parent's pipe ends in a Handles record. ReadOutput and ReadErrors block
 * on the parent's read ends, Stop closes the input write end so the child reads end of input, and
 * Wait waits and decodes the exit code. A child not waited for is terminated with exit code 1 and
 * waited for in the destructor.
 */
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "os/child_process.h"
#include "platform/win32/wide_text_w32.h"

namespace {

// A handle closed when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        Reset();
        h_ = other.h_;
        other.h_ = nullptr;
        return *this;
    }
    HANDLE Get() const { return h_; }
    void Reset() {
        // Both nullptr and INVALID_HANDLE_VALUE count as no handle.
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// Only the handles of the child being started may be inheritable while it
// starts: a job's pipe end inherited by another job would keep the pipe open
// after the job ended.
std::mutex g_startMutex;

std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? plat::Utf8Text(std::wstring_view(text, length)) : std::string();
    ::LocalFree(text);
    // System messages end in a line break, which is trimmed; an empty message falls back to the
    // bare number.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
    // Left bare only when non-empty and free of blanks and quotes; an empty argument becomes "" so
    // it is not dropped.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote; elsewhere they
        // are copied as they are. Example: say "hi" becomes "say \"hi\"".
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::size_t ReadSome(HANDLE pipe, std::span<char> buffer) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        return 0;  // ERROR_BROKEN_PIPE: the child has closed its end
    }
    return got;
}

}  // namespace

struct ChildProcess::Handles {
    Handle process;
    Handle input;
    Handle output;
    Handle errors;
    bool reaped = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

ChildProcess::~ChildProcess() {
    if (!handles_->reaped) {
        ::TerminateProcess(handles_->process.Get(), 1);
        Wait();
    }
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  std::string& error) {
    auto handles = std::make_unique<Handles>();
    // Held until CreateProcessW returns, so a start on another thread cannot inherit this child's
    // inheritable pipe ends.
    const std::lock_guard lock(g_startMutex);
    // Pipes are created inheritable; the ends the parent keeps are then made non-inheritable,
    // leaving only the child's ends to pass on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        error = LastErrorText();
        return nullptr;
    }
    // Each handle goes into an owner at once, so an early return closes whatever was already made.
    handles->output = Handle(outRead);
    Handle outChild(outWrite);
    if (!::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        error = LastErrorText();
        return nullptr;
    }
    handles->errors = Handle(errRead);
    Handle errChild(errWrite);
    // Our ends stay ours.
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // The child's standard input: closing our end is how it is stopped.
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0)) {
        error = LastErrorText();
        return nullptr;
    }
    Handle input(inRead);
    handles->input = Handle(inWrite);
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

    // Passing the application name means no search path lookup; the command line still repeats it,
    // quoted, as argv[0].
    const std::wstring application = plat::WideText(program);
    std::wstring commandLine = Quoted(application);
    for (const std::string& arg : args) {
        commandLine += L" " + Quoted(plat::WideText(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = outChild.Get();
    startup.hStdError = errChild.Get();
    PROCESS_INFORMATION info{};
    // bInheritHandles TRUE passes the inheritable handles; input, outChild and errChild close when
    // Start returns, so the parent reads end of output once the child ends.
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info)) {
        error = LastErrorText();
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    handles->process = Handle(info.hProcess);
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handles)));
}

std::size_t ChildProcess::ReadOutput(std::span<char> buffer) { return ReadSome(handles_->output.Get(), buffer); }

std::size_t ChildProcess::ReadErrors(std::span<char> buffer) { return ReadSome(handles_->errors.Get(), buffer); }

void ChildProcess::Stop() { handles_->input.Reset(); }

ChildExit ChildProcess::Wait() {
    ::WaitForSingleObject(handles_->process.Get(), INFINITE);
    handles_->reaped = true;
    DWORD code = 0;
    if (!::GetExitCodeProcess(handles_->process.Get(), &code)) {
        return {false, 0, "lost: " + LastErrorText()};
    }
    // Codes at or above 0xC0000000 are reported as an exception; otherwise exit code 3 becomes
    // "exit status 3".
    if (code >= 0xC0000000U) {
        char how[48];
        std::snprintf(how, sizeof how, "ended by exception 0x%08lX", static_cast<unsigned long>(code));
        return {false, 0, how};
    }
    return {true, static_cast<int>(code), "exit status " + std::to_string(code)};
}

std::string OwnExecutable(const char* argv0) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A truncated path fills the whole buffer, so the buffer doubles until it fits: a
        // 300-character path fails at 260 and fits at 520.
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return argv0;
        }
        if (length < path.size()) {
            path.resize(length);
            return plat::Utf8Text(path);
        }
        path.resize(path.size() * 2);
    }
}
