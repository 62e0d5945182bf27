// Placeholder until the console lands: its input line exists with a width of
// 78 characters, nothing is drawn or scrolled, and every print is reported
// to the observer.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"

void (*cl_placeholderObserver)(const char *call, const char *argument);

field_t g_consoleField = {0, 0, 78, {}};
int g_console_field_width = 78;

static void Con_PlaceholderReport(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

void CL_ConsolePrint(const char *text) { Con_PlaceholderReport("CL_ConsolePrint", text); }
void Con_Init() {}
void Con_Close() { Key_SetCatcher(Key_GetCatcher() & ~KEYCATCHER_CONSOLE); }
void Con_ClearNotify() {}
void Con_RunConsole() {}
void Con_ToggleConsole_f() {
    Con_PlaceholderReport("Con_ToggleConsole_f", "");
    Key_SetCatcher(Key_GetCatcher() ^ KEYCATCHER_CONSOLE);
}
void Con_PageUp() {}
void Con_PageDown() {}
void Con_Top() {}
void Con_Bottom() {}
