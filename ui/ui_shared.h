// The menu engine: the records of menus, items and windows, the display
// context through which it draws and reaches the host, and the operations of
// the menu language, scripts, painting, input and item effects. The UI's
// menus and the client game's heads-up display share its one menu table and
// its two pools.
#pragma once

#include "renderer/tr_public.h"

constexpr float SCREEN_WIDTH = 640;
constexpr float SCREEN_HEIGHT = 480;

constexpr int MAX_MENUS = 64;
constexpr int MAX_MENUITEMS = 150;
constexpr int MAX_OPEN_MENUS = 16;
constexpr int MAX_COLOR_RANGES = 10;
constexpr int MAX_LB_COLUMNS = 16;
constexpr int MAX_MULTI_CVARS = 64;  // a value list holds at most 63 entries
constexpr int MAX_TEXTSCROLL_LINES = 256;
constexpr int MAX_SCRIPT_TEXT = 4096;  // a script block's joined text, terminator included
constexpr int MAX_EDITFIELD = 256;     // an edit field's text, terminator included
constexpr int STRING_POOL_SIZE = 393216;
constexpr int MEM_POOL_SIZE = 2097152;
constexpr int HASH_TABLE_SIZE = 2048;
constexpr int KEYWORDHASH_SIZE = 512;
constexpr int MAX_BIND_COMMANDS = 62;

// Window flags.
constexpr int WINDOW_MOUSEOVER = 0x1;
constexpr int WINDOW_HASFOCUS = 0x2;
constexpr int WINDOW_VISIBLE = 0x4;
constexpr int WINDOW_INACTIVE = 0x8;
constexpr int WINDOW_DECORATION = 0x10;
constexpr int WINDOW_FADINGOUT = 0x20;
constexpr int WINDOW_FADINGIN = 0x40;
constexpr int WINDOW_MOUSEOVERTEXT = 0x80;
constexpr int WINDOW_INTRANSITION = 0x100;
constexpr int WINDOW_FORECOLORSET = 0x200;
constexpr int WINDOW_HORIZONTAL_SCROLL = 0x400;
constexpr int WINDOW_LB_LEFTARROW = 0x800;
constexpr int WINDOW_LB_RIGHTARROW = 0x1000;
constexpr int WINDOW_LB_THUMB = 0x2000;
constexpr int WINDOW_LB_PGUP = 0x4000;
constexpr int WINDOW_LB_PGDN = 0x8000;
constexpr int WINDOW_ORBITING = 0x10000;
constexpr int WINDOW_OUT_OF_BOUNDS_CLICK = 0x20000;
constexpr int WINDOW_WRAPPED = 0x40000;
constexpr int WINDOW_AUTOWRAPPED = 0x80000;
constexpr int WINDOW_FORCED = 0x100000;
constexpr int WINDOW_POPUP = 0x200000;
constexpr int WINDOW_BACKCOLORSET = 0x400000;
constexpr int WINDOW_CHARACTER_COLOR = 0x1000000;
constexpr int WINDOW_SCRIPTWAITING = 0x2000000;
constexpr int WINDOW_MODEL_TRANSITION = 0x4000000;
constexpr int WINDOW_IGNORE_ESCAPE = 0x8000000;

constexpr int WINDOW_STYLE_EMPTY = 0;
constexpr int WINDOW_STYLE_FILLED = 1;
constexpr int WINDOW_STYLE_GRADIENT = 2;
constexpr int WINDOW_STYLE_SHADER = 3;
constexpr int WINDOW_STYLE_TEAMCOLOR = 4;
constexpr int WINDOW_STYLE_CINEMATIC = 5;

constexpr int ITEM_ALIGN_LEFT = 0;
constexpr int ITEM_ALIGN_CENTER = 1;
constexpr int ITEM_ALIGN_RIGHT = 2;

enum itemType_e {
    ITEM_TYPE_TEXT,
    ITEM_TYPE_BUTTON,
    ITEM_TYPE_RADIOBUTTON,
    ITEM_TYPE_CHECKBOX,
    ITEM_TYPE_EDITFIELD,
    ITEM_TYPE_COMBO,
    ITEM_TYPE_LISTBOX,
    ITEM_TYPE_MODEL,
    ITEM_TYPE_OWNERDRAW,
    ITEM_TYPE_NUMERICFIELD,
    ITEM_TYPE_SLIDER,
    ITEM_TYPE_YESNO,
    ITEM_TYPE_MULTI,
    ITEM_TYPE_BIND,
    ITEM_TYPE_TEXTSCROLL,
};

