#include "dialog_templates.h"

namespace res {

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate* t : {&kAboutBoxTemplate, &kMainTemplate, &kAppPageTemplate, &kCommPageTemplate}) {
        if (t->id == id) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace res
