#pragma once

class QApplication;

namespace dlgqt {

// What the system shows of the program: its name, version, icon and
// desktop entry, and the widget style every screen shows the same way.
void ConfigureApplication(QApplication& application);

}  // namespace dlgqt
