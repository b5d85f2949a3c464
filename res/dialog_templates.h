#pragma once

#include "dialog_template.h"

// The program's four dialog templates.
namespace res {

extern const DialogTemplate kAboutBoxTemplate;
extern const DialogTemplate kMainTemplate;
extern const DialogTemplate kAppPageTemplate;
extern const DialogTemplate kCommPageTemplate;
// The Comm page where COM names stand for devices of another kind (Linux):
// the template with a line that names the device a COM name opens.
extern const DialogTemplate kMappedCommPageTemplate;

}  // namespace res