constexpr int ITEM_CVAR_ENABLE = 1;
constexpr int ITEM_CVAR_DISABLE = 2;
constexpr int ITEM_CVAR_SHOW = 4;
constexpr int ITEM_CVAR_HIDE = 8;
constexpr int ITEM_CVAR_SUBSTRING = 0x10;

// The client's key numbers as the menus use them; a typed character arrives
// as its code plus K_CHAR_FLAG.
enum menuKey_e {
    MK_BACKSPACE = 8,
    MK_TAB = 9,
    MK_ENTER = 10,
    MK_KP_ENTER = 13,
    MK_KP_DEL = 14,
    MK_KP_INS = 16,
    MK_KP_END = 17,
    MK_KP_DOWNARROW = 18,
    MK_KP_PGDN = 19,
    MK_KP_LEFTARROW = 20,
    MK_KP_RIGHTARROW = 22,
    MK_KP_HOME = 23,
    MK_KP_UPARROW = 24,
    MK_KP_PGUP = 25,
    MK_ESCAPE = 27,
    MK_CONSOLE = 96,
    MK_DEL = 127,
    MK_MWHEELUP = 137,
    MK_MWHEELDOWN = 139,
    MK_MOUSE1 = 141,
    MK_MOUSE2 = 142,
    MK_INS = 143,
    MK_HOME = 144,
    MK_PGUP = 145,
    MK_F11 = 151,
    MK_F12 = 152,
    MK_END = 157,
    MK_PGDN = 158,
    MK_MOUSE3 = 166,
    MK_MOUSE4 = 167,
    MK_UPARROW = 170,
    MK_DOWNARROW = 171,
    MK_LEFTARROW = 172,
    MK_RIGHTARROW = 173,
};
constexpr int K_CHAR_FLAG = 0x400;

struct rectDef_t {
    float x, y, w, h;
};

struct windowDef_t {
    rectDef_t rect;       // on the screen
    rectDef_t localRect;  // an item's, relative to its menu
    const char *name;
    const char *group;
    const char *cinematic;
    int cinematicHandle;  // -1 when none runs
    int style;
    int border;
    int ownerDraw;
    int ownerDrawFlags;
    float borderSize;
    int flags;
    rectDef_t effectRect;  // a transition's target; x and y are an orbit's centre
    rectDef_t effectRate;
    int effectTime;  // ms between effect steps
    int nextEffectTime;
    int delayTime;  // when a delayed script resumes
    const char *delayedScript;
    float foreColor[4];
    float backColor[4];
    float borderColor[4];
    float outlineColor[4];
    qhandle_t background;
};

struct colorRange_t {
    float color[4];
    float low, high;
};

struct columnInfo_t {
    int pos, width, maxChars;
};

struct editFieldData_t {
    float minValue, maxValue, defaultValue, range;
    int maxChars;
    int maxPaintChars;
    int paintOffset;
};

struct listBoxData_t {
    int startPos, endPos, drawPadding, cursorPos;
    float elementWidth, elementHeight;
    int elementType;
    int numColumns;
    columnInfo_t columns[MAX_LB_COLUMNS];
    const char *doubleClick;
    int notSelectable, scrollHidden;
};

struct modelData_t {
    int angle;
    vec3_t origin;
    float fovX, fovY;
    int rotationSpeed;
    vec3_t mins, maxs;
    int skin;
    int anim;
    vec3_t targetMins, targetMaxs, minsRate, maxsRate;
    float targetFovX, targetFovY, fovRateX, fovRateY;
};

struct multiData_t {
    const char *displayText[MAX_MULTI_CVARS];
    const char *stringValue[MAX_MULTI_CVARS];
    float floatValue[MAX_MULTI_CVARS];
    int count;
    int useStrings;
};

