// Errors, printing and logging: Com_Error classifies an error and either
// unwinds to the frame loop or ends the process; Com_Printf feeds a redirect
// buffer, or the console, standard output and the log "yconsole.log".
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/amigaos/sys_public.h"
#include "server/server.h"

char com_errorMessage[MAX_PRINT_MSG];
int com_errorEntered;

// Errors closer together than this form a burst; once a burst holds more than
// ERROR_BURST_LIMIT follow-up errors, the next one is fatal whatever its code.
constexpr int ERROR_BURST_MSEC = 100;
constexpr int ERROR_BURST_LIMIT = 3;

static int com_lastErrorTime;
static int com_errorBurstCount;

static fileHandle_t com_logFile;
// The log may open only from start-up's Com_StartLogFile to shutdown's
// Com_CloseLogFile: before, the file system has no search path yet, and
// after, a reopen would empty the log that was just written.
static bool com_logStarted;
// Set while the log is opened or written: the file system may print on the
// way, and such a print must not reach the log again.
static bool com_logBusy;

static char *com_redirectBuffer;
static int com_redirectSize;
static void (*com_redirectFlush)(char *);

// --- Printing ----------------------------------------------------------------

void Com_BeginRedirect(char *buffer, int size, void (*flush)(char *)) {
    if (!buffer || size < 1 || !flush)
        return;
    com_redirectBuffer = buffer;
    com_redirectSize = size;
    com_redirectFlush = flush;
    com_redirectBuffer[0] = '\0';
}

void Com_EndRedirect() {
    if (com_redirectFlush)
        com_redirectFlush(com_redirectBuffer);
    com_redirectBuffer = nullptr;
    com_redirectSize = 0;
    com_redirectFlush = nullptr;
}

// Appends to the redirect buffer, flushing it first when the text would not
// fit; a text longer than the whole buffer keeps only what fits.
static void Com_RedirectPrint(const char *text) {
    int length = static_cast<int>(strlen(text));
    int held = static_cast<int>(strlen(com_redirectBuffer));
    if (length + held > com_redirectSize - 1) {
        com_redirectFlush(com_redirectBuffer);
        com_redirectBuffer[0] = '\0';
        held = 0;
    }
    int room = com_redirectSize - 1 - held;
    int copied = length < room ? length : room;
    memcpy(com_redirectBuffer + held, text, copied);
    com_redirectBuffer[held + copied] = '\0';
}

// Writes stripped text to "yconsole.log" while "logfile" is non-zero, opening
// the log on the first such print; a failed open is tried again next time.
static void Com_LogPrint(const char *text) {
    if (!com_logStarted || com_logBusy || !FS_Initialized())
        return;
    cvar_t *logfile = Cvar_FindVar("logfile");
    if (!logfile || !logfile->integer)
        return;
    com_logBusy = true;
    if (!com_logFile) {
        com_logFile = FS_FOpenFileWrite("yconsole.log");
        if (com_logFile && logfile->integer >= 2)
            FS_ForceFlush(com_logFile);
    }
    if (com_logFile)
        FS_Write(text, static_cast<int>(strlen(text)), com_logFile);
    com_logBusy = false;
}

void Com_StartLogFile() { com_logStarted = true; }

void Com_CloseLogFile() {
    if (com_logFile)
        FS_FCloseFile(com_logFile);
    com_logFile = 0;
    com_logStarted = false;
}

void Com_Printf(const char *fmt, ...) {
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);

    if (com_redirectBuffer) {
        Com_RedirectPrint(msg);
        return;
    }
    CL_ConsolePrint(msg);
    Y_StripColor(msg);
    Sys_Print(msg);
    Com_LogPrint(msg);
}

void Com_DPrintf(const char *fmt, ...) {
    cvar_t *developer = Cvar_FindVar("developer");
    if (!developer || !developer->integer)
        return;
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Com_Printf("%s", msg);
}

// --- Errors ------------------------------------------------------------------

// Counts an error into the current burst; true when the burst has grown long
// enough that this error must end the process.
static bool Com_ErrorBurstIsFatal() {
    int now = Sys_Milliseconds();
    bool fatal = false;
    if (static_cast<long long>(now) - com_lastErrorTime < ERROR_BURST_MSEC) {
        com_errorBurstCount++;
        fatal = com_errorBurstCount > ERROR_BURST_LIMIT;
    } else {
        com_errorBurstCount = 0;
    }
    com_lastErrorTime = now;
    return fatal;
}

void Com_Error(int code, const char *fmt, ...) {
    if (com_errorEntered)
        Sys_Error("recursive error after: %s", com_errorMessage);
    com_errorEntered = 1;

    cvar_t *buildScript = Cvar_FindVar("com_buildScript");
    if (buildScript && buildScript->integer)
        code = ERR_FATAL;
    if (Com_ErrorBurstIsFatal())
        code = ERR_FATAL;

    SCR_UnprecacheScreenshot();

    va_list args;
    va_start(args, fmt);
    vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, args);
    va_end(args);

    if (code == ERR_DISCONNECT) {
        SG_Shutdown();
        throw comThrownError_t{ERR_DISCONNECT};
    }
    Cvar_Get("com_errorMessage", "", CVAR_ROM);
    Cvar_Set("com_errorMessage", com_errorMessage);
    SG_Shutdown();
    if (code == ERR_DROP)
        throw comThrownError_t{ERR_DROP};

    char finalmsg[MAX_PRINT_MSG + 32];
    Com_sprintf(finalmsg, sizeof(finalmsg), "Server fatal crashed: %s\n", com_errorMessage);
    SV_Shutdown(finalmsg);
    CL_Shutdown();
    Com_Shutdown();
    Sys_Error("%s", com_errorMessage);
}

void Com_CatchError(int code) {
    if (code == ERR_DISCONNECT) {
        SV_Shutdown("Server disconnected");
        CL_Disconnect();
        CL_FlushMemory();
        com_errorEntered = 0;
    } else if (code == ERR_DROP) {
        SG_WipeSavegame("current");
        Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
        char finalmsg[MAX_PRINT_MSG + 32];
        Com_sprintf(finalmsg, sizeof(finalmsg), "Server crashed: %s\n", com_errorMessage);
        SV_Shutdown(finalmsg);
        CL_Disconnect();
        CL_FlushMemory();
        com_errorEntered = 0;
    }
}
