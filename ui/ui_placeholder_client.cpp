// Placeholder until the menu UI lands: no menu exists, so menu lookups find
// nothing, parse sessions never open, no menu is ever full-screen, and the
// client's calls into the UI do nothing; it keeps the table it is started
// with for the tests. Its start, the commands it is asked to take, the menus
// it is asked to open and the connection screen are reported to the client's
// observer.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"
#include "common/cmd.h"
#include "ui/ui_public.h"

void (*cl_placeholderObserver)(const char *call, const char *argument);

static void UI_PlaceholderReport(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

uiimport_t cl_placeholderUIImports;

void UI_Init(int apiVersion, uiimport_t *imports, int inGame) {
    cl_placeholderUIImports = *imports;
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

void Menu_Reset() {}
void Menu_New(int) {}
void Menus_OpenByName(const char *) {}
void Menus_CloseAll() {}
void UI_Cursor_Show(int) {}
void Menu_PaintAll() {}
void Menu_Paint(menuDef_t *, int) {}
menuDef_t *Menus_FindByName(const char *) { return nullptr; }
itemDef_t *Menu_FindItemByName(menuDef_t *, const char *) { return nullptr; }
void Menu_GetPosition(const menuDef_t *, float *x, float *y) { *x = *y = 0; }
const char *Item_GetText(const itemDef_t *) { return ""; }
void Item_GetRect(const itemDef_t *, float rect[4]) { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
void Item_GetExtraFloats(const itemDef_t *, float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }
int Item_GetBackground(const itemDef_t *) { return 0; }
void String_Init() {}
int PC_StartParseSession(const char *, char **buffer) {
    *buffer = nullptr;
    return 0;
}
void PC_EndParseSession(char *) {}
char *PC_ParseExt() { return nullptr; }
int PC_ParseInt(int *) { return 1; }
int PC_ParseString(const char **) { return 1; }
int PC_ParseFloat(float *) { return 1; }
