#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_exchange.h"
#include "gui_call_queue.h"
#include "icon.h"
#include "message_map.h"
#include "system_menu.h"
#include "wnd.h"

namespace dlg {

class DialogPeer;

// A dialog made from one of the program's templates: run modally, or
// created as a child window of another window. Derived classes bind their
// members in DoDataExchange and route messages with GetMessageMap. No name
// here is one of windows.h's A/W macros (MessageBox, SetDlgItemText), so a
// Win32 backend can include both.
class Dialog : public Wnd {
public:
    explicit Dialog(int templateId);
    ~Dialog() override;

    // Runs the dialog as a modal window and destroys the window before it
    // returns. The result is what EndDialog was given.
    int DoModal();
    // Creates the window from template `templateId` as a child of `parent`,
    // visible only when the template says so.
    bool Create(int templateId, Wnd* parent);
    void EndDialog(int result);

    // Saving reads every bound control into its member; otherwise every
    // member is written into its control.
    bool UpdateData(bool saveAndValidate = true);

    void SetItemText(int id, std::string_view text);
    // A message box with an OK button, owned by this window, with the
    // executable's name as its caption. Returns when it is closed.
    void MessageBoxOk(std::string_view text);

    // Null when the window has no system menu.
    SystemMenu* GetSystemMenu();
    void SetIcon(Icon icon, bool bigIcon);
    bool IsIconic() const;

    // Hands the message being handled to the toolkit's default processing.
    void Default();

    // From any thread: runs `call` on the window's thread and waits for it.
    // False, without running it, when the window does not exist or goes
    // away before the call could start.
    bool CallOnWindowThread(std::function<void()> call);

    // Backends hand every message of the window to this.
    void Dispatch(Message& message);

    DialogPeer* DialogPeerOf() const { return peer_.get(); }

protected:
    virtual void DoDataExchange(DataExchange& dx);
    // The default runs the data exchange to write the members out.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual MessageMap GetMessageMap() const;

private:
    friend class DataExchange;

    bool OpenWindow(WindowPeer* parent);
    void DestroyWindow();
    // The window and its child dialogs are about to go: no more calls.
    void CloseCalls();
    // A parent destroyed this dialog's window along with its own.
    void ParentDestroyed();
    void BindControl(int id, Wnd& control);

    int templateId_;
    std::unique_ptr<DialogPeer> peer_;
    std::optional<SystemMenu> systemMenu_;
    std::vector<Wnd*> boundControls_;
    Dialog* parentDialog_ = nullptr;
    std::vector<Dialog*> childDialogs_;
    Message* current_ = nullptr;
    GuiCallQueue calls_;
};

}  // namespace dlg
