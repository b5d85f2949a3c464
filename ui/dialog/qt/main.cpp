// Start-up with Qt: the application object's InitInstance runs the program.
#include <QApplication>

#include "app.h"
#include "application.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    dlgqt::ConfigureApplication(application);
    dlg::App* app = dlg::App::Instance();
    if (app != nullptr && app->InitInstance()) {
        return QApplication::exec();
    }
    return 0;
}
