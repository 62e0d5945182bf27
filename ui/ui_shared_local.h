// What the menu engine's files (ui_shared and its parse, script, paint,
// input and effects parts) share among themselves and nothing outside the
// engine uses: the menu table, the binding keys and the helpers more than
// one part calls.
#pragma once

#include "ui/ui_shared.h"

// --- Records (ui_shared.cpp) ---------------------------------------------------------
extern menuDef_t Menus[MAX_MENUS];
extern int menuCount;

int IsVisibleOrForced(int flags);
int FloatToInt(float value);
int TimeAfter(long long ms);
int TypeDataKindFor(int type);
void Menu_RunScriptOnTemporary(menuDef_t *menu, const char *script, int keepDelay);

// --- The menu-definition language (ui_shared_parse.cpp) ------------------------------
void Keyword_SetupHashes();

// --- Scripts (ui_shared_script.cpp) --------------------------------------------------
void Script_ResetFrameRuns();
void Script_ForgetDeferred();

// --- Painting (ui_shared_paint.cpp) --------------------------------------------------
int FeederCount(const itemDef_s *item);
void TextField_Clamp(itemDef_s *item, editFieldData_t *edit, int length);
int TextScroll_View(const itemDef_s *item, const textScrollData_t *scroll);
int Item_TextScroll_MaxScroll(itemDef_s *item);
int TextScroll_AllFit(const itemDef_s *item, const textScrollData_t *scroll);

// --- Input (ui_shared_input.cpp) -----------------------------------------------------
extern int g_bindKeys[MAX_BIND_COMMANDS][2];

void Input_ForgetItems();

// --- Item effects and placement (ui_shared_effects.cpp) ------------------------------
void Item_TransitionStep(itemDef_s *item);
void Item_OrbitStep(itemDef_s *item);
void Item_ModelTransitionStep(itemDef_s *item);
int TextWidth(const char *text, float scale, int font);
int TextHeight(const char *text, float scale, int font);
float Item_Slider_BarStart(const itemDef_s *item);
int PointInRect(float x, float y, const rectDef_t &r);
// The colour of a window that a script names: "backcolor", "forecolor" (which
// then counts as set) or "bordercolor", in any case; null for another word.
float *Window_ScriptColor(windowDef_t *window, const char *which);
