// The command buffer (cmd_text: queued script text run line by line), the
// tokenizer with its one tokenized line (cmd_argc, cmd_argv), the registry of
// named commands (cmd_functions) and the dispatcher of a command line.
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/com_filter.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "server/server.h"

constexpr int MAX_CMD_ARGS = 1024;
constexpr int BIG_INFO_STRING = 8192;  // a whole tokenized line, terminator included
// Arguments of at most 8191 characters plus a terminator for each of at most
// 1024 arguments always fit.
constexpr int MAX_TOKENIZED = BIG_INFO_STRING + MAX_CMD_ARGS;
// "exec" and "vstr" runs allowed in one run of the buffer: far above any real
// script, low enough that a script that runs itself ends at once.
constexpr int MAX_SCRIPT_RUNS = 1024;

struct cmdBuffer_t {
    byte *data;
    int maxsize;
    int cursize;  // the text is not terminated; this much of it is valid
};

struct cmd_function_s {
    cmd_function_s *next;
    char *name;
    xcommand_t function;  // null: only a name for completion and later dispatch steps
    completionFunc_t complete;
};

static cmdBuffer_t cmd_text;
static byte cmd_text_buf[MAX_CMD_BUFFER];
static int cmd_wait;

static int cmd_argc;
static char *cmd_argv[MAX_CMD_ARGS];
static char cmd_tokenized[MAX_TOKENIZED];
static char cmd_cmd[BIG_INFO_STRING];
static char cmd_args[BIG_INFO_STRING];

static cmd_function_s *cmd_functions;  // most recently added or executed first

static int cbuf_executeDepth;  // nested runs of Cbuf_Execute
static int cmd_scriptRuns;     // "exec" and "vstr" runs since the outermost run began

// --- Command buffer ----------------------------------------------------------

void Cbuf_Init() {
    cmd_text.data = cmd_text_buf;
    cmd_text.maxsize = MAX_CMD_BUFFER;
    cmd_text.cursize = 0;
}

