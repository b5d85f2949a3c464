#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "geometry.h"
#include "icon.h"
#include "messages.h"

namespace res {
struct DialogTemplate;
}

// What the layer asks of a toolkit's windows. A backend implements these
// interfaces; the page logic never sees them.
namespace dlg {

class Dialog;

// One window: a dialog or one of its controls.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;

    virtual void Move(const Rect& rect, bool repaint) = 0;
    virtual void Show(bool visible) = 0;
    virtual Rect ClientRect() const = 0;

    // Tab controls.
    virtual void InsertTab(int index, std::string_view text) = 0;
    virtual int CurrentTab() const = 0;
    // Push buttons that show an icon.
    virtual void SetButtonIcon(Icon icon) = 0;

protected:
    WindowPeer() = default;
    WindowPeer(const WindowPeer&) = default;
    WindowPeer& operator=(const WindowPeer&) = default;
};

// Drawing while a kPaint message is handled.
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    virtual void EraseIconBackground() = 0;
    virtual void DrawIcon(Point at, Icon icon) = 0;

protected:
    PaintSurface() = default;
    PaintSurface(const PaintSurface&) = default;
    PaintSurface& operator=(const PaintSurface&) = default;
};

// A dialog window made from a template, with its controls addressed by id.
// The peer hands the window's messages to Dialog::Dispatch.
class DialogPeer : public WindowPeer {
public:
    virtual WindowPeer* Item(int id) = 0;
    virtual std::string ItemText(int id) const = 0;
    virtual void SetItemText(int id, std::string_view text) = 0;
    virtual int ItemCheck(int id) const = 0;
    virtual void SetItemCheck(int id, int state) = 0;
    // A drop-down list: the text of the selected item, empty when none.
    virtual std::string ListSelection(int id) const = 0;
    // Selects the first item that starts with `text`, ignoring case.
    virtual void SelectListString(int id, std::string_view text) = 0;

    virtual void SetIcon(Icon icon, bool big) = 0;
    virtual bool IsIconic() const = 0;

    // The window's system menu; false when it has none.
    virtual bool HasSystemMenu() const = 0;
    virtual void AppendSystemMenuSeparator() = 0;
    virtual void AppendSystemMenuItem(unsigned command, std::string_view text) = 0;

    // Runs a top-level dialog until EndModal; returns EndModal's result.
    virtual int RunModal() = 0;
    virtual void EndModal(int result) = 0;

    // A message box with an OK button, owned by this window.
    virtual void MessageBoxOk(std::string_view text, std::string_view caption) = 0;

    // Only while a kPaint message is handled.
    virtual std::unique_ptr<PaintSurface> BeginPaint() = 0;

    // The toolkit's own handling of a message that no handler took, or that
    // a handler passed on with Default().
    virtual void DefaultProcessing(Message& message) = 0;

    // From any thread: runs `call` on the window's thread, unless the window
    // is destroyed first. Returns at once.
    virtual void Post(std::function<void()> call) = 0;
};

// Made by the backend. `parent` is null for a top-level window; null when
// the window cannot be made.
std::unique_ptr<DialogPeer> CreateDialogPeer(Dialog& dialog, const res::DialogTemplate& dialogTemplate,
                                             WindowPeer* parent);

// The application's name as the system shows it in message boxes: the
// executable's file name without its extension.
std::string ExecutableName();

}  // namespace dlg
