// The contract between the engine and the client game: the snapshot record
// the client game reads, the older title's system-call numbers the module
// calls with, and the entry numbers the engine calls "vmMain" with. The test
// game module includes this header too.
#pragma once

#include "common/net_types.h"
#include "server/server.h"

// A snapshot as the client game receives it.
constexpr int MAX_ENTITIES_IN_SNAPSHOT = 512;
struct snapshot_s {
    int snapFlags;
    int serverTime;  // ms
    byte areamask[MAX_MAP_AREA_BYTES_SV];
    int cmdNum;
    playerState_s ps;
    int numEntities;  // at most MAX_ENTITIES_IN_SNAPSHOT
    entityState_s entities[MAX_ENTITIES_IN_SNAPSHOT];
    int unused[3];  // the module's; never written by the engine
    int serverCommandSequence;
};

// Entry numbers the engine passes to "vmMain".
enum cgameEntryNumber_t {
    CG_INIT = 0,  // a0: the last server command number
    CG_SHUTDOWN = 1,
    CG_CONSOLE_COMMAND = 2,    // non-zero when the module took the tokenised command
    CG_DRAW_ACTIVE_FRAME = 3,  // a0: server time, a1: stereo field
    // 5 and 6 (view origin and angles) are in server/g_public.h.
    CG_DRAW_DATAPAD_0 = 12,  // 12 to 16: datapad screens 0 to 4
};

// The older title's system-call numbers, as the module calls them; the
// engine converts each to its own. Pointers and integers pass as intptr_t,
// floats in the low 32 bits.
enum cgameVT2Import_t {
    VT2_CG_PRINT = 0,
    VT2_CG_ERROR = 1,
    VT2_CG_MILLISECONDS = 2,
    VT2_CG_CVAR_REGISTER = 3,
    VT2_CG_CVAR_UPDATE = 4,
    VT2_CG_CVAR_SET = 5,
    VT2_CG_ARGC = 6,
    VT2_CG_ARGV = 7,
    VT2_CG_ARGS = 8,
    VT2_CG_ADDCOMMAND = 14,
    VT2_CG_SENDCLIENTCOMMAND = 15,
    VT2_CG_UPDATESCREEN = 16,
    VT2_CG_CM_LOADMAP = 17,
    VT2_CG_CM_MARKFRAGMENTS = 25,
    VT2_CG_S_STARTSOUND = 27,
    VT2_CG_S_CLEARLOOPINGSOUNDS = 29,
    VT2_CG_S_ADDLOOPINGSOUND = 30,
    VT2_CG_S_UPDATEENTITYPOSITION = 31,
    VT2_CG_S_RESPATIALIZE = 32,
    VT2_CG_S_REGISTERSOUND = 33,
    VT2_CG_R_LOADWORLDMAP = 35,
    VT2_CG_R_REGISTERMODEL = 36,
    VT2_CG_R_REGISTERSHADER = 38,
    VT2_CG_R_CLEARSCENE = 48,
    VT2_CG_R_ADDREFENTITYTOSCENE = 49,
    VT2_CG_R_ADDPOLYTOSCENE = 51,
    VT2_CG_R_ADDLIGHTTOSCENE = 52,
    VT2_CG_R_RENDERSCENE = 53,
    VT2_CG_R_SETCOLOR = 54,
    VT2_CG_R_DRAWSTRETCHPIC = 55,
    VT2_CG_R_DRAWSCREENSHOT = 56,
    VT2_CG_GETGLCONFIG = 63,
    VT2_CG_GETGAMESTATE = 64,
    VT2_CG_GETCURRENTSNAPSHOTNUMBER = 65,
    VT2_CG_GETSNAPSHOT = 66,
    VT2_CG_GETSERVERCOMMAND = 67,
    VT2_CG_GETCURRENTCMDNUMBER = 68,
    VT2_CG_GETUSERCMD = 69,
    VT2_CG_SETUSERCMDVALUE = 70,
    VT2_CG_R_WORLDEFFECTCOMMAND = 86,
    VT2_CG_Z_MALLOC = 92,
    VT2_CG_Z_FREE = 93,
    VT2_CG_SP_REGISTER = 105,
    VT2_CG_SP_GETSTRINGTEXTSTRING = 106,
    VT2_CG_SP_GETSTRINGTEXT = 107,
    VT2_CG_MENU_ITEM_TEXT = 108,  // writes at most 256 bytes, terminator included
    VT2_CG_COUNT = 112,
};
