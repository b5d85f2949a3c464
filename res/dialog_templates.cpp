#include "dialog_templates.h"

namespace res {

const DialogTemplate* FindDialogTemplate(int id) {
#ifdef _WIN32
    // COMn is the device itself: the page is exactly its template.
    const DialogTemplate* commPage = &kCommPageTemplate;
#else
    const DialogTemplate* commPage = &kMappedCommPageTemplate;
#endif
    for (const DialogTemplate* t : {&kAboutBoxTemplate, &kMainTemplate, &kAppPageTemplate, commPage}) {
        if (t->id == id) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace res
