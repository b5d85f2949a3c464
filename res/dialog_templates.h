#pragma once

#include "dialog_template.h"

// The program's four dialog templates.
namespace res {

extern const DialogTemplate kAboutBoxTemplate;
extern const DialogTemplate kMainTemplate;
extern const DialogTemplate kAppPageTemplate;
extern const DialogTemplate kCommPageTemplate;

}  // namespace res