void Cbuf_AddText(const char *text) {
    size_t length = strlen(text);
    if (length >= static_cast<size_t>(cmd_text.maxsize - cmd_text.cursize)) {
        Com_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(cmd_text.data + cmd_text.cursize, text, length);
    cmd_text.cursize += static_cast<int>(length);
}

void Cbuf_InsertText(const char *text) {
    size_t length = strlen(text) + 1;
    if (length > static_cast<size_t>(cmd_text.maxsize - cmd_text.cursize)) {
        Com_Printf("Cbuf_InsertText overflowed\n");
        return;
    }
    memmove(cmd_text.data + length, cmd_text.data, cmd_text.cursize);
    memcpy(cmd_text.data, text, length - 1);
    cmd_text.data[length - 1] = '\n';
    cmd_text.cursize += static_cast<int>(length);
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
    switch (exec_when) {
    case EXEC_NOW:
        if (text && text[0]) {
            Com_DPrintf(S_COLOR_YELLOW "EXEC_NOW %s\n", text);
            Cmd_ExecuteString(text);
        } else {
            Cbuf_Execute();
            Com_DPrintf(S_COLOR_YELLOW "EXEC_NOW %.*s\n", cmd_text.cursize,
                        reinterpret_cast<const char *>(cmd_text.data));
        }
        break;
    case EXEC_INSERT:
        Cbuf_InsertText(text);
        break;
    case EXEC_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

// The length of the first line of the buffer and of what ends it (0 when the
// line runs to the end of the buffer). Quotes protect ";" but not line ends;
// "//" hides the rest of the line; a block comment may span line ends and
// ends the line at its closing.
static int Cbuf_FindLineEnd(const char *text, int size, int *separator) {
    int quotes = 0;
    bool lineComment = false;
    bool blockComment = false;
    for (int i = 0; i < size; i++) {
        char c = text[i];
        if (c == '"')
            quotes++;
        if (!(quotes & 1)) {
            if (i < size - 1) {
                if (!blockComment && c == '/' && text[i + 1] == '/')
                    lineComment = true;
                else if (!lineComment && c == '/' && text[i + 1] == '*')
                    blockComment = true;
                else if (blockComment && c == '*' && text[i + 1] == '/') {
                    *separator = 1;  // the "/" goes with the line
                    return i + 1;
                }
            }
            if (!lineComment && !blockComment && c == ';') {
                *separator = 1;
                return i;
            }
        }
        if (!blockComment && (c == '\n' || c == '\r')) {
            *separator = 1;
            return i;
        }
    }
    *separator = 0;
    return size;
}

// Keeps the nesting count right when a command unwinds with an error.
struct cbufExecuteScope_t {
    cbufExecuteScope_t() {
        if (cbuf_executeDepth++ == 0)
            cmd_scriptRuns = 0;
    }
    ~cbufExecuteScope_t() { cbuf_executeDepth--; }
};

void Cbuf_Execute() {
    cbufExecuteScope_t scope;
    char line[MAX_CMD_LINE];

    while (cmd_text.cursize) {
        if (cmd_wait > 0) {
            cmd_wait--;
            break;
        }
        const char *text = reinterpret_cast<const char *>(cmd_text.data);
        int separator;
        int length = Cbuf_FindLineEnd(text, cmd_text.cursize, &separator);
        if (length > MAX_CMD_LINE - 1) {
            // Running the rest as a command of its own would execute text that
            // was never meant as one (the middle of a long value, say).
            Com_Printf(S_COLOR_YELLOW "WARNING: command line longer than %i characters, the rest is dropped\n",
                       MAX_CMD_LINE - 1);
            memcpy(line, text, MAX_CMD_LINE - 1);
            line[MAX_CMD_LINE - 1] = 0;
        } else {
            memcpy(line, text, length);
            line[length] = 0;
        }

        // Remove the line before it runs: "exec" and "vstr" insert ahead of the rest.
        int consumed = length + separator;
        cmd_text.cursize -= consumed;
        memmove(cmd_text.data, cmd_text.data + consumed, cmd_text.cursize);

        Cmd_ExecuteString(line);

        if (cmd_wait > 0) {
            cmd_wait--;
            break;
        }
    }
}

// Counts one "exec" or "vstr" run; false, with a message, once a run of the
// buffer has started too many (a script that runs itself would never end).
static bool Cmd_AllowScriptRun(const char *what) {
    if (++cmd_scriptRuns <= MAX_SCRIPT_RUNS)
        return true;
    Com_Printf(S_COLOR_YELLOW "WARNING: %s %s skipped: more than %i exec and vstr in one run of the command buffer\n",
               Cmd_Argv(0), what, MAX_SCRIPT_RUNS);
    return false;
}

// --- Tokenizer ---------------------------------------------------------------

static void Cmd_TokenizeString2(const char *textIn, bool ignoreQuotes) {
    cmd_argc = 0;
    if (!textIn)
        return;
    Y_strncpyz(cmd_cmd, textIn, sizeof(cmd_cmd));

    const char *text = cmd_cmd;
    char *out = cmd_tokenized;
    while (cmd_argc < MAX_CMD_ARGS) {
        for (;;) {
            while (*text && Y_Byte(*text) <= ' ')
                text++;
            if (!*text)
                return;
            if (text[0] == '/' && text[1] == '/')
                return;
            if (text[0] != '/' || text[1] != '*')
                break;
            // The star of the opening may also close it: "/*/" is a whole comment.
            text++;
            while (*text && (text[0] != '*' || text[1] != '/'))
                text++;
            if (!*text)
                return;
            text += 2;
        }

        char *arg = out;
        if (!ignoreQuotes && *text == '"') {
            text++;
            while (*text && *text != '"')
                *out++ = *text++;
            *out++ = 0;
            cmd_argv[cmd_argc++] = arg;
            if (!*text)
                return;
            text++;
            continue;
        }

        while (Y_Byte(*text) > ' ') {
            if (!ignoreQuotes && *text == '"')
                break;
            if (text[0] == '/' && (text[1] == '/' || text[1] == '*'))
                break;
            *out++ = *text++;
        }
        *out++ = 0;
        cmd_argv[cmd_argc++] = arg;
        if (!*text)
            return;
    }
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeString2(text, false); }

void Cmd_TokenizeStringIgnoreQuotes(const char *text) { Cmd_TokenizeString2(text, true); }

int Cmd_Argc() { return cmd_argc; }

char *Cmd_Argv(int arg) {
    static char empty[1];
    if (arg < 0 || arg >= cmd_argc)
        return empty;
    return cmd_argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) { Y_strncpyz(buffer, Cmd_Argv(arg), bufferLength); }

char *Cmd_ArgsFrom(int arg) {
    if (arg < 0)
        arg = 0;
    int length = 0;
    cmd_args[0] = 0;
    for (int i = arg; i < cmd_argc && length < BIG_INFO_STRING - 1; i++) {
        if (i > arg)
            cmd_args[length++] = ' ';
        Y_strncpyz(cmd_args + length, cmd_argv[i], BIG_INFO_STRING - length);
        length += static_cast<int>(strlen(cmd_args + length));
    }
    cmd_args[length] = 0;
    return cmd_args;
}

char *Cmd_Args() { return Cmd_ArgsFrom(1); }

void Cmd_ArgsBuffer(char *buffer, int bufferLength) { Y_strncpyz(buffer, Cmd_Args(), bufferLength); }

void Cmd_ArgsFromBuffer(int arg, char *buffer, int bufferLength) {
    Y_strncpyz(buffer, Cmd_ArgsFrom(arg), bufferLength);
}

char *Cmd_Cmd() { return cmd_cmd; }

// --- Registry ----------------------------------------------------------------

cmd_function_s *Cmd_FindCommand(const char *name) {
    for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!Y_stricmp(name, cmd->name))
            return cmd;
    return nullptr;
}

void Cmd_AddCommand(const char *name, xcommand_t function) {
    if (Cmd_FindCommand(name)) {
        // The client game registers its names without handler, and may again.
        if (function)
            Com_Printf("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    cmd_function_s *cmd = static_cast<cmd_function_s *>(S_Malloc(sizeof(cmd_function_s)));
    cmd->name = CopyString(name);
    cmd->function = function;
    cmd->complete = nullptr;
    cmd->next = cmd_functions;
    cmd_functions = cmd;
}

void Cmd_RemoveCommand(const char *name) {
    for (cmd_function_s **back = &cmd_functions; *back; back = &(*back)->next) {
        cmd_function_s *cmd = *back;
        if (!strcmp(name, cmd->name)) {
            *back = cmd->next;
            Z_Free(cmd->name);
            Z_Free(cmd);
            return;
        }
    }
}

void Cmd_SetCommandCompletionFunc(const char *name, completionFunc_t complete) {
    if (cmd_function_s *cmd = Cmd_FindCommand(name))
        cmd->complete = complete;
}

void Cmd_CommandCompletion(void (*callback)(const char *name)) {
    for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next)
        callback(cmd->name);
}

void Cmd_CompleteArgument(const char *command, char *args, int argNum) {
    cmd_function_s *cmd = Cmd_FindCommand(command);
    if (cmd && cmd->complete)
        cmd->complete(args, argNum);
}

// --- Execution ---------------------------------------------------------------

void Cmd_ExecuteString(const char *text) {
    Cmd_TokenizeString(text);
    if (!cmd_argc)
        return;

    for (cmd_function_s **back = &cmd_functions; *back; back = &(*back)->next) {
        cmd_function_s *cmd = *back;
        if (Y_stricmp(cmd_argv[0], cmd->name))
            continue;
        // Move to the front: frequently used commands are found faster.
        *back = cmd->next;
        cmd->next = cmd_functions;
        cmd_functions = cmd;
        if (cmd->function) {
            cmd->function();
            return;
        }
        break;
    }

    if (Cvar_Command())
        return;
    bool clientRuns = Cvar_VariableIntegerValue("cl_running") != 0;
    if (clientRuns && CL_GameCommand())
        return;
    if (Cvar_VariableIntegerValue("sv_running") && SV_GameCommand())
        return;
    if (clientRuns && UI_GameCommand())
        return;
    CL_ForwardCommandToServer();
}

// --- Built-in commands -------------------------------------------------------

static void Cmd_List_f() {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    int total = 0;
    int listed = 0;
    for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next) {
        total++;
        if (match && !Com_Filter(match, cmd->name, false))
            continue;
        Com_Printf(" %s\n", cmd->name);
        listed++;
    }
    Com_Printf("\n%i total commands\n", total);
    if (listed < total)
        Com_Printf("%i matching commands\n", listed);
}

bool Cmd_ScriptFileName(const char *command, const char *typed, char *filename) {
    // Room for the extension before the length is checked, so that the
    // append can never be the fatal one.
    char name[MAX_QPATH + 4] = "";
    if (strlen(typed) < MAX_QPATH) {
        Y_strncpyz(name, typed, sizeof(name));
        COM_DefaultExtension(name, sizeof(name), ".cfg");
    }
    if (strlen(typed) >= MAX_QPATH || strlen(name) >= MAX_QPATH) {
        Com_Printf("%s: file name too long: %s\n", command, typed);
        return false;
    }
    Y_strncpyz(filename, name, MAX_QPATH);
    return true;
}

static void Cmd_Exec_f() {
    bool quiet = !Y_stricmp(Cmd_Argv(0), "execq");
    if (Cmd_Argc() != 2) {
        Com_Printf("exec%s <filename> : execute a script file%s\n", quiet ? "q" : "",
                   quiet ? " without notification" : "");
        return;
    }
    char filename[MAX_QPATH];
    if (!Cmd_ScriptFileName("exec", Cmd_Argv(1), filename))
        return;

    void *text = nullptr;
    FS_ReadFile(filename, &text);
    if (!text) {
        Com_Printf("couldn't exec %s\n", filename);
        return;
    }
    if (Cmd_AllowScriptRun(filename)) {
        if (!quiet)
            Com_Printf("execing %s\n", filename);
        Cbuf_InsertText(static_cast<const char *>(text));
    }
    FS_FreeFile(text);
}

static void Cmd_CompleteCfgName(char *args, int argNum) {
    if (argNum == 2)
        Field_CompleteFilename("", "cfg", false, true);
}

static void Cmd_Vstr_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("vstr <variablename> : execute a variable command\n");
        return;
    }
    if (Cmd_AllowScriptRun(Cmd_Argv(1)))
        Cbuf_InsertText(Cvar_VariableString(Cmd_Argv(1)));
}

static void Cmd_Echo_f() { Com_Printf("%s\n", Cmd_Args()); }

// Counts runs of Cbuf_Execute, not frames.
static void Cmd_Wait_f() {
    if (Cmd_Argc() == 2) {
        cmd_wait = atoi(Cmd_Argv(1));
        if (cmd_wait < 0)
            cmd_wait = 1;
    } else {
        cmd_wait = 1;
    }
}

void Cmd_Init() {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
    Cmd_AddCommand("execq", Cmd_Exec_f);
    Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
    Cmd_AddCommand("vstr", Cmd_Vstr_f);
    Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}
