// Errors, printing and logging: Com_Error classifies and unwinds or ends the
// process; Com_Printf feeds the console, standard output and the log.
#include <cstdarg>
#include <cstdio>

#include "common/common.h"
#include "platform/amigaos/sys_public.h"

char com_errorMessage[MAX_PRINT_MSG];
int com_errorEntered;

void Com_Printf(const char *fmt, ...) {
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Sys_Print(msg);
}

void Com_DPrintf(const char *fmt, ...) {}

void Com_Error(int code, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, args);
    va_end(args);
    if (code == ERR_DROP || code == ERR_DISCONNECT)
        throw comThrownError_t{code};
    Sys_Error("%s", com_errorMessage);
}
