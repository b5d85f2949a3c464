#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "dialog_template.h"
#include "win32_api.h"
#include "window_peer.h"

namespace dlgw32 {

// A peer that stands for one window handle.
class HandlePeer {
public:
    virtual ~HandlePeer() = default;
    virtual HWND Handle() const = 0;

protected:
    HandlePeer() = default;
    HandlePeer(const HandlePeer&) = default;
    HandlePeer& operator=(const HandlePeer&) = default;
};

// The window handle behind a layer window, or null.
HWND HandleOfPeer(dlg::WindowPeer* peer);

// A control of a dialog. The dialog's window owns the control's window.
class ControlPeer final : public dlg::WindowPeer, public HandlePeer {
public:
    explicit ControlPeer(HWND hwnd) : hwnd_(hwnd) {}

    HWND Handle() const override { return hwnd_; }

    void Move(const dlg::Rect& rect, bool repaint) override;
    void Show(bool visible) override;
    dlg::Rect ClientRect() const override;
    void InsertTab(int index, std::string_view text) override;
    int CurrentTab() const override;
    void SetButtonIcon(dlg::Icon icon) override;

private:
    HWND hwnd_;
};

// A dialog window made by the system's dialog manager from the template
// resource of the same id: a top-level window that RunModal runs, or a
// child of another window. Its dialog procedure hands the messages to the
// layer's Dialog.
class Win32DialogPeer final : public dlg::DialogPeer, public HandlePeer {
public:
    Win32DialogPeer(dlg::Dialog& dialog, const res::DialogTemplate& dialogTemplate, HWND parent);
    ~Win32DialogPeer() override;
    Win32DialogPeer(const Win32DialogPeer&) = delete;
    Win32DialogPeer& operator=(const Win32DialogPeer&) = delete;

    // False when the system could not make the window.
    bool Created() const { return hwnd_ != nullptr; }
    HWND Handle() const override { return hwnd_; }

    void Move(const dlg::Rect& rect, bool repaint) override;
    void Show(bool visible) override;
    dlg::Rect ClientRect() const override;
    void InsertTab(int, std::string_view) override {}
    int CurrentTab() const override { return -1; }
    void SetButtonIcon(dlg::Icon) override {}

    dlg::WindowPeer* Item(int id) override;
    std::string ItemText(int id) const override;
    void SetItemText(int id, std::string_view text) override;
    int ItemCheck(int id) const override;
    void SetItemCheck(int id, int state) override;
    std::string ListSelection(int id) const override;
    void SelectListString(int id, std::string_view text) override;
    void SetIcon(dlg::Icon icon, bool big) override;
    bool IsIconic() const override;
    bool HasSystemMenu() const override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(unsigned command, std::string_view text) override;
    int RunModal() override;
    void EndModal(int result) override;
    void MessageBoxOk(std::string_view text, std::string_view caption) override;
    std::unique_ptr<dlg::PaintSurface> BeginPaint() override;
    void DefaultProcessing(dlg::Message& message) override;
    void Post(std::function<void()> call) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void InitDialog(HWND hwnd);
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Hands a message to the layer; false when it asked for the system's
    // default handling.
    bool Send(dlg::Message& message);
    void RunPosted();

    dlg::Dialog& dialog_;
    const res::DialogTemplate& template_;
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    bool topLevel_;
    bool defaulted_ = false;
    bool modalDone_ = false;
    int modalResult_ = 0;
    std::map<int, std::unique_ptr<ControlPeer>> controls_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace dlgw32
