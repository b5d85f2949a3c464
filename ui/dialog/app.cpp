/*
 * Registers each constructed App for Instance; its destructor clears the registration only if it
 * is still the registered one.
 */
#include "app.h"

namespace dlg {
namespace {
App* g_app = nullptr;
}

App::App() { g_app = this; }

App::~App() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

App* App::Instance() { return g_app; }

}  // namespace dlg
