// Drives Pelmora.exe from outside, as Windows UI automation does: finds the
// main window by its title, the pages and controls by id, and sends what a
// user's actions send. Prints one "gui:" line per step, which the Windows
// stage looks for.
//
//   gui_driver download IMAGE   COM5, the path IMAGE, "Application", Run;
//                               waits for the download's last status text
//   gui_driver close-during-download IMAGE
//                               starts the download of IMAGE as above and,
//                               once it is sending, closes the main window;
//                               the program must end within 5 s, exit code 0
//   gui_driver about            opens the About box through the system
//                               command, and leaves it open
//   gui_driver close            closes the About box (if open) and the program
//   gui_driver tab N            makes tab N current with the arrow keys, as
//                               a user's keys do (the tab control notifies)
//   gui_driver menu             opens the system menu as Alt+Space does
//   gui_driver escape           presses Escape in the main window
#include <windows.h>
// commctrl.h after windows.h.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kIdcTab = 1000;
constexpr int kIdcCheckApp = 1005;
constexpr int kIdcEditApp = 1006;
constexpr int kIdcBtnRun = 1008;
constexpr int kIdcStatus = 1010;
constexpr int kIdcComboPort = 1015;
// The About entry's command with the low bits the system may set: only
// (command & 0xFFF0) may count.
constexpr WPARAM kAboutCommandWithLowBits = 0x0013;
constexpr UINT kSendLimitMs = 5000;
// How long a program may take to end after its window is closed mid-download.
constexpr DWORD kProgramEndLimitMs = 5000;

const wchar_t kMainTitle[] = L"Pelmora V1.1";
const wchar_t kAboutTitle[] = L"关于 Pelmora";
const char* const kFinalTexts[] = {"APP DownLoad Success !", "Hand shack fail !", "User Stop!",
                                   "Open serial port fail!"};

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), size, text.data(), count, nullptr, nullptr);
    return text;
}

void Say(const std::string& line) {
    std::printf("gui: %s\n", line.c_str());
    std::fflush(stdout);
}

int Fail(const std::string& why) {
    Say("FAIL " + why);
    return 1;
}

template <typename Found>
auto WaitFor(std::chrono::milliseconds limit, Found found) -> decltype(found()) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto result = found()) {
            return result;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return {};
        }
        std::this_thread::sleep_for(50ms);
    }
}

// The main window once shown: it exists hidden while it makes its pages.
HWND MainWindow(std::chrono::milliseconds limit) {
    return WaitFor(limit, []() -> HWND {
        const HWND main = FindWindowW(nullptr, kMainTitle);
        return main != nullptr && IsWindowVisible(main) ? main : nullptr;
    });
}

struct PageSearch {
    int id;
    HWND page;
};

BOOL CALLBACK FindPage(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (GetDlgItem(child, search->id) != nullptr) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

// The page of the tab control that holds control `id`.
HWND PageWith(HWND tab, int id) {
    PageSearch search{id, nullptr};
    EnumChildWindows(tab, FindPage, reinterpret_cast<LPARAM>(&search));
    return search.page;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kSendLimitMs, &copied);
    return text;
}

// A click as the button's own BM_CLICK makes it; returns without waiting
// for a message box the click may open.
bool Click(HWND button) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kSendLimitMs, &result) != 0 ||
           GetLastError() == ERROR_TIMEOUT;
}

