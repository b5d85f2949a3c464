#pragma once

#include <string>

namespace dlg {

class Dialog;
class Wnd;

// One run of a dialog's data exchange: between its controls and the
// members bound to them. Saving reads the controls into the members;
// otherwise the members are written into the controls.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}

    bool SaveAndValidate() const { return save_; }

    // Makes `control` stand for the control `id` (in both directions).
    void Control(int id, Wnd& control);
    // The text of an edit or static control.
    void Text(int id, std::string& value);
    // The state of a check box: 0 clear, 1 ticked.
    void Check(int id, int& value);
    // A drop-down list: saving takes the selected item's text; writing
    // selects the first item that starts with the value, ignoring case.
    void ListString(int id, std::string& value);

private:
    Dialog& dialog_;
    bool save_;
};

}  // namespace dlg
