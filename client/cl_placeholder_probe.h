// Probes of the client's placeholders (the cinematics here, and the menu UI's
// stand-in in ui/): a test sets them to see or script the calls. Only tests
// include this header.
#pragma once

// Each placeholder call that a caller's test watches is reported here with
// its name and its text argument ("" when it has none). Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);
// What CIN_PlayCinematic answers (cl_placeholder_cin.cpp); -1 at first.
extern int cl_placeholderCinematicHandle;