struct textScrollData_t {
    int startPos, endPos;
    float lineHeight;
    int maxLineChars, drawPadding;
    int lineCount;
    const char *lines[MAX_TEXTSCROLL_LINES];
    // An item that shows a cvar keeps the cvar's text and its lines here: a
    // cvar that changes every frame would fill the string pool with every
    // value it took. A line is a run of the text and its terminator.
    char cvarText[1024];
    char cvarLines[sizeof(cvarText) + MAX_TEXTSCROLL_LINES];
    int cvarLinesUsed;
};

// Which per-type record an item's typeData points at; every access checks it.
enum typeDataKind_e {
    TYPEDATA_NONE,
    TYPEDATA_EDIT,
    TYPEDATA_LISTBOX,
    TYPEDATA_MODEL,
    TYPEDATA_MULTI,
    TYPEDATA_TEXTSCROLL
};

struct menuDef_t;

struct itemDef_s {
    windowDef_t window;
    rectDef_t textRect;  // where the text was last painted
    int type;
    int align;
    int textAlign;
    float textAlignX, textAlignY, text2AlignX, text2AlignY;
    float textScale;
    int textStyle;
    const char *text;
    const char *text2;
    const char *descText;
    menuDef_t *parent;
    int asset;          // model or shader handle; the language stamp of a text item
    int modelInstance;  // skeletal instance handle, 0 for none
    int modelFlags;     // 1 skeletal model loaded, 2 character, 4 saber, 8 second saber
    const char *mouseEnterText, *mouseExitText, *mouseEnter, *mouseExit;
    const char *action, *accept, *selectionNext, *selectionPrev, *onFocus, *leaveFocus;
    const char *cvar;
    const char *cvarTest;
    const char *enableCvar;
    int cvarFlags;
    int focusSound;
    int numColors;
    colorRange_t colorRanges[MAX_COLOR_RANGES];
    float special;  // feeder id
    int cursorPos;
    void *typeData;
    int typeDataKind;  // typeDataKind_e of typeData
    int appearanceSlot;
    int value;
    int font;
    int invertYesNo;
    int xOffset;
};
typedef itemDef_s itemDef_t;

struct menuDef_t {
    windowDef_t window;
    const char *font;
    int fullScreen;
    int itemCount;
    int cursorItem;
    int fadeCycle;
    float fadeClamp;
    float fadeAmount;
    const char *onOpen, *onClose, *onAccept, *onESC;
    const char *soundLoop;
    float focusColor[4];
    float disableColor[4];
    itemDef_s *items[MAX_MENUITEMS];
    float appearanceTime;
    int appearanceCount;
    float appearanceIncrement;
    int descX, descY;
    float descColor[4];
    int descAlignment;
    float descScale;
    int descTextStyle;
};

// The art and sounds the host registers (handles, 0 when unset).
struct uiAssets_t {
    int font;
    qhandle_t cursor;
    qhandle_t gradientBar;
    qhandle_t scrollBarArrowUp, scrollBarArrowDown, scrollBarArrowLeft, scrollBarArrowRight;
    qhandle_t scrollBar, scrollBarThumb;
    qhandle_t sliderBar, sliderThumb;
    int menuEnterSound, menuExitSound, menuBuzzSound, itemFocusSound;
    int forceChosenSound, forceUnchosenSound;
    int datapadmoveRollSound, datapadmoveJumpSound;
    int datapadmoveSaberSound[6];
    int nullSound;
    float fadeClamp;
    int fadeCycle;
    float fadeAmount;
    float shadowX, shadowY;
    float shadowColor[4];
    float shadowFadeClamp;
    int fontRegistered;
    qhandle_t crosshairShader[9];
};

