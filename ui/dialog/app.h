#pragma once

namespace dlg {

class Wnd;

// The application object. The program defines exactly one, as a global;
// the toolkit's start-up code calls its InitInstance, and the program ends
// when that returns false.
class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    virtual bool InitInstance() = 0;

    // The program's one application object, or null before it exists.
    static App* Instance();

    Wnd* m_pMainWnd = nullptr;
};

}  // namespace dlg
