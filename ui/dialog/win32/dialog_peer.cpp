/*
 * Binds a dlg::Dialog to a system dialog window built from its template: a top-level dialog from a
 * copy with WS_VISIBLE cleared, a child dialog directly under its parent's window. DialogProc
 * finds the peer through the window's DWLP_USER slot. OnMessage turns window messages into
 * dlg::Message values for the dialog's Dispatch, and a handler that calls DefaultProcessing hands
 * its message back to the system's dialog manager. RunModal pumps messages until EndModal sets
 * modalDone_. Post queues calls under postedMutex_ for the window's thread.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "dialog.h"
#include "dialog_init_data.h"
#include "platform/win32/wide_text_w32.h"
#include "resource_ids.h"
#include "win32_icons.h"
#include "win32_peers.h"

namespace dlgw32 {
namespace {

// Wakes the window's thread for calls that other threads posted.
constexpr UINT kRunPostedCalls = WM_APP + 1;

// The template resource of a top-level dialog, copied so that it can be
// made hidden: the layer initialises the dialog before RunModal shows it,
// as a modal dialog of the system appears only once initialised.
std::vector<DWORD> HiddenTemplate(int templateId) {
    const HINSTANCE module = ResourceModule();
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));
    const void* data = found != nullptr ? ::LockResource(::LoadResource(module, found)) : nullptr;
    if (data == nullptr) {
        return {};
    }
    const DWORD size = ::SizeofResource(module, found);
    // Rounding up to whole DWORDs keeps the copy 4-byte aligned with a zeroed tail: a 10-byte
    // template takes 3 elements, 12 bytes.
    std::vector<DWORD> copy((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::memcpy(copy.data(), data, size);
    // DLGTEMPLATEEX: version 1 and signature 0xFFFF, then help id, extended
    // style and style; DLGTEMPLATE starts with the style.
    WORD head[2];
    std::memcpy(head, copy.data(), sizeof head);
    // The index counts DWORDs: in the extended form the two words fill element 0, and the help id
    // and extended style fill elements 1 and 2, so the style is element 3.
    const std::size_t styleAt = head[0] == 1 && head[1] == 0xFFFF ? 3 : 0;
    copy[styleAt] &= ~static_cast<DWORD>(WS_VISIBLE);
    return copy;
}

dlg::Message Command(int id, int code) {
    dlg::Message message{dlg::MessageKind::kCommand};
    message.controlId = id;
    message.code = code;
    return message;
}

// Calls BeginPaint in its constructor and EndPaint in its destructor, so a surface must live only
// within the handling of one WM_PAINT.
class WindowPaintSurface final : public dlg::PaintSurface {
public:
    explicit WindowPaintSurface(HWND hwnd) : hwnd_(hwnd), dc_(::BeginPaint(hwnd, &paint_)) {}
    ~WindowPaintSurface() override { ::EndPaint(hwnd_, &paint_); }
    WindowPaintSurface(const WindowPaintSurface&) = delete;
    WindowPaintSurface& operator=(const WindowPaintSurface&) = delete;

    void EraseIconBackground() override { ::SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc_), 0); }
    void DrawIcon(dlg::Point at, dlg::Icon icon) override { ::DrawIcon(dc_, at.x, at.y, IconHandle(icon)); }

private:
    HWND hwnd_;
    // Declared before dc_, so it is zeroed first and then filled by BeginPaint in dc_'s
    // initialiser; in the other order the zeroing would wipe out what EndPaint needs.
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace

// The create calls send WM_INITDIALOG before they return, with self as its lParam, so DialogProc
// stores the peer and sets hwnd_ during construction. When no template is found, the peer is left
// without a window.
Win32DialogPeer::Win32DialogPeer(dlg::Dialog& dialog, const res::DialogTemplate& dialogTemplate, HWND parent)
    : dialog_(dialog), template_(dialogTemplate), topLevel_(parent == nullptr) {
    const HINSTANCE module = ResourceModule();
    const auto self = reinterpret_cast<LPARAM>(this);
    if (topLevel_) {
        const std::vector<DWORD> hidden = HiddenTemplate(dialogTemplate.id);
        if (hidden.empty()) {
            return;
        }
        // Without an owner the active window owns the dialog.
        owner_ = ::GetActiveWindow();
        ::CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(hidden.data()), owner_, DialogProc,
                                     self);
    } else {
        ::CreateDialogParamW(module, MAKEINTRESOURCEW(dialogTemplate.id), parent, DialogProc, self);
    }
}

// DWLP_USER is cleared first so that messages sent during DestroyWindow find no peer and get FALSE
// instead of reaching this object while it is being destroyed.
Win32DialogPeer::~Win32DialogPeer() {
    if (hwnd_ != nullptr) {
        ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        ::DestroyWindow(hwnd_);
    }
}

// Until WM_INITDIALOG stores the peer, messages find no pointer and go to the system unhandled.
// Returning TRUE for WM_INITDIALOG lets the system give focus to the dialog's default control.
INT_PTR CALLBACK Win32DialogPeer::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        reinterpret_cast<Win32DialogPeer*>(lParam)->InitDialog(hwnd);
        return TRUE;
    }
    auto* peer = reinterpret_cast<Win32DialogPeer*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return peer != nullptr ? peer->OnMessage(msg, wParam, lParam) : FALSE;
}

// Only controls that have their own id and exist in the window get a ControlPeer; IDC_STATIC is
// skipped because many statics can share it.
void Win32DialogPeer::InitDialog(HWND hwnd) {
    hwnd_ = hwnd;
    for (const res::ControlTemplate& control : template_.controls) {
        if (control.id == IDC_STATIC) {
            continue;
        }
        if (const HWND item = ::GetDlgItem(hwnd_, control.id)) {
            controls_[control.id] = std::make_unique<ControlPeer>(item);
        }
    }
    ApplyDialogInitData(hwnd_, template_.id);
}

// A handler can make this window receive another message before Dispatch returns, so the outer
// flag is saved and restored around the call. The result is true unless this handler called
// DefaultProcessing.
bool Win32DialogPeer::Send(dlg::Message& message) {
    const bool outer = defaulted_;
    defaulted_ = false;
    dialog_.Dispatch(message);
    const bool handled = !defaulted_;
    defaulted_ = outer;
    return handled;
}

// A FALSE result passes the message to the system's dialog manager, and messages not listed here
// never reach the dialog.
INT_PTR Win32DialogPeer::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        dlg::Message message = Command(LOWORD(wParam), HIWORD(wParam));
        return Send(message) ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        dlg::Message message{dlg::MessageKind::kNotify};
        message.controlId = static_cast<int>(header->idFrom);
        message.code = static_cast<int>(header->code);
        if (!Send(message)) {
            return FALSE;
        }
        ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, static_cast<LONG_PTR>(message.result));
        return TRUE;
    }
    case WM_SYSCOMMAND: {
        dlg::Message message{dlg::MessageKind::kSysCommand};
        message.command = static_cast<unsigned>(wParam);
        message.lParam = static_cast<long>(lParam);
        return Send(message) ? TRUE : FALSE;
    }
    case WM_PAINT: {
        dlg::Message message{dlg::MessageKind::kPaint};
        return Send(message) ? TRUE : FALSE;
    }
    case WM_QUERYDRAGICON: {
        // One of the messages whose result is the dialog procedure's own.
        dlg::Message message{dlg::MessageKind::kQueryDragIcon};
        if (!Send(message)) {
            return FALSE;
        }
        // The handler stores an icon id in result; its handle is returned directly as the drag
        // icon.
        return reinterpret_cast<INT_PTR>(IconHandle(dlg::Icon(static_cast<int>(message.result))));
    }
    case WM_SHOWWINDOW: {
        dlg::Message message{dlg::MessageKind::kShowWindow};
        message.show = wParam != 0;
        Send(message);
        // Returns FALSE whatever the handler did, so the system's own show handling still runs.
        return FALSE;
    }
    case kRunPostedCalls: RunPosted(); return TRUE;
    default: return FALSE;
    }
}

void Win32DialogPeer::DefaultProcessing(dlg::Message&) {
    // The dialog procedure returns FALSE, and the system's dialog manager
    // handles the message: it paints, runs the system commands, and makes
    // closing the window a click on Cancel.
    defaulted_ = true;
}

// Any thread may call this. The lock covers only the queue, and the posted message makes the
// window's thread run RunPosted. Each Post sends its own message, so a later wake may find the
// queue already emptied.
void Win32DialogPeer::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(call));
    }
    ::PostMessageW(hwnd_, kRunPostedCalls, 0, 0);
}

void Win32DialogPeer::RunPosted() {
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(postedMutex_);
        // The queue is taken whole under the lock and the calls run outside it, so a call may Post
        // again without deadlock; such calls run on the next wake.
        calls.swap(posted_);
    }
    for (const std::function<void()>& call : calls) {
        call();
    }
}

void Win32DialogPeer::Move(const dlg::Rect& rect, bool repaint) {
    ::MoveWindow(hwnd_, rect.left, rect.top, rect.Width(), rect.Height(), repaint ? TRUE : FALSE);
}

void Win32DialogPeer::Show(bool visible) { ::ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

dlg::Rect Win32DialogPeer::ClientRect() const {
    RECT rect{};
    ::GetClientRect(hwnd_, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// Null for IDC_STATIC, for ids the window lacked at WM_INITDIALOG, and for ids the template does
// not list.
dlg::WindowPeer* Win32DialogPeer::Item(int id) {
    const auto it = controls_.find(id);
    return it != controls_.end() ? it->second.get() : nullptr;
}

std::string Win32DialogPeer::ItemText(int id) const {
    const HWND item = ::GetDlgItem(hwnd_, id);
    if (item == nullptr) {
        return {};
    }
    // One more than the text length, for the terminator that GetDlgItemTextW writes; the string is
    // then cut to the count it returns.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
    const UINT length = ::GetDlgItemTextW(hwnd_, id, text.data(), static_cast<int>(text.size()));
    text.resize(length);
    return plat::Utf8Text(text);
}

void Win32DialogPeer::SetItemText(int id, std::string_view text) {
    ::SetDlgItemTextW(hwnd_, id, plat::WideText(text).c_str());
}

// An indeterminate check box reads as 0, like an unchecked one.
int Win32DialogPeer::ItemCheck(int id) const { return ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED ? 1 : 0; }

void Win32DialogPeer::SetItemCheck(int id, int state) {
    ::CheckDlgButton(hwnd_, id, state != 0 ? BST_CHECKED : BST_UNCHECKED);
}

std::string Win32DialogPeer::ListSelection(int id) const {
    const LRESULT index = ::SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        return {};
    }
    const LRESULT length = ::SendDlgItemMessageW(hwnd_, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendDlgItemMessageW(hwnd_, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return plat::Utf8Text(text);
}

void Win32DialogPeer::SelectListString(int id, std::string_view text) {
    // From the first item: the first that starts with the text, any case.
    const std::wstring wide = plat::WideText(text);
    ::SendDlgItemMessageW(hwnd_, id, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32DialogPeer::SetIcon(dlg::Icon icon, bool big) {
    ::SendMessageW(hwnd_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(IconHandle(icon)));
}

bool Win32DialogPeer::IsIconic() const { return ::IsIconic(hwnd_) != FALSE; }

bool Win32DialogPeer::HasSystemMenu() const { return topLevel_ && ::GetSystemMenu(hwnd_, FALSE) != nullptr; }

void Win32DialogPeer::AppendSystemMenuSeparator() {
    ::AppendMenuW(::GetSystemMenu(hwnd_, FALSE), MF_SEPARATOR, 0, nullptr);
}

void Win32DialogPeer::AppendSystemMenuItem(unsigned command, std::string_view text) {
    ::AppendMenuW(::GetSystemMenu(hwnd_, FALSE), MF_STRING, command, plat::WideText(text).c_str());
}

// The owner is disabled only if it was enabled. EnableWindow returns FALSE when the window had
// been enabled, so only an owner that this call disabled is enabled again at the end.
int Win32DialogPeer::RunModal() {
    // Only a top-level dialog whose window was made can run modally; any other gets -1.
    if (!topLevel_ || hwnd_ == nullptr) {
        return -1;
    }
    // As the system's modal dialogs do: the owner takes no input meanwhile.
    const bool ownerEnabled = owner_ != nullptr && ::EnableWindow(owner_, FALSE) == FALSE;
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
    // modalDone_ is checked after each dispatch, so an EndModal called by a handler takes effect
    // once that message is done.
    while (!modalDone_) {
        MSG msg;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // 0 means WM_QUIT was taken, and posting it again lets the outer message loop end too; -1,
        // an error, only ends the modal loop.
        if (got <= 0) {
            if (got == 0) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            }
            break;
        }
        // IsDialogMessageW gives the dialog keyboard navigation such as Tab between controls; a
        // message it takes is not dispatched again.
        if (!::IsDialogMessageW(hwnd_, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before this window hides, so that it becomes
    // the active window again.
    if (ownerEnabled) {
        ::EnableWindow(owner_, TRUE);
    }
    ::ShowWindow(hwnd_, SW_HIDE);
    return modalResult_;
}

void Win32DialogPeer::EndModal(int result) {
    modalResult_ = result;
    modalDone_ = true;
    // Wakes the modal loop, which may be waiting for a message.
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void Win32DialogPeer::MessageBoxOk(std::string_view text, std::string_view caption) {
    ::MessageBoxW(hwnd_, plat::WideText(text).c_str(), plat::WideText(caption).c_str(), MB_OK);
}

std::unique_ptr<dlg::PaintSurface> Win32DialogPeer::BeginPaint() { return std::make_unique<WindowPaintSurface>(hwnd_); }

}  // namespace dlgw32

namespace dlg {

// A null parent gives a top-level dialog. A parent peer without a window handle, or a window that
// could not be made, gives null.
std::unique_ptr<DialogPeer> CreateDialogPeer(Dialog& dialog, const res::DialogTemplate& dialogTemplate,
                                             WindowPeer* parent) {
    const HWND parentWindow = dlgw32::HandleOfPeer(parent);
    if (parent != nullptr && parentWindow == nullptr) {
        return nullptr;
    }
    auto peer = std::make_unique<dlgw32::Win32DialogPeer>(dialog, dialogTemplate, parentWindow);
    if (!peer->Created()) {
        return nullptr;
    }
    return peer;
}

}  // namespace dlg