// The host's services, in slot order.
struct displayContextDef_t {
    void (*addRefEntityToScene)(const refEntity_t *entity);                                // 0
    void (*clearScene)();                                                                  // 1
    void (*drawHandlePic)(float x, float y, float w, float h, qhandle_t shader);           // 2
    void (*drawRect)(float x, float y, float w, float h, float size, const float *color);  // 3
    void (*drawSides)(float x, float y, float w, float h, float size);                     // 4
    void (*drawText)(float x, float y, float scale, const float *color, const char *text, int limit, int style,
                     int font);  // 5
    void (*drawTextWithCursor)(float x, float y, float scale, const float *color, const char *text, int cursorPos,
                               char cursor, int limit, int style, int font);       // 6
    void (*drawTopBottom)(float x, float y, float w, float h, float size);         // 7
    void (*executeText)(int when, const char *text);                               // 8
    int (*feederCount)(float feederID);                                            // 9
    void (*feederSelection)(float feederID, int index, itemDef_s *item);           // 10
    void (*fillRect)(float x, float y, float w, float h, const float *color);      // 11
    void (*getBindingBuf)(int key, char *buffer, int size);                        // 12
    void (*getCVarString)(const char *name, char *buffer, int size);               // 13
    float (*getCVarValue)(const char *name);                                       // 14
    int (*getOverstrikeMode)();                                                    // 15
    float (*getValue)(int ownerDraw);                                              // 16
    void (*keynumToStringBuf)(int key, char *buffer, int size);                    // 17
    void (*modelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);                // 18
    int (*ownerDrawHandleKey)(int ownerDraw, int flags, float *special, int key);  // 19
    void (*ownerDrawItem)(float x, float y, float w, float h, float textX, float textY, int ownerDraw,
                          int ownerDrawFlags, int align, float special, float scale, const float *color,
                          qhandle_t shader, int textStyle, int font);  // 20
    int (*ownerDrawVisible)(int flags);                                // 21
    int (*ownerDrawWidth)(int ownerDraw, float scale);                 // 22
    void (*outOfBoundsClickHook)(int);                                 // 23
    void (*Print)(const char *fmt, ...);                               // 24
    int (*registerFont)(const char *name);                             // 25
    qhandle_t (*registerModel)(const char *name);                      // 26
    qhandle_t (*registerShaderNoMip)(const char *name);                // 27
    int (*registerSound)(const char *name, int compressed);            // 28
    void (*renderScene)(const refdef_t *view);                         // 29
    int (*runScript)(const char **script);                             // 30: 1 goes on, 0 stops
    int (*deferScript)(const char **script);                           // 31: 1 when the rest must wait
    void (*setBinding)(int key, const char *command);                  // 32
    void (*setColor)(const float *color);                              // 33
    void (*setCVar)(const char *name, const char *value);              // 34
    void (*setOverstrikeMode)(int on);                                 // 35
    void (*startLocalSound)(int sound, int channel);                   // 36
    void (*stopCinematic)(int handle);                                 // 37
    int (*textHeight)(const char *text, float scale, int font);        // 38
    int (*textWidth)(const char *text, float scale, int font);         // 39
    qhandle_t (*feederItemImage)(float feederID, int index);           // 40
    const char *(*feederItemText)(float feederID, int index, int column, qhandle_t *handle);  // 41
    qhandle_t (*registerSkin)(const char *name);                                              // 42
    int (*k2SetSkin)(int *instance, int model, int customSkin, int renderSkin);               // 43
    int (*k2SetBoneAnim)(int *instance, int model, const char *bone, int startFrame, int endFrame, int flags,
                         float speed, int time, float setFrame, int blendTime);  // 44
    int (*k2RemoveModel)(int *instance, int index);                              // 45
    int (*k2InitModel)(int *instance, const char *fileName, int modelIndex, qhandle_t customSkin,
                       qhandle_t customShader, int modelFlags, int lodBias);          // 46
    void (*k2CleanModels)(int *instance);                                             // 47
    int (*k2AddBolt)(int *instance, int model, const char *name);                     // 48
    int (*k2GetBoltMatrix)(int *instance, int model, int bolt, float *matrix);        // 49
    void (*k2GiveMeVectorFromMatrix)(const float *matrix, int flags, float *vector);  // 50
    int (*k2SetAnim)(itemDef_s *item, const char *bone, int anim, int repeat);        // 51: the length in ms

    float yscale;
    float xscale;
    float bias;
    int realTime;
    int frameTime;
    int cursorVisible;
    int cursorX, cursorY;
    uiAssets_t Assets;
    glconfig_t glconfig;
    qhandle_t whiteShader;
    float FPS;
};

extern displayContextDef_t *DC;

