// The console: the ring of printed lines `con` (coloured 16-bit cells), the
// panel that slides down over the screen, the notify lines shown while
// playing, scroll-back, "condump", and the input line g_consoleField.
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/phrasel_interface.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

consoleBuffer_t con;

field_t g_consoleField;
int g_console_field_width = 78;

static cvar_t *con_notifytime, *scr_conspeed, *con_opacity, *con_autoclear;

// The separator line, the version text and the scroll-back arrows.
static const vec4_t console_color = {0.509f, 0.609f, 0.847f, 1.0f};

constexpr unsigned short BLANK_CELL = 0x0720;  // colour 7, a space
constexpr int FALLBACK_WIDTH = 78;             // before a video mode exists

// By doubling copies: a resize blanks the whole ring, 196,608 cells, and a
// loop of one store a cell was most of a resize's time.
static void Con_Blank(unsigned short *cells, int count) {
    if (count <= 0)
        return;
    cells[0] = BLANK_CELL;
    for (int done = 1; done < count; done *= 2)
        memcpy(cells + done, cells, static_cast<size_t>(done < count - done ? done : count - done) * sizeof(cells[0]));
}

static unsigned short *Con_Line(int line) { return con.text + (line % con.totalLines) * con.lineWidth; }

// --- The ring -------------------------------------------------------------------------

void Con_ClearNotify() {
    for (int &time : con.notifyTimes)
        time = 0;
}

void Con_Linefeed() {
    if (con.currentLine >= 0)
        con.notifyTimes[con.currentLine & 3] = cls.realTime;
    con.column = 0;
    if (con.displayLine == con.currentLine)
        con.displayLine++;  // a console scrolled back stays where it is
    con.currentLine++;
    Con_Blank(Con_Line(con.currentLine), con.lineWidth);
}

void Con_CheckResize() {
    const int width = cls.glconfig.vidWidth / 8 - 2;
    if (width == con.lineWidth && con.totalLines > 0)
        return;  // a ring that was never sized is sized now, whatever the width
    if (width <= 0) {
        con.lineWidth = FALLBACK_WIDTH;
        con.totalLines = CON_TEXTSIZE / FALLBACK_WIDTH;
        con.xScale = con.yScale = 1.0f;
        Con_Blank(con.text, CON_TEXTSIZE);
        con.currentLine = con.displayLine = con.totalLines - 1;
        con.column = 0;
        return;
    }
    // A whole copy: resizes are rare, and printing must never allocate.
    static unsigned short old[CON_TEXTSIZE];
    const int oldWidth = con.lineWidth;
    const int oldTotal = con.totalLines;
    con.lineWidth = width;
    con.totalLines = CON_TEXTSIZE / width;
    con.xScale = 640.0f / static_cast<float>(cls.glconfig.vidWidth);
    con.yScale = 480.0f / static_cast<float>(cls.glconfig.vidHeight);
    memcpy(old, con.text, sizeof(old));
    Con_Blank(con.text, CON_TEXTSIZE);
    // A ring whose resize was forced (width -1) before its first print holds nothing to keep.
    const int lines = oldWidth <= 0 ? 0 : oldTotal < con.totalLines ? oldTotal : con.totalLines;
    const int chars = oldWidth < width ? oldWidth : width;
    for (int i = 0; i < lines; i++) {
        const int from = ((con.currentLine - i) % oldTotal + oldTotal) % oldTotal;
        memcpy(con.text + (con.totalLines - 1 - i) * width, old + from * oldWidth, chars * sizeof(old[0]));
    }
    Con_ClearNotify();
    con.currentLine = con.displayLine = con.totalLines - 1;
    // A line being written that the resize cut is full: the text goes on on
    // the next line instead of past the end of this one.
    if (con.column >= con.lineWidth)
        Con_Linefeed();
}

// Bytes above 127 compare as negative and so end words, as blanks do.
static bool Con_WordChar(char c) { return static_cast<signed char>(c) > ' '; }

void CL_ConsolePrint(const char *text) {
    if (cl_noprint && cl_noprint->integer)
        return;
    if (!con.initialized) {
        con.color[0] = con.color[1] = con.color[2] = con.color[3] = 1.0f;
        con.lineWidth = -1;  // forces the resize
        Con_CheckResize();
        con.initialized = 1;
    }
    int color = 7;
    bool inWord = false;
    for (const char *p = text; *p;) {
        if (Y_IsColorString(p)) {
            color = p[1] & 15;
            p += 2;
            continue;
        }
        // A word that fits on a line of its own moves there whole, decided at
        // its first character: a longer one breaks where the line is full.
        const char c = *p;
        if (Con_WordChar(c) && !inWord) {
            int length = 0;
            while (length < con.lineWidth && Con_WordChar(p[length]))
                length++;
            if (length < con.lineWidth && con.column + length >= con.lineWidth)
                Con_Linefeed();
        }
        inWord = Con_WordChar(c);
        p++;
        if (c == '\n') {
            Con_Linefeed();
        } else if (c == '\r') {
            con.column = 0;
        } else {
            Con_Line(con.currentLine)[con.column] =
                static_cast<unsigned short>(color << 8 | static_cast<unsigned char>(c));
            if (++con.column >= con.lineWidth)
                Con_Linefeed();
        }
    }
    if (con.currentLine >= 0)
        con.notifyTimes[con.currentLine & 3] = cls.realTime;
}

