/*
 * Creates a dialog's window from its template through a peer and dispatches the window's messages
 * to the derived class's message map. It also tears the window down in a fixed order. A child
 * dialog registers with its parent dialog, so destroying the parent destroys the child too. Each
 * window has a call queue through which other threads run code on its thread. DoModal and Create
 * both open the window and then run OnInitDialog. DestroyWindow closes the call queues and sends
 * kDestroy, and only then detaches the controls and releases the peer.
 */
#include "dialog.h"

#include <algorithm>

#include "dialog_template.h"
#include "resource_ids.h"
#include "window_peer.h"

namespace dlg {

Dialog::Dialog(int templateId) : templateId_(templateId) {}

Dialog::~Dialog() {
    DestroyWindow();
    for (Dialog* child : childDialogs_) {
        child->parentDialog_ = nullptr;
    }
}

int Dialog::DoModal() {
    // A null parent makes a top-level window. The result is -1 when the template is missing or the
    // window already exists.
    if (!OpenWindow(nullptr)) {
        return -1;
    }
    OnInitDialog();
    const int result = peer_->RunModal();
    DestroyWindow();
    return result;
}

bool Dialog::Create(int templateId, Wnd* parent) {
    // The parent must be a live window inside a dialog, because the child registers in that
    // dialog's list.
    if (parent == nullptr || parent->Peer() == nullptr || parent->OwnerDialog() == nullptr) {
        return false;
    }
    templateId_ = templateId;
    if (!OpenWindow(parent->Peer())) {
        return false;
    }
    parentDialog_ = parent->OwnerDialog();
    parentDialog_->childDialogs_.push_back(this);
    OnInitDialog();
    return true;
}

bool Dialog::OpenWindow(WindowPeer* parent) {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(templateId_);
    // A dialog has at most one window at a time, so a second open fails.
    if (dialogTemplate == nullptr || peer_ != nullptr) {
        return false;
    }
    peer_ = CreateDialogPeer(*this, *dialogTemplate, parent);
    if (peer_ == nullptr) {
        return false;
    }
    Attach(peer_.get(), this);
    if (peer_->HasSystemMenu()) {
        systemMenu_.emplace(*peer_);
    }
    // The queue never wakes after CloseCalls, which comes before the peer goes.
    calls_.Open([this, peer = peer_.get()] { peer->Post([this] { calls_.RunPending(); }); });
    return true;
}

void Dialog::CloseCalls() {
    calls_.Close();
    // The recursion closes every descendant's queue before any window of the tree is torn down.
    for (Dialog* child : childDialogs_) {
        child->CloseCalls();
    }
}

void Dialog::DestroyWindow() {
    if (peer_ == nullptr) {
        return;
    }
    // Calls are closed first, so no queued call runs during teardown. kDestroy then reaches the
    // derived class's handler while its controls are still bound.
    CloseCalls();
    Message destroy{MessageKind::kDestroy};
    Dispatch(destroy);
    // ParentDestroyed clears the child's parent pointer first, so the child's own DestroyWindow
    // does not erase it from the list being iterated here.
    for (Dialog* child : childDialogs_) {
        child->ParentDestroyed();
    }
    childDialogs_.clear();
    if (parentDialog_ != nullptr) {
        std::erase(parentDialog_->childDialogs_, this);
        parentDialog_ = nullptr;
    }
    for (Wnd* control : boundControls_) {
        control->Attach(nullptr, nullptr);
    }
    boundControls_.clear();
    systemMenu_.reset();
    Attach(nullptr, nullptr);
    peer_.reset();
}

void Dialog::ParentDestroyed() {
    parentDialog_ = nullptr;
    DestroyWindow();
}

void Dialog::EndDialog(int result) {
    if (peer_ != nullptr) {
        peer_->EndModal(result);
    }
}

bool Dialog::UpdateData(bool saveAndValidate) {
    if (peer_ == nullptr) {
        return false;
    }
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void Dialog::BindControl(int id, Wnd& control) {
    // A control that is already bound keeps its first window, so a repeated exchange neither
    // rebinds it nor lists it twice. An id with no item leaves the control unbound.
    if (control.Peer() != nullptr || peer_ == nullptr) {
        return;
    }
    if (WindowPeer* item = peer_->Item(id)) {
        control.Attach(item, this);
        boundControls_.push_back(&control);
    }
}

void Dialog::SetItemText(int id, std::string_view text) {
    if (peer_ != nullptr) {
        peer_->SetItemText(id, text);
    }
}

void Dialog::MessageBoxOk(std::string_view text) {
    if (peer_ != nullptr) {
        peer_->MessageBoxOk(text, ExecutableName());
    }
}

SystemMenu* Dialog::GetSystemMenu() { return systemMenu_ ? &*systemMenu_ : nullptr; }

void Dialog::SetIcon(Icon icon, bool bigIcon) {
    if (peer_ != nullptr) {
        peer_->SetIcon(icon, bigIcon);
    }
}

bool Dialog::IsIconic() const { return peer_ != nullptr && peer_->IsIconic(); }

void Dialog::Default() {
    // Works only inside Dispatch, where current_ points at the message being handled.
    if (peer_ != nullptr && current_ != nullptr) {
        peer_->DefaultProcessing(*current_);
    }
}

bool Dialog::CallOnWindowThread(std::function<void()> call) { return calls_.Call(std::move(call)); }

void Dialog::Dispatch(Message& message) {
    // Saving the outer message lets a handler cause a nested dispatch; current_ is restored
    // afterwards.
    Message* const outer = current_;
    current_ = &message;
    const MessageMap map = GetMessageMap();
    const auto entry = std::find_if(map.begin(), map.end(), [&](const MessageEntry& e) {
        // Command and notify entries must also match the code and control id, while other kinds
        // match by kind alone. The first matching entry wins.
        const bool fromControl = message.kind == MessageKind::kCommand || message.kind == MessageKind::kNotify;
        return e.kind == message.kind && (!fromControl || (e.code == message.code && e.controlId == message.controlId));
    });
    if (entry != map.end()) {
        entry->thunk(*this, message);
    } else if (message.kind == MessageKind::kCommand && message.code == kBnClicked && message.controlId == IDOK) {
        OnOK();
    } else if (message.kind == MessageKind::kCommand && message.code == kBnClicked && message.controlId == IDCANCEL) {
        OnCancel();
    } else if (peer_ != nullptr) {
        peer_->DefaultProcessing(message);
    }
    current_ = outer;
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // The dialog ends only if the controls could be read back, that is, while the window exists.
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

MessageMap Dialog::GetMessageMap() const { return {}; }

}  // namespace dlg