// --- Records, pools and menus ---------------------------------------------------------
void Init_Display(displayContextDef_t *dc);
void Window_Init(windowDef_t *window);
void Item_Init(itemDef_s *item);
void Menu_Init(menuDef_t *menu);
const char *String_Alloc(const char *text);
void String_Init();
void String_Report();
void *UI_Alloc(int size);
void UI_InitMemory();
void Item_ValidateTypeData(itemDef_s *item);
void Item_InitControls(itemDef_s *item);
// The item's per-type record of that kind, or null when it has another or none.
editFieldData_t *Item_EditData(itemDef_s *item);
listBoxData_t *Item_ListData(itemDef_s *item);
modelData_t *Item_ModelData(itemDef_s *item);
multiData_t *Item_MultiData(itemDef_s *item);
textScrollData_t *Item_TextScrollData(itemDef_s *item);

int Menu_Count();
menuDef_t *Menu_Get(int index);
menuDef_t *Menus_FindByName(const char *name);
itemDef_s *Menu_FindItemByName(menuDef_t *menu, const char *name);
int Menu_ItemsMatchingGroup(menuDef_t *menu, const char *name);
itemDef_s *Menu_GetMatchingItemByNumber(menuDef_t *menu, int index, const char *name);
menuDef_t *Menu_GetFocused();
// The item when it is one of its menu's items; null for a temporary item
// (a menu's open, close, ESCAPE and accept scripts run on one) that ends
// with its script, and so must not be kept.
itemDef_s *Item_Lasting(itemDef_s *item);
void Item_ActivateByName(const char *menuName, const char *itemName);
void Menus_Activate(menuDef_t *menu);
menuDef_t *Menus_ActivateByName(const char *name);
// Names the menu that the script command "openGoToMenu" opens.
void Menus_SaveGoToMenu(const char *menuTo);
void Menus_OpenByName(const char *name);
void Menus_CloseByName(const char *name);
void Menus_CloseAll();
void Menu_RunCloseScript(menuDef_t *menu);
itemDef_s *Menu_ClearFocus(menuDef_t *menu);
int Menu_OpenMenuCount();  // entries of the stack of menus that gave up the focus
void Controls_GetConfig();
void Menu_Reset();
// How many times the menus were dropped: what was read before the last drop is gone.
int Menu_ResetCount();

// The heads-up display's reads of a menu and an item.
void Menu_GetPosition(const menuDef_t *menu, float *x, float *y);
const char *Item_GetText(const itemDef_s *item);                // never null
void Item_GetRect(const itemDef_s *item, float rect[4]);        // x, y, width, height
void Item_GetExtraFloats(const itemDef_s *item, float out[4]);  // the local rectangle after it
int Item_GetBackground(const itemDef_s *item);

// --- The menu-definition language -----------------------------------------------------
// Sessions that reading a menu file takes: its own, and one for a shader
// script that the renderer reads when a keyword registers a picture.
constexpr int MENU_FILE_SESSIONS = 2;
// True when needed more parse sessions can be opened; otherwise a warning
// says that what would have been read is not.
int PC_SessionsLeft(int needed, const char *what);
int PC_StartParseSession(const char *fileName, char **buffer);
void PC_EndParseSession(char *buffer);
char *PC_ParseExt();
int PC_ParseString(const char **string);     // the readers answer 0 for success
int PC_ParseStringMem(const char **string);  // 1 for success
int PC_ParseInt(int *number);
int PC_ParseFloat(float *number);
int PC_ParseColor(float (*color)[4]);
int PC_ParseRect(rectDef_t *rect);  // 1 for success
void PC_ParseWarning(const char *message);
int PC_Script_Parse(const char **script);  // 1 for success
void Menu_New(int handle);
// Reads "{" and a menu's keywords into an existing menu; 1 at its closing brace.
int Menu_Parse(char *buffer, menuDef_t *menu);
int Item_Parse(itemDef_s *item);
int KeywordHash_Key(const char *keyword);
// Each empties its keyword hash and adds every row of its table.
void Menu_SetupKeywordHash();
void Item_SetupKeywordHash();
// Prints a formatted error without a file name or line.
void PC_SourceError(int handle, const char *format, ...);
// What the model keywords do with their value, also for the character preview:
// a model path, a skin name ("" for none) and an animation name.
void ItemParse_asset_model_go(itemDef_s *item, const char *path);
void ItemParse_model_k2skin_go(itemDef_s *item, const char *name);
void ItemParse_model_k2anim_go(itemDef_s *item, const char *name);