// --- Scroll-back ------------------------------------------------------------------------

void Con_PageUp() {
    con.displayLine -= 2;
    if (con.currentLine - con.displayLine >= con.totalLines)
        con.displayLine = con.currentLine - con.totalLines + 1;
}

void Con_PageDown() {
    con.displayLine += 2;
    if (con.displayLine > con.currentLine)
        con.displayLine = con.currentLine;
}

// The top is the oldest screenful the ring can hold, but never a line past
// the one being written: shortly after a resize the ring is not full yet.
void Con_Top() {
    con.displayLine = con.totalLines;
    if (con.currentLine - con.totalLines >= con.totalLines)
        con.displayLine = con.currentLine - con.totalLines + 1;
    if (con.displayLine > con.currentLine)
        con.displayLine = con.currentLine;
}

void Con_Bottom() { con.displayLine = con.currentLine; }

// --- Commands -----------------------------------------------------------------------------

void Con_ToggleConsole_f() {
    // The full-screen console of an idle client has nothing behind it to show.
    if (cls.state == CONN_DISCONNECTED && Key_GetCatcher() == KEYCATCHER_CONSOLE)
        return;
    if (con_autoclear->integer)
        Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    Con_ClearNotify();
    Key_SetCatcher(Key_GetCatcher() ^ KEYCATCHER_CONSOLE);
}

static void Con_ToggleMenu_f() {
    CL_KeyEvent(A_ESCAPE, 1, static_cast<unsigned>(Sys_Milliseconds()));
    CL_KeyEvent(A_ESCAPE, 0, static_cast<unsigned>(Sys_Milliseconds()));
}

static void Con_Clear_f() {
    Con_Blank(con.text, CON_TEXTSIZE);
    Con_Bottom();
}

static void Con_Dump_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("%s\n", PX_GetString("CON_TEXT_DUMP_USAGE"));
        return;
    }
    char name[MAX_QPATH];
    Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
    COM_DefaultExtension(name, sizeof(name), ".txt");
    if (Y_stricmp(COM_GetExtension(name), "txt")) {
        Com_Printf("Con_Dump_f: Only the \".txt\" extension is supported by this command!\n");
        return;
    }
    fileHandle_t f = FS_FOpenFileWrite(name, 1);
    if (!f) {
        Com_Printf("ERROR: couldn't open %s.\n", name);
        return;
    }
    Com_Printf("Dumped console text to %s.\n", name);

    // The blank lines before the first printed one are skipped.
    int line = con.currentLine - con.totalLines + 1;
    for (; con.totalLines > 0 && line <= con.currentLine; line++) {
        const unsigned short *cells = Con_Line(line);
        int x = 0;
        while (x < con.lineWidth && (cells[x] & 0xff) == ' ')
            x++;
        if (x < con.lineWidth)
            break;
    }
    char *buffer = static_cast<char *>(Z_Malloc(con.lineWidth + 2, TAG_TEMP_WORKSPACE));
    for (; con.totalLines > 0 && line <= con.currentLine; line++) {
        const unsigned short *cells = Con_Line(line);
        int length = 0;
        for (int x = 0; x < con.lineWidth; x++) {
            buffer[x] = static_cast<char>(cells[x] & 0xff);
            if (buffer[x] != ' ')
                length = x + 1;
        }
        buffer[length] = '\n';
        FS_Write(buffer, length + 1, f);
    }
    Z_Free(buffer);
    FS_FCloseFile(f);
}

static void Cmd_CompleteTxtName(char *, int argNum) {
    if (argNum == 2)
        Field_CompleteFilename("", "txt", 0, 1);
}

void Con_Init() {
    con_notifytime = Cvar_Get("con_notifytime", "3", 0);
    scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
    Cvar_CheckRange(scr_conspeed, 1, 100, 0);
    con_opacity = Cvar_Get("con_opacity", "0.8", CVAR_ARCHIVE);
    con_autoclear = Cvar_Get("con_autoclear", "1", CVAR_ARCHIVE);

    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    for (field_t &line : historyEditLines) {
        Field_Clear(&line);
        line.widthInChars = g_console_field_width;
    }

    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("togglemenu", Con_ToggleMenu_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Cmd_AddCommand("condump", Con_Dump_f);
    Cmd_SetCommandCompletionFunc("condump", Cmd_CompleteTxtName);
}

// --- The panel ----------------------------------------------------------------------------

void Con_Close() {
    Field_Clear(&g_consoleField);
    Con_ClearNotify();
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCHER_CONSOLE);
    con.finalFrac = con.displayFrac = 0;
}

