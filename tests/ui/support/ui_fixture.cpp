// The menu engine's test fixture: the recording display context and the
// in-memory menu files.
#include "tests/ui/support/ui_fixture.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/y_shared.h"

// Gives the menu engine a display context and a service table that show and play nothing: calls
// become text lines in rec, while cvars, bindings and files are answered from its maps.
// UiTest::SetUp renews rec, fills ui and testDC and then resets the engine's pools and input
// globals, so tests do not see each other's menus. Load stores a text in rec.files and has
// UiParseMenuFile read it back through the service table. A test then drives the menus and
// compares the recorded lines.
UiRecorder rec;
displayContextDef_t testDC;

namespace {

// %g leaves out trailing zeros, so 10.0 is recorded as "10" and 0.5 as "0.5"; expected lines have
// to be written that way.
std::string Num(float v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}

// Null gets a word of its own, so a draw without a color can be told from one with four zeros.
std::string Color(const float *c) {
    if (!c)
        return "null";
    return Num(c[0]) + "," + Num(c[1]) + "," + Num(c[2]) + "," + Num(c[3]);
}

std::string Box(float x, float y, float w, float h) { return Num(x) + " " + Num(y) + " " + Num(w) + " " + Num(h); }

// Whole pixels of a text, within what an int holds whatever the scale a menu gives.
int Pixels(float size) {
    // Written as a negated range so that NaN is caught as well; it compares false with 0 and gives
    // 100000000. Casting a float that an int cannot hold is undefined, so only values within the
    // range reach the cast below.
    if (!(size > -1e8f && size < 1e8f))
        return size < 0 ? -100000000 : 100000000;
    return static_cast<int>(size);
}

// Shaders, models, sounds and fonts are numbered in one list: a shader followed by a sound gives 1
// and 2, and a name registered twice gets two handles.
int Shader(const char *name) {
    rec.shaders.push_back(name);
    return static_cast<int>(rec.shaders.size());
}

int FakeReadFile(const char *name, void **buffer) {
    auto found = rec.files.find(name);
    if (found == rec.files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    // The copy has to come from malloc because SetUp points ui.FS_FreeFile at free. The extra byte
    // holds the final NUL, which the returned length leaves out: "abc" takes 4 bytes and returns
    // 3.
    char *copy = static_cast<char *>(malloc(found->second.size() + 1));
    memcpy(copy, found->second.c_str(), found->second.size() + 1);
    *buffer = copy;
    return static_cast<int>(found->second.size());
}

void Print(const char *fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign that came from an argument is not
    // read as a format again.
    Com_Printf("%s", text);
}

void FillDisplay(displayContextDef_t *dc) {
    // A slot that is not assigned below stays null.
    memset(dc, 0, sizeof(*dc));
    dc->drawHandlePic = [](float x, float y, float w, float h, qhandle_t shader) {
        // Tested before the line is built, so a run that keeps no draws spends nothing on
        // formatting or memory.
        if (rec.keepDraws)
            rec.draws.push_back("pic " + Box(x, y, w, h) + " " + std::to_string(shader));
    };
    dc->drawRect = [](float x, float y, float w, float h, float size, const float *color) {
        if (rec.keepDraws)
            rec.draws.push_back("rect " + Box(x, y, w, h) + " " + Num(size) + " " + Color(color));
    };
    dc->drawSides = [](float x, float y, float w, float h, float size) {
        if (rec.keepDraws)
            rec.draws.push_back("sides " + Box(x, y, w, h) + " " + Num(size));
    };
    dc->drawTopBottom = [](float x, float y, float w, float h, float size) {
        if (rec.keepDraws)
            rec.draws.push_back("topbottom " + Box(x, y, w, h) + " " + Num(size));
    };
    dc->drawText = [](float x, float y, float scale, const float *color, const char *text, int limit, int style,
                      int font) {
        if (rec.keepDraws)
            rec.draws.push_back("text " + Num(x) + " " + Num(y) + " " + Num(scale) + " [" + text + "] " + Color(color));
        // Updated even when draws are not kept; a null color leaves the previous one in place.
        if (color)
            memcpy(rec.lastTextColor, color, sizeof(rec.lastTextColor));
    };
    dc->drawTextWithCursor = [](float x, float y, float scale, const float *color, const char *text, int cursor,
                                char cursorChar, int limit, int style, int font) {
        if (rec.keepDraws)
            rec.draws.push_back("cursortext " + Num(x) + " " + Num(y) + " [" + text + "] " + std::to_string(cursor) +
                                " " + cursorChar);
    };
    dc->fillRect = [](float x, float y, float w, float h, const float *color) {
        if (rec.keepDraws)
            rec.draws.push_back("fill " + Box(x, y, w, h) + " " + Color(color));
    };
    dc->setColor = [](const float *color) {
        if (rec.keepDraws)
            rec.draws.push_back("color " + Color(color));
    };
    // Each byte counts 10 units at scale 1, color escapes included, so "abc" at scale 0.5 is 15
    // wide.
    dc->textWidth = [](const char *text, float scale, int) { return Pixels(strlen(text) * 10 * scale); };
    dc->textHeight = [](const char *, float scale, int) { return Pixels(20 * scale); };
    dc->executeText = [](int when, const char *text) {
        rec.events.push_back("exec " + std::to_string(when) + " " + text);
    };
    dc->feederCount = [](float) { return rec.feederCount; };
    dc->feederSelection = [](float feeder, int index, itemDef_s *) {
        rec.events.push_back("feeder " + Num(feeder) + " " + std::to_string(index));
    };
    dc->feederItemText = [](float, int index, int column, qhandle_t *handle) -> const char * {
        // Static because the caller receives a pointer to it; the next call overwrites the text.
        // Row 2, column 1 reads "row2.1".
        static char text[32];
        *handle = -1;
        snprintf(text, sizeof(text), "row%d.%d", index, column);
        return text;
    };
    dc->feederItemImage = [](float, int index) { return 100 + index; };
    dc->getBindingBuf = [](int key, char *buffer, int size) {
        auto found = rec.bindings.find(key);
        Y_strncpyz(buffer, found == rec.bindings.end() ? "" : found->second.c_str(), size);
    };
    dc->setBinding = [](int key, const char *command) {
        rec.bindings[key] = command;
        rec.events.push_back("bind " + std::to_string(key) + " " + command);
    };
    dc->keynumToStringBuf = [](int key, char *buffer, int size) { Com_sprintf(buffer, size, "K%d", key); };
    dc->getCVarString = [](const char *name, char *buffer, int size) {
        auto found = rec.cvars.find(name);
        Y_strncpyz(buffer, found == rec.cvars.end() ? "" : found->second.c_str(), size);
    };
    dc->getCVarValue = [](const char *name) {
        auto found = rec.cvars.find(name);
        // A cvar that is missing and one whose text is not a number both read as 0.
        return found == rec.cvars.end() ? 0.0f : static_cast<float>(atof(found->second.c_str()));
    };
    dc->setCVar = [](const char *name, const char *value) {
        rec.cvars[name] = value;
        rec.events.push_back(std::string("setcvar ") + name + " " + value);
    };
    dc->getOverstrikeMode = [] { return rec.overstrike; };
    dc->setOverstrikeMode = [](int on) { rec.overstrike = on; };
    dc->Print = Print;
    dc->registerShaderNoMip = [](const char *name) { return Shader(name); };
    dc->registerModel = [](const char *name) { return Shader(name); };
    dc->registerSound = [](const char *name, int) { return Shader(name); };
    dc->registerFont = [](const char *name) { return Shader(name); };
    dc->startLocalSound = [](int sound, int channel) {
        rec.events.push_back("sound " + std::to_string(sound) + " " + std::to_string(channel));
    };
    dc->stopCinematic = [](int handle) { rec.events.push_back("stopcinematic " + std::to_string(handle)); };
    dc->runScript = [](const char **script) {
        // Takes a single word off the script; the words behind it stay there for whoever parses
        // on.
        const char *word = COM_ParseExt(script, 0);
        rec.events.push_back(std::string("host ") + word);
        return 1;
    };
    dc->deferScript = [](const char **script) {
        // Held in a string before the second word is parsed, so the first does not depend on the
        // parser's own token storage.
        std::string words = COM_ParseExt(script, 0);
        words += std::string(" ") + COM_ParseExt(script, 0);
        rec.events.push_back("defer? " + words);
        return rec.deferAnswer;
    };
    dc->xscale = dc->yscale = 1;
    // Distinct fixed handles let a test see which part was drawn: a "pic" line ending in 72 is the
    // slider's thumb.
    dc->Assets.sliderBar = 71;
    dc->Assets.sliderThumb = 72;
    dc->Assets.scrollBarThumb = 73;
}

}  // namespace

void UiTest::SetUp() {
    // Replacing the whole recorder also restarts the handle numbering, so the first name a test
    // registers gets 1 again.
    rec = UiRecorder();
    memset(&ui, 0, sizeof(ui));
    ui.Printf = Print;
    ui.FS_ReadFile = FakeReadFile;
    ui.FS_FreeFile = free;
    ui.R_RegisterShaderNoMip = [](const char *name) { return Shader(name); };
    ui.R_SetColor = [](const float *color) {
        if (rec.keepDraws)
            rec.draws.push_back("uicolor " + Color(color));
    };
    memset(&uis, 0, sizeof(uis));
    memset(&uiInfo, 0, sizeof(uiInfo));
    // Filled before it is handed to Init_Display, so the resets that follow already run with a
    // complete context.
    FillDisplay(&testDC);
    Init_Display(&testDC);
    String_Init();
    Menu_Reset();
    Menus_CloseAll();
    // A test may end in the middle of a drag, a key binding or a text edit. These globals would
    // then still refer to items of its menus, and the next test's input could go to them.
    itemCapture = nullptr;
    captureFunc = nullptr;
    captureData = nullptr;
    g_waitingForKey = g_editingField = 0;
    g_bindItem = g_editItem = nullptr;
    // Comes last, so that whatever the resets print does not count as the test's own output.
    print.Clear();
}

void UiTest::TearDown() {
    // The count is -1 while no session is open, so any other value means a start without its
    // matching end.
    EXPECT_EQ(parseDataCount, -1) << "every parse session was closed";
    Menu_Reset();
    Init_Display(nullptr);
}

void UiParseMenuFile(const char *path, bool skipAssets) {
    char *buffer;
    // On failure ASSERT_GT returns from this function, so a missing or empty file fails the test
    // and the loop is not entered.
    ASSERT_GT(PC_StartParseSession(path, &buffer), 0);
    for (;;) {
        const char *token = PC_ParseExt();
        // An empty token alone is not the end, since a quoted empty string in the file gives one
        // too; the cursor has to be null as well.
        if (!token[0] && !parseData[parseDataCount].cursor)
            break;
        if (!Y_stricmp(token, "menudef"))
            Menu_New(0);
        else if (skipAssets && !Y_stricmp(token, "assetGlobalDef"))
            SkipBracedSection(const_cast<const char **>(&parseData[parseDataCount].cursor));
    }
    PC_EndParseSession(buffer);
}

void UiTest::Load(const std::string &text) {
    // Each call overwrites the same path but resets no menus, so loading two texts in one test
    // adds the second's menus to the first's.
    rec.files["ui/test.menu"] = text;
    UiParseMenuFile("ui/test.menu");
}

// Matches at the start of a line only, so "color" does not find the "uicolor" lines that
// ui.R_SetColor records.
std::vector<std::string> UiTest::Draws(const std::string &prefix) {
    std::vector<std::string> found;
    for (const std::string &draw : rec.draws)
        if (!draw.compare(0, prefix.size(), prefix))
            found.push_back(draw);
    return found;
}
