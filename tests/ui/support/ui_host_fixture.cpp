// The UI host's test fixture: the recording service table and the in-memory
// files and saves behind it.
#include "tests/ui/support/ui_host_fixture.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"

// Runs the UI host on a service table that answers files, saves, packages and strings from the
// host recorder and notes draws, registrations and console commands there as text. Cvars and
// command arguments go to the real functions instead. SetUp renews the recorder and fills the
// table, but the UI itself starts only when a test calls Start, so a test puts its files into host
// between the two. TearDown drops the menus and then clears the display context, ui and the
// client's screen settings.
HostRecorder host;
// One table for all tests, refilled by SetUp; being static, it outlives the fixture object that
// hands its address to UI_Init.
uiimport_t UiHostTest::imports;

namespace {

// Cuts the text at 8191 characters. The caller keeps va_start and va_end, and must not use args
// again after this call.
std::string Format(const char *fmt, va_list args) {
    char text[8192];
    vsnprintf(text, sizeof(text), fmt, args);
    return text;
}

void Printf(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = Format(fmt, args);
    va_end(args);
    Com_Printf("%s", text.c_str());
}

void Error(int code, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = Format(fmt, args);
    // Has to stand before the throw, because control does not come back to this function.
    va_end(args);
    // Leaves by exception, so the code behind an error call does not run on, and a test can catch
    // the error with its code and text.
    throw HostError(code, text);
}

// Models, skins, shaders and fonts share this list. Handles start at 1, which leaves 0 to mean a
// failed registration.
int Register(const char *name) {
    host.shaders.push_back(name);
    return static_cast<int>(host.shaders.size());
}

int ReadFile(const char *name, void **buffer) {
    auto found = host.files.find(name);
    if (found == host.files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    // FS_FreeFile is plain free, so the copy must come from malloc; the byte added to the size
    // carries the final NUL.
    char *copy = static_cast<char *>(malloc(found->second.size() + 1));
    memcpy(copy, found->second.c_str(), found->second.size() + 1);
    *buffer = copy;
    return static_cast<int>(found->second.size());
}

// Open files: the text and the read position, by handle - 1.
std::vector<std::pair<std::string, size_t>> openFiles;

int OpenFile(const char *name, fileHandle_t *f, fsMode_t) {
    auto found = host.files.find(name);
    if (found == host.files.end()) {
        *f = 0;
        return -1;
    }
    // The text itself is copied, so changing host.files later does not affect a file that is
    // already open.
    openFiles.emplace_back(found->second, 0);
    *f = static_cast<fileHandle_t>(openFiles.size());
    return static_cast<int>(found->second.size());
}

int Read(void *buffer, int length, fileHandle_t f) {
    // Handle 0, which a failed open leaves behind, makes at() throw.
    auto &[text, position] = openFiles.at(f - 1);
    // Reads shrink to what remains: a text of 5 bytes read 3 at a time gives 3, then 2, then 0.
    const size_t n = std::min(static_cast<size_t>(length), text.size() - position);
    memcpy(buffer, text.data() + position, n);
    position += n;
    return static_cast<int>(n);
}

int GetFileList(const char *path, const char *extension, char *list, int size) {
    if (!strcmp(path, "$modlist")) {
        int used = 0;
        // Each mod writes two strings in a row, folder and description, but counts once: two mods
        // give four strings and the answer 2.
        for (const auto &[folder, description] : host.mods) {
            memcpy(list + used, folder.c_str(), folder.size() + 1);
            used += static_cast<int>(folder.size()) + 1;
            memcpy(list + used, description.c_str(), description.size() + 1);
            used += static_cast<int>(description.size()) + 1;
        }
        return static_cast<int>(host.mods.size());
    }
    // Apart from the mod list, only ".sav" files in "saves" are listed; any other folder or
    // extension finds nothing.
    if (strcmp(path, "saves") || strcmp(extension, ".sav"))
        return 0;
    int used = 0, count = 0;
    for (const std::string &name : host.fileList) {
        // Only whole names are written: "one" and "two" need 8 bytes with their NULs, so a buffer
        // of 7 gets just "one" and the count is 1.
        if (used + static_cast<int>(name.size()) + 1 > size)
            break;
        memcpy(list + used, name.c_str(), name.size() + 1);
        used += static_cast<int>(name.size()) + 1;
        count++;
    }
    return count;
}

int SaveComment(const char *name, char *comment, char *map) {
    auto found = host.saves.find(name);
    // 0 is the answer for no save, so an entry whose stamp is 0 counts as missing and leaves both
    // buffers untouched.
    if (found == host.saves.end() || !found->second.stamp)
        return 0;
    // Either buffer may be null when the caller wants only the stamp or the other text; one that
    // is given must hold 64 bytes.
    if (comment)
        Y_strncpyz(comment, found->second.comment.c_str(), 64);
    if (map)
        Y_strncpyz(map, found->second.map.c_str(), 64);
    return found->second.stamp;
}

int SaveImage(const char *name, void *pixels) {
    auto found = host.saves.find(name);
    if (found == host.saves.end() || !found->second.picture)
        return 0;
    // Writes a full picture of 512 by 512 pixels at 4 bytes each, so pixels must have room for
    // 1048576 bytes.
    memset(pixels, 0x80, 512 * 512 * 4);
    return 1;
}

std::string Color(const float *c) {
    if (!c)
        return "null";
    char text[64];
    snprintf(text, sizeof(text), "%g,%g,%g,%g", c[0], c[1], c[2], c[3]);
    return text;
}

glconfig_t HostGlconfig() {
    glconfig_t config;
    memset(&config, 0, sizeof(config));
    config.vidWidth = 800;
    config.vidHeight = 600;
    // These strings are literals, so the pointers stay valid in each copy of the returned
    // structure.
    config.vendorString = "Vendor";
    config.versionString = "1.3";
    config.rendererString = "Soft";
    // The double space gives an empty entry to code that splits the list at single spaces.
    config.extensionsString = "GL_ONE GL_TWO  GL_THREE";
    config.colorBits = 32;
    config.depthBits = 24;
    config.stencilBits = 8;
    return config;
}

void FillImports(uiimport_t *t) {
    // A service that is not assigned below stays null.
    memset(t, 0, sizeof(*t));
    t->Printf = Printf;
    t->Error = Error;
    // The real cvar system lives as long as the process, so a value set in one test is still there
    // in the next; SetUp sets only two of them again.
    t->Cvar_Set = Cvar_Set;
    t->Cvar_VariableValue = Cvar_VariableValue;
    t->Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    t->Cvar_SetValue = Cvar_SetValue;
    t->Cvar_Reset = Cvar_Reset;
    t->Cvar_Create = [](const char *name, const char *value, int flags) { Cvar_Register(nullptr, name, value, flags); };
    t->Argc = Cmd_Argc;
    t->Argv = Cmd_ArgvBuffer;
    t->Cmd_ExecuteText = [](int when, const char *text) {
        // Nothing is run. Any mode other than EXEC_NOW is recorded as "append: ".
        host.commands.push_back(std::string(when == EXEC_NOW ? "now: " : "append: ") + text);
    };
    t->FS_FOpenFile = OpenFile;
    t->FS_Read = Read;
    // Entries stay until SetUp clears the list, so handles keep counting up during a test and none
    // is given out twice.
    t->FS_FCloseFile = [](fileHandle_t) {};
    t->FS_GetFileList = GetFileList;
    t->FS_ReadFile = ReadFile;
    t->FS_FreeFile = free;
    t->R_RegisterModel = Register;
    t->R_RegisterSkin = Register;
    t->R_RegisterShader = Register;
    // The && binds tighter than the conditional: "levelshots/other" gives 0 and is not recorded,
    // while "levelshots/shot" and names outside that folder are registered.
    t->R_RegisterShaderNoMip = [](const char *name) {
        // Pictures that exist in the test's data; any other name fails.
        return !strncmp(name, "levelshots/", 11) && strcmp(name, "levelshots/shot") ? 0 : Register(name);
    };
    // The name "missing" lets a test see what happens when a font cannot be registered.
    t->R_RegisterFont = [](const char *name) { return strcmp(name, "missing") ? Register(name) : 0; };
    // Size and font are ignored: "abc" is 30 pixels wide whatever else is passed.
    t->R_Font_StrLenPixels = [](const char *text, int, float) { return static_cast<int>(strlen(text)) * 10; };
    t->R_Font_HeightPixels = [](int, float) { return 20; };
    t->R_Font_DrawString = [](int x, int y, const char *text, const float *rgba, int font, int limit, float) {
        // The font is written as unsigned, so a value with its top bit set shows as a large
        // positive number, not a negative one.
        host.draws.push_back("font " + std::to_string(x) + " " + std::to_string(y) + " [" + text + "] " +
                             std::to_string(static_cast<unsigned>(font)) + " " + std::to_string(limit) + " " +
                             Color(rgba));
    };
    t->R_SetColor = [](const float *rgba) { host.draws.push_back("color " + Color(rgba)); };
    t->R_DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t s) {
        char text[160];
        snprintf(text, sizeof(text), "pic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, s);
        host.draws.push_back(text);
    };
    t->R_ModelBounds = [](qhandle_t, vec3_t mins, vec3_t maxs) {
        VectorClear(mins);
        VectorClear(maxs);
    };
    t->R_ClearScene = [] {};
    t->R_AddRefEntityToScene = [](const refEntity_t *) {};
    t->R_RenderScene = [](const refdef_t *) {};
    t->UpdateScreen = [] {};
    t->PrecacheScreenshot = [] { host.screenshots++; };
    t->DrawStretchRaw = [](int x, int y, int w, int h, int cols, int rows, const byte *, int, int) {
        char text[96];
        snprintf(text, sizeof(text), "raw %d %d %d %d %d %d", x, y, w, h, cols, rows);
        host.draws.push_back(text);
    };
    t->SG_GetSaveImage = SaveImage;
    t->SG_GetSaveGameComment = SaveComment;
    t->SG_GameAllowedToSaveHere = [](int) { return host.allowedToSave; };
    t->SG_StoreSaveGameComment = [](const char *text) { host.storedComment = text; };
    t->Key_KeynumToStringBuf = [](int key, char *buffer, int size) { Com_sprintf(buffer, size, "K%d", key); };
    t->Key_GetBindingBuf = [](int, char *buffer, int size) { Y_strncpyz(buffer, "", size); };
    t->Key_ClearStates = [] {};
    t->Key_GetCatcher = [] { return host.catcher; };
    t->Key_SetCatcher = [](int catcher) { host.catcher = catcher; };
    t->SP_Register = [](const char *name, unsigned char) {
        // Recorded before the lookup, so requests for unknown packages show up too.
        host.packages.push_back(name);
        for (const std::string &known : host.known)
            if (known == name)
                return 1;
        return 0;
    };
    t->SP_GetStringTextString = [](const char *key) -> const char * {
        // An unknown key gives null, not an empty string. A found one points into host.strings and
        // is good only until that entry changes.
        auto found = host.strings.find(key);
        return found == host.strings.end() ? nullptr : found->second.c_str();
    };
    t->GetGlconfig = [](glconfig_t *config) { *config = HostGlconfig(); };
    t->DrawDatapad = [](int screen) { host.datapads.push_back(screen); };
}

}  // namespace

void UiHostTest::SetUp() {
    host = HostRecorder();
    openFiles.clear();
    FillImports(&imports);
    // The same values that GetGlconfig answers, so code reading cls and code asking the table
    // agree on an 800 by 600 screen.
    cls.glconfig = HostGlconfig();
    cls.state = CONN_DISCONNECTED;
    // Names the menu list that a test has to put into host.files before Start, as StartMovePreview
    // does.
    Cvar_Set("ui_menuFiles", "ui/menus.txt");
    // Cleared because a message left by an earlier test would still be in the cvar.
    Cvar_Set("com_errorMessage", "");
    memset(&s_savegame, 0, sizeof(s_savegame));
    print.Clear();
}

void UiHostTest::TearDown() {
    EXPECT_EQ(parseDataCount, -1) << "every parse session was closed";
    // Menus are reset and closed while the display context is still attached;
    // Init_Display(nullptr) then takes it away.
    Menu_Reset();
    Menus_CloseAll();
    Init_Display(nullptr);
    memset(&ui, 0, sizeof(ui));
    memset(&cls.glconfig, 0, sizeof(cls.glconfig));
}

void UiHostTest::Start(int version) { UI_Init(version, &imports, 0); }

// Starts the UI on a menu with one model item and returns the skin names registered from then on.
// The reference is to a static list, so it goes on filling while the test runs and is emptied by
// the next call.
const std::vector<std::string> &UiHostTest::StartMovePreview() {
    host.files["ui/menus.txt"] = "loadmenu { ui/moves.menu }\n";
    host.files["ui/moves.menu"] =
        "menudef { name datapadMovesMenu rect 0 0 640 480 itemDef { name character type ITEM_TYPE_MODEL "
        "rect 0 0 100 100 } }\n";
    Start();
    static std::vector<std::string> skins;
    skins.clear();
    // Set after Start, so that the UI's start-up cannot replace it. As skins is static the lambda
    // captures nothing, which is what lets it become a plain function pointer.
    uiInfo.uiDC.registerSkin = [](const char *name) {
        skins.push_back(name);
        return static_cast<qhandle_t>(skins.size());
    };
    Cvar_Set("g_char_model", "figure");
    Cvar_Set("g_char_skin_head", "head_a");
    Cvar_Set("g_char_skin_torso", "torso_b");
    Cvar_Set("g_char_skin_legs", "legs_c");
    return skins;
}

// Gives the handle that Register returned for the name, or 0 if it was not registered. With "a",
// "b", "a" in the list, "a" answers 1, its first handle.
int UiHostTest::Shader(const std::string &name) {
    for (size_t i = 0; i < host.shaders.size(); i++)
        if (host.shaders[i] == name)
            return static_cast<int>(i + 1);
    return 0;
}

// Returns copies in drawing order, so the result stays valid when host.draws changes.
std::vector<std::string> UiHostTest::Draws(const std::string &prefix) {
    std::vector<std::string> found;
    for (const std::string &draw : host.draws)
        if (!draw.compare(0, prefix.size(), prefix))
            found.push_back(draw);
    return found;
}