void Con_RunConsole() {
    con.finalFrac = (Key_GetCatcher() & KEYCATCHER_CONSOLE) ? 0.5f : 0.0f;
    const float step = scr_conspeed->value * static_cast<float>(cls.realFrameMsec) * 0.001f;
    if (con.displayFrac > con.finalFrac) {
        con.displayFrac -= step;
        if (con.displayFrac < con.finalFrac)
            con.displayFrac = con.finalFrac;
    } else if (con.displayFrac < con.finalFrac) {
        con.displayFrac += step;
        if (con.displayFrac > con.finalFrac)
            con.displayFrac = con.finalFrac;
    }
}

// One line of cells on pixel row y: blanks are skipped, and the colour is
// set only when it changes (the running colour carries across lines).
static void Con_DrawLine(const unsigned short *cells, int y, int *runningColor) {
    for (int x = 0; x < con.lineWidth; x++) {
        const int ch = cells[x] & 0xff;
        if (ch == ' ')
            continue;
        const int color = (cells[x] >> 8) & 15;
        if (color != *runningColor) {
            *runningColor = color;
            re.SetColor(g_color_table[color]);
        }
        SCR_DrawSmallChar(static_cast<int>(static_cast<float>((x + 1) * 8) + con.xScale), y, ch);
    }
}

void Con_DrawInput() {
    if (cls.state != CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCHER_CONSOLE))
        return;
    const int y = con.visibleLines - 32;
    re.SetColor(con.color);
    SCR_DrawSmallChar(static_cast<int>(con.xScale) + 8, y, ']');
    Field_Draw(&g_consoleField, static_cast<int>(con.xScale) + 16, y, 616, 1, 1);
}

void Con_DrawNotify() {
    re.SetColor(g_color_table[7]);
    int runningColor = 7;
    int v = 0;
    for (int line = con.currentLine - 3; line <= con.currentLine; line++) {
        if (line < 0)
            continue;
        const int time = con.notifyTimes[line & 3];
        if (time == 0 || static_cast<float>(cls.realTime - time) > con_notifytime->value * 1000.0f)
            continue;
        Con_DrawLine(Con_Line(line), v, &runningColor);
        v += 16;
    }
    re.SetColor(nullptr);
}

void Con_DrawSolidConsole(float frac) {
    const int width = cls.glconfig.vidWidth;
    const int height = cls.glconfig.vidHeight;
    int lines = static_cast<int>(static_cast<float>(height) * frac);
    if (lines <= 0)
        return;
    if (lines > height)
        lines = height;

    int y = static_cast<int>(frac * 480.0f - 2.0f);
    if (y < 1) {
        y = 0;
    } else {
        if (frac < 1.0f) {
            float opacity = con_opacity->value;
            opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
            const vec4_t faded = {1, 1, 1, opacity};
            re.SetColor(faded);
        } else {
            re.SetColor(nullptr);
        }
        SCR_DrawPic(0, 0, 640, static_cast<float>(y), cls.consoleShader);
    }

    re.SetColor(console_color);
    re.DrawStretchPic(0, static_cast<float>(y), 640, 2, 0, 0, 0, 0, cls.whiteShader);
    static const char version[] = "Zarvik: v1.0.1.1";
    for (int i = 0; i < 16; i++)
        SCR_DrawSmallChar(width - (17 - i) * 8, lines - 24, version[i]);

    int rows = (lines - 8) / 8;
    int textY = lines - 48;
    con.visibleLines = lines;

    if (con.displayLine != con.currentLine) {
        re.SetColor(console_color);
        for (int x = 0; x < con.lineWidth; x += 4)
            SCR_DrawSmallChar(static_cast<int>(static_cast<float>(8 + 8 * x) + con.xScale), textY, '^');
        textY -= 16;
        rows--;
    }

    int line = con.displayLine;
    if (con.column == 0)
        line--;  // the empty line being written
    re.SetColor(g_color_table[7]);
    int runningColor = 7;
    for (int i = 0; i < rows && line >= 0; i++, line--, textY -= 16) {
        if (con.currentLine - line >= con.totalLines)
            continue;  // overwritten long ago
        Con_DrawLine(Con_Line(line), textY, &runningColor);
    }

    Con_DrawInput();
    re.SetColor(nullptr);
}

void Con_DrawConsole() {
    Con_CheckResize();
    if (cls.state == CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCHER_UI)) {
        Con_DrawSolidConsole(1.0f);
        return;
    }
    if (con.displayFrac != 0.0f)
        Con_DrawSolidConsole(con.displayFrac);
    else if (cls.state == CONN_ACTIVE)
        Con_DrawNotify();
}