// --- Scripts --------------------------------------------------------------------------
void Item_RunScript(itemDef_s *item, const char *script);
int String_Parse(const char **cursor, const char **text);
int Int_Parse(const char **cursor, int *value);
// Four numbers x, y, w and h; 1 when all four were read.
int Rect_Parse(const char **cursor, rectDef_t *rect);
int GetCurrentFeederIndex(itemDef_s *item);

// --- Painting -------------------------------------------------------------------------
void Menu_PaintAll();
void Menu_Paint(menuDef_t *menu, int forcePaint);
int Item_Paint(itemDef_s *item, int bDraw);
void LerpColor(const float *a, const float *b, float *c, float t);
void Item_TextColor(itemDef_s *item, float *color);
int Item_EnableShowViaCvar(itemDef_s *item, int test);
float Item_Slider_ThumbPosition(itemDef_s *item);
int Item_ListBox_MaxScroll(itemDef_s *item);
int Item_ListBox_ThumbPosition(itemDef_s *item);
int Item_TextScroll_ThumbPosition(itemDef_s *item);
// Where the thumb is drawn: under the pointer while it is dragged.
int Item_TextScroll_ThumbDrawPosition(itemDef_s *item);
const char *BindingFromName(const char *command);
void Item_UpdatePosition(itemDef_s *item);

// --- Input ----------------------------------------------------------------------------
void Menu_HandleKey(menuDef_t *menu, int key, int down);
void Menus_HandleOOBClick(menuDef_t *menu, int key, int down);
int Item_HandleKey(itemDef_s *item, int key, int down);
int Item_TextField_HandleKey(itemDef_s *item, int key);
int Display_MouseMove(menuDef_t *menu, int x, int y);
void Menu_HandleMouseMove(menuDef_t *menu, float x, float y);
int Item_SetFocus(itemDef_s *item, float x, float y);
itemDef_s *Menu_SetNextCursorItem(menuDef_t *menu);
itemDef_s *Menu_SetPrevCursorItem(menuDef_t *menu);
int BindingIDFromName(const char *command);
void Controls_SetConfig();
void Controls_SetDefaults();
int Display_KeyBindPending();
int Menus_AnyFullScreenVisible();
void UI_Cursor_Show(int show);
// The binding table's keys: first and second key of each command, -1 for none.
int Controls_BindKey(int command, int slot);

// The input state that painting reads and tests look at.
struct scrollInfo_t {
    int nextScrollTime;
    int nextAdjustTime;
    int adjustValue;
    int scrollKey;
    float xStart, yStart;
    itemDef_s *item;
    int scrollDir;
};
extern itemDef_s *itemCapture;
extern void (*captureFunc)(scrollInfo_t *data);
extern scrollInfo_t *captureData;
extern int g_waitingForKey;
extern int g_editingField;
extern itemDef_s *g_bindItem;
extern itemDef_s *g_editItem;

// --- Item effects and placement -------------------------------------------------------
void Menu_ShowItemByName(menuDef_t *menu, const char *name, int show);
void UI_SetItemVisible(menuDef_t *menu, const char *name, int visible);
void Menu_FadeItemByName(menuDef_t *menu, const char *name, int fadeOut);
void Menu_SetItemText(menuDef_t *menu, const char *name, const char *text);
void Menu_SetItemBackground(menuDef_t *menu, const char *name, const char *picture);
void UI_SetItemColor(itemDef_s *item, const char *name, const char *which, const float *color);
void Menu_TransitionItemByName(menuDef_t *menu, const char *name, const rectDef_t *from, const rectDef_t *to, int time,
                               float amount);
void Menu_Transition3ItemByName(menuDef_t *menu, const char *name, float minX, float minY, float minZ, float maxX,
                                float maxY, float maxZ, float fovX, float fovY, int time, float amount);
void Menu_OrbitItemByName(menuDef_t *menu, const char *name, float x, float y, float cx, float cy, int time);
void Menu_UpdatePosition(menuDef_t *menu);
void Menu_PostParse(menuDef_t *menu);
void Item_SetScreenCoords(itemDef_s *item, float x, float y);
void Item_TextScroll_BuildLines(itemDef_s *item);
const char *Item_Multi_Setting(itemDef_s *item);
void Item_Model_Paint(itemDef_s *item);
void Scroll_Slider_ThumbFunc(scrollInfo_t *data);
int Item_Slider_HandleKey(itemDef_s *item, int key, int down);