// COM5, the path `image`, "Application", Run: the download's start as a
// user makes it. The Application page's status control, or null after a
// FAIL line.
HWND StartDownload(HWND main, const std::wstring& image) {
    const HWND tab = GetDlgItem(main, kIdcTab);
    const HWND appPage = tab != nullptr ? PageWith(tab, kIdcEditApp) : nullptr;
    const HWND commPage = tab != nullptr ? PageWith(tab, kIdcComboPort) : nullptr;
    if (appPage == nullptr || commPage == nullptr) {
        Fail("the tab control's pages were not found");
        return nullptr;
    }
    Say("pages found: Application and Comm Setting");

    // A selection by the user notifies the page; CB_SETCURSEL alone does not.
    const HWND port = GetDlgItem(commPage, kIdcComboPort);
    const LRESULT index =
        SendMessageW(port, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"COM5"));
    SendMessageW(port, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(commPage, WM_COMMAND, MAKEWPARAM(kIdcComboPort, CBN_SELCHANGE), reinterpret_cast<LPARAM>(port));
    Say("port selected: " + Utf8(WindowText(port)));

    SendMessageW(GetDlgItem(appPage, kIdcEditApp), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
    Say("path set: " + Utf8(WindowText(GetDlgItem(appPage, kIdcEditApp))));

    const HWND check = GetDlgItem(appPage, kIdcCheckApp);
    Click(check);
    if (SendMessageW(check, BM_GETCHECK, 0, 0) != BST_CHECKED) {
        Fail("\"Application\" is not ticked after a click");
        return nullptr;
    }
    Say("Application ticked");

    Click(GetDlgItem(appPage, kIdcBtnRun));
    Say("Run clicked");
    return GetDlgItem(appPage, kIdcStatus);
}

int Download(const std::wstring& image) {
    const HWND main = MainWindow(30s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    Say("main window found");
    const auto start = std::chrono::steady_clock::now();
    const HWND status = StartDownload(main, image);
    if (status == nullptr) {
        return 1;
    }

    std::string last;
    const auto end = start + 120s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = Utf8(WindowText(status));
        if (text != last && !text.empty()) {
            // Progress texts change often; the first of each ten per cent is enough.
            if (text.find('%') == std::string::npos || text.size() < 2 || text[text.size() - 2] == '0' ||
                last.find('%') == std::string::npos) {
                Say("status: " + text);
            }
            last = text;
        }
        for (const char* final : kFinalTexts) {
            if (text == final) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                Say("final status: " + text + " after " + std::to_string(ms.count()) + " ms");
                return text == kFinalTexts[0] ? 0 : 1;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return Fail("no final status text; last: " + last);
}

int About() {
    const HWND main = MainWindow(30s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    PostMessageW(main, WM_SYSCOMMAND, kAboutCommandWithLowBits, 0);
    const HWND about = WaitFor(10s, [] { return FindWindowW(nullptr, kAboutTitle); });
    if (about == nullptr) {
        return Fail("no About box after the system command 0x0013");
    }
    Say("about box open: " + Utf8(WindowText(about)) + ", button " + Utf8(WindowText(GetDlgItem(about, IDOK))));
    return 0;
}

int Close() {
    if (const HWND about = FindWindowW(nullptr, kAboutTitle)) {
        Click(GetDlgItem(about, IDOK));
        if (WaitFor(10s, [] { return FindWindowW(nullptr, kAboutTitle) == nullptr; })) {
            Say("about box closed");
        }
    }
    const HWND main = MainWindow(1s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!WaitFor(10s, [] { return FindWindowW(nullptr, kMainTitle) == nullptr; })) {
        return Fail("the main window is still there 10 s after SC_CLOSE");
    }
    Say("main window closed");
    return 0;
}

// Closes the main window while a download runs and waits for the program
// to end: the window's end stops the download and waits, bounded, for it.
int CloseDuringDownload(const std::wstring& image) {
    const HWND main = MainWindow(30s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return Fail("the main window's process cannot be opened");
    }
    const std::unique_ptr<void, decltype(&CloseHandle)> processHandle(process, CloseHandle);
    const HWND status = StartDownload(main, image);
    if (status == nullptr) {
        return 1;
    }
    const std::optional<std::string> sending = WaitFor(60s, [status]() -> std::optional<std::string> {
        std::string text = Utf8(WindowText(status));
        if (text.starts_with("Application...")) {
            return text;
        }
        return std::nullopt;
    });
    if (!sending) {
        return Fail("no \"Application...\" status; last: " + Utf8(WindowText(status)));
    }
    Say("status: " + *sending);

    // The close box's SC_CLOSE reaches the dialog as this.
    const auto closed = std::chrono::steady_clock::now();
    const auto since = [closed] {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count());
    };
    PostMessageW(main, WM_CLOSE, 0, 0);
    std::string windowGone;
    const auto end = closed + std::chrono::milliseconds(kProgramEndLimitMs);
    while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT) {
        if (windowGone.empty() && !IsWindow(main)) {
            windowGone = since();
        }
        if (std::chrono::steady_clock::now() >= end) {
            return Fail("Pelmora.exe still runs " + std::to_string(kProgramEndLimitMs) + " ms after WM_CLOSE");
        }
    }
    const std::string ended = since();
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    Say("main window gone " + (windowGone.empty() ? ended : windowGone) + " ms after WM_CLOSE");
    Say("Pelmora.exe ended " + ended + " ms after WM_CLOSE, exit code " + std::to_string(exitCode));
    return exitCode == 0 ? 0 : 1;
}

int Tab(int wanted) {
    const HWND main = MainWindow(30s);
    const HWND tab = main != nullptr ? GetDlgItem(main, kIdcTab) : nullptr;
    if (tab == nullptr) {
        return Fail("no tab control");
    }
    for (int step = 0; step < 4; ++step) {
        const auto current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
        if (current == wanted) {
            Say("tab " + std::to_string(wanted) + " current");
            return 0;
        }
        SendMessageW(tab, WM_KEYDOWN, current < wanted ? VK_RIGHT : VK_LEFT, 0);
    }
    return Fail("tab " + std::to_string(wanted) + " did not become current");
}

int Menu() {
    const HWND main = MainWindow(30s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    Say("system menu asked for");
    return 0;
}

int Escape() {
    const HWND main = MainWindow(1s);
    if (main == nullptr) {
        return Fail("no window titled \"Pelmora V1.1\"");
    }
    PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(main, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
    Say("escape pressed");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"download" && argc == 3) {
        return Download(argv[2]);
    }
    if (command == L"close-during-download" && argc == 3) {
        return CloseDuringDownload(argv[2]);
    }
    if (command == L"about" && argc == 2) {
        return About();
    }
    if (command == L"close" && argc == 2) {
        return Close();
    }
    if (command == L"tab" && argc == 3) {
        return Tab(_wtoi(argv[2]));
    }
    if (command == L"menu" && argc == 2) {
        return Menu();
    }
    if (command == L"escape" && argc == 2) {
        return Escape();
    }
    std::fprintf(
        stderr,
        "usage: gui_driver download IMAGE | close-during-download IMAGE | about | close | tab N | menu | escape\n");
    return 2;
}
