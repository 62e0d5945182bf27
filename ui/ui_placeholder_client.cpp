// Placeholder until the UI host lands: the client's calls into the UI do
// nothing but keep the table the UI is started with (also as the engine's
// `ui`); the host records the menu engine reads are empty, no menu file is
// loaded on demand, and no species, language, animation or saber is known.
// Its start, the commands it is asked to take, the menus it is asked to open
// and the connection screen are reported to the client's observer.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"
#include "common/cmd.h"
#include "ui/ui_local.h"

void (*cl_placeholderObserver)(const char *call, const char *argument);

static void UI_PlaceholderReport(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

uiimport_t cl_placeholderUIImports;
uiimport_t ui;
uiScreenState_t uis;
uiState_t uiInfo;

void UI_Init(int apiVersion, uiimport_t *imports, int inGame) {
    cl_placeholderUIImports = *imports;
    ui = *imports;
    UI_PlaceholderReport("UI_Init", va("%i %i", apiVersion, inGame));
}

int UI_ConsoleCommand() {
    UI_PlaceholderReport("UI_ConsoleCommand", Cmd_Argv(0));
    return 0;
}

void _UI_Refresh(int) {}
int _UI_IsFullscreen() { return 0; }
void UI_DrawConnect(const char *serverName, const char *) { UI_PlaceholderReport("UI_DrawConnect", serverName); }
void UI_SetActiveMenu(const char *menu, const char *) { UI_PlaceholderReport("UI_SetActiveMenu", menu ? menu : ""); }
void _UI_KeyEvent(int, int) {}
void _UI_MouseEvent(int, int) {}
void UI_UpdateConnectionString(const char *) {}
void UI_UpdateConnectionMessageString(const char *) {}

void UI_LoadMenus(const char *, int) {}
int UI_LanguageCount() { return 0; }
