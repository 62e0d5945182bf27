// Probes of the menu UI's stand-in in ui/: a test sets them to see or script
// the calls. Only tests include this header.
#pragma once

#include "ui/ui_public.h"

// Each placeholder call that a caller's test watches is reported here with
// its name and its text argument ("" when it has none). Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);
// The service table the menu UI's stand-in was last started with (a copy,
// as the menu UI keeps one); zero before the first start.
extern uiimport_t cl_placeholderUIImports;
