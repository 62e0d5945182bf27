// The client game's system calls: the module numbers its calls as the older
// title did (0 to 111); vt2SysCallMap turns them into the engine's 124 calls,
// which CL_CgameSystemCalls runs. Also the start and end of the client game
// and its drawing and console-command entries.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/com_event.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/strip.h"
#include "common/zone.h"
#include "sound/sound.h"

// Serves the calls the client game module makes into the engine, and enters the module from the
// engine's side. A call arrives as an array whose first element is the module's number;
// CL_CgameSystemCalls overwrites it with the engine's number, casts the other elements with P, S,
// V and CL_FloatArg, and returns the result as an intptr_t. CL_InitCGame enters the module with
// CG_INIT, and the module calls back into the dispatcher before that entry returns. The two halves
// share cls.cgameStarted: while it is zero several sound calls do nothing, and CL_ShutdownCGame
// clears it before the module's last entry.
constexpr int VT2_SYSCALL_COUNT = VT2_CG_COUNT;
// The switch in CL_CgameSystemCalls has the labels 0 to 123 for these. A value of 124 or more in
// vt2SysCallMap would pass the range check there and end in the error after the switch.
constexpr int CG_SYSCALL_COUNT = 124;
constexpr int ITEM_TEXT_SIZE = 256;  // the buffer call 116 writes must hold this many bytes

// Engine number of each older-title number.
static const byte vt2SysCallMap[VT2_SYSCALL_COUNT] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 11, 12, 13, 14, 15, 16,          // 0-16
    20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30, 31, 32, 33,                      // 17-30
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45, 46, 47, 48, 49, 50, 51,          // 31-47
    53,  54,                                                                               // 48-49
    56,  57,  58,  59,  60,  61,                                                           // 50-55
    118,                                                                                   // 56
    62,  63,  64,  65,                                                                     // 57-60
    67,  68,  69,  70,  71,  72,                                                           // 61-66
    74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84, 85, 86, 87, 88, 89, 90, 91, 92,  // 67-85
    93,  94,  95,  96,  97,  98,  99,  100, 101, 102,                                      // 86-95
    105, 106, 107, 108, 109, 110, 111,                                                     // 96-102
    113, 114,                                                                              // 103-104
    119, 115, 120, 116,                                                                    // 105-108
    121, 122, 123,                                                                         // 109-111
};

// Looks a number up without running the call: 17 gives 20, 111 gives 123, and 112 gives -1. The
// parameter is unsigned, so a negative number turns into a huge one and also gives -1; the result
// is an int because a byte could not hold that -1.
int CL_ConvertVT2SysCall(unsigned n) { return n < VT2_SYSCALL_COUNT ? vt2SysCallMap[n] : -1; }

// --- Single operations -----------------------------------------------------------------

void CL_GetGlconfig(glconfig_t *config) { *config = cls.glconfig; }

// The newest command number, which is also the highest one CL_GetUserCmd accepts.
int CL_GetCurrentCmdNumber() { return cl.cmdNumber; }

// Copies one recent user command out of the ring cl.cmds. It returns 1 with *ucmd filled, or 0
// with *ucmd untouched when the command is too old to be there still; a number from the future is
// an error, not a 0.
int CL_GetUserCmd(int cmdNumber, usercmd_s *ucmd) {
    if (cmdNumber > cl.cmdNumber)
        Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
    // The ring holds CMD_BACKUP commands, so command n and command n - CMD_BACKUP share one place.
    // When the newest is 1000, number 1000 - CMD_BACKUP has already been overwritten by it, hence
    // "<=" and not "<".
    if (cmdNumber <= cl.cmdNumber - CMD_BACKUP)
        return 0;
    *ucmd = cl.cmds[cmdNumber & CMD_MASK];
    return 1;
}

// Reads the baseline straight out of the server's own entity table, which works because client and
// server run in one program; nothing comes over the network here. It returns 0 and leaves *state
// alone for an index outside the table.
int CL_GetDefaultState(int index, entityState_s *state) {
    if (index < 0 || index >= MAX_GENTITIES)
        return 0;
    const entityState_s &baseline = sv.svEntities[index].baseline;
    // A baseline without EF_PERMANENT counts as absent: the caller gets 0 and must not use *state.
    if (!(baseline.eFlags & EF_PERMANENT))
        return 0;
    *state = baseline;
    return 1;
}

// Stores the values and sends nothing. The command value and the sensitivity go into cl, the two
// mouse overrides into globals of their own, so a reset of cl does not by itself reset those two.
void CL_SetUserCmdValue(int value, float sensitivity, float mPitchOverride, float mYawOverride) {
    cl.cgameUserCmdValue = value;
    cl.cgameSensitivity = sensitivity;
    cl_mPitchOverride = mPitchOverride;
    cl_mYawOverride = mYawOverride;
}

// Stores three replacement view angles and then raises cl_overrideAngles to show that they count.
// This function never lowers the flag, so whoever uses the angles has to.
void CL_SetUserCmdAngles(float pitch, float yaw, float roll) {
    cl_overriddenAngles[PITCH] = pitch;
    cl_overriddenAngles[YAW] = yaw;
    cl_overriddenAngles[ROLL] = roll;
    cl_overrideAngles = 1;
}

// Registers the name with a null handler: the engine has no code for the command, and the module
// answers it itself when CL_GameCommand passes on the tokenised line.
void CL_AddCgameCommand(const char *name) { Cmd_AddCommand(name, nullptr); }

// The text goes through "%s" because it comes from the module: a percent sign in it would
// otherwise be taken for a format and read arguments that are not there.
[[noreturn]] void CL_CgameError(const char *text) { Com_Error(ERR_DROP, "%s", text); }

// CM_LoadMap insists on a place for the map's checksum; the module's call has no use for it, so it
// ends here.
void CL_CM_LoadMap(const char *name, int subBSP) {
    int checksum;
    CM_LoadMap(name, 1, &checksum, subBSP);
}

// A localised text into the module's buffer; "??" stands for a missing one.
static int CL_CopyLocalText(const char *text, char *buffer, int size) {
    // A null buffer is allowed and asks for the length alone.
    if (buffer)
        Y_strncpyz(buffer, text[0] ? text : "??", size);
    return static_cast<int>(strlen(text));
}

// --- The dispatcher ----------------------------------------------------------------------

template <typename T>
static T *P(intptr_t a) {
    // The module shares the engine's address space, so its pointers are used as they come. P, S
    // and V check nothing: a null or stale pointer from the module goes straight to the function
    // that is called.
    return reinterpret_cast<T *>(a);
}
static const char *S(intptr_t a) { return reinterpret_cast<const char *>(a); }
static const float *V(intptr_t a) { return reinterpret_cast<const float *>(a); }

// Runs one module call. args[0] is the module's number and args[1] onwards are its arguments,
// typed by the case that reads them. The caller's array is changed: args[0] holds the engine's
// number afterwards. Calls that have nothing to tell return 0, so a 0 does not always mean
// failure.
intptr_t CL_CgameSystemCalls(intptr_t *args) {
    // Unsigned, so that the one comparison below also catches negative numbers: -1 becomes the
    // largest value there is.
    uintptr_t older = static_cast<uintptr_t>(args[0]);
    if (older >= static_cast<uintptr_t>(VT2_SYSCALL_COUNT)) {
        args[0] = -1;
        Com_Error(ERR_DROP, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
    }
    // From here on the numbers are the engine's, and the case labels below do not match the
    // VT2_CG_ constants. VT2_CG_S_STARTSOUND is 27 and arrives at case 30; VT2_CG_GETSNAPSHOT is
    // 66 and arrives at case 72. Look a new label up in vt2SysCallMap first.
    args[0] = vt2SysCallMap[older];
    const intptr_t *a = args;

    switch (args[0]) {
    case 0:
        Com_Printf("%s", S(a[1]));
        return 0;
    case 1:
        // No return follows because Com_Error does not come back; otherwise control would run on
        // into case 2.
        Com_Error(ERR_DROP, "^1%s", S(a[1]));
    case 2:
        return Sys_Milliseconds();
    case 3:
        Cvar_Register(P<vmCvar_t>(a[1]), S(a[2]), S(a[3]), static_cast<int>(a[4]));
        return 0;
    case 4:
        Cvar_Update(P<vmCvar_t>(a[1]));
        return 0;
    case 5:
        Cvar_Set(S(a[1]), S(a[2]));
        return 0;
    case 6:
        return Cmd_Argc();
    case 7:
        Cmd_ArgvBuffer(static_cast<int>(a[1]), P<char>(a[2]), static_cast<int>(a[3]));
        return 0;
    case 8:
        Cmd_ArgsBuffer(P<char>(a[1]), static_cast<int>(a[2]));
        return 0;
    case 9:
        return FS_FOpenFileByMode(S(a[1]), P<fileHandle_t>(a[2]), static_cast<fsMode_t>(a[3]));
    case 10:
        // The number of bytes read is not passed on: the module gets 0 for a short read as well as
        // for a full one. The write call below tells it nothing either.
        FS_Read(P<void>(a[1]), static_cast<int>(a[2]), static_cast<fileHandle_t>(a[3]));
        return 0;
    case 11:
        FS_Write(P<const void>(a[1]), static_cast<int>(a[2]), static_cast<fileHandle_t>(a[3]));
        return 0;
    case 12:
        FS_FCloseFile(static_cast<fileHandle_t>(a[1]));
        return 0;
    case 13:
        Cbuf_AddText(S(a[1]));
        return 0;
    case 14:
        CL_AddCgameCommand(S(a[1]));
        return 0;
    case 15:
        CL_AddReliableCommand(S(a[1]));
        return 0;
    case 16:
        // Waiting events are handled before the redraw, so a module that is busy for a long time,
        // as while loading, can still let the engine take input and show progress.
        Com_EventLoop();
        SCR_UpdateScreen();
        return 0;
    // These three are accepted and do nothing, which differs from an unknown number, for that one
    // drops the game.
    case 17:
    case 18:
    case 19:
        return 0;
    case 20:
        CL_CM_LoadMap(S(a[1]), static_cast<int>(a[2]));
        return 0;
    case 21:
        return CM_NumInlineModels();
    case 22:
        return CM_InlineModel(static_cast<int>(a[1]));
    case 23:
        return CM_TempBoxModel(V(a[1]), V(a[2]));
    case 24:
        return CM_PointContents(V(a[1]), static_cast<clipHandle_t>(a[2]));
    case 25:
        return CM_TransformedPointContents(V(a[1]), static_cast<clipHandle_t>(a[2]), V(a[3]), V(a[4]));
    case 26:
        CM_BoxTrace(P<trace_t>(a[1]), V(a[2]), V(a[3]), V(a[4]), V(a[5]), static_cast<clipHandle_t>(a[6]),
                    static_cast<int>(a[7]));
        return 0;
    case 27:
        CM_TransformedBoxTrace(P<trace_t>(a[1]), V(a[2]), V(a[3]), V(a[4]), V(a[5]), static_cast<clipHandle_t>(a[6]),
                               static_cast<int>(a[7]), V(a[8]), V(a[9]));
        return 0;
    case 28:
        return re.MarkFragments(static_cast<int>(a[1]), P<const vec3_t>(a[2]), V(a[3]), static_cast<int>(a[4]),
                                P<float>(a[5]), static_cast<int>(a[6]), P<markFragment_t>(a[7]));
    case 29:
        CM_SnapPVS(V(a[1]), P<byte>(a[2]));
        return 0;
    // The client game starts its sounds during its own initialisation; they
    // wait until it counts as started.
    case 30:
        // A sound that comes too early is dropped, not queued: the call returns 0 and nothing
        // starts later. The same test guards the local sound, the looping sound and the ambient
        // set; clearing loops, stopping sounds and moving the listener work at any time.
        if (cls.cgameStarted)
            S_StartSound(V(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]), static_cast<int>(a[4]));
        return 0;
    case 31:
        if (cls.cgameStarted)
            S_StartLocalSound(static_cast<int>(a[1]), static_cast<int>(a[2]));
        return 0;
    case 32:
        S_ClearLoopingSounds();
        return 0;
    case 33:
        if (cls.cgameStarted)
            S_AddLoopingSound(static_cast<int>(a[1]), V(a[2]), V(a[3]), static_cast<int>(a[4]), static_cast<int>(a[5]));
        return 0;
    case 34:
        S_StopSounds();
        return 0;
    case 35:
        S_UpdateEntityPosition(static_cast<int>(a[1]), V(a[2]));
        return 0;
    case 36:
        S_Respatialize(static_cast<int>(a[1]), V(a[2]), P<float[3]>(a[3]), static_cast<int>(a[4]));
        return 0;
    case 37:
        return S_RegisterSound(S(a[1]));
    case 38:
        S_StartBackgroundTrack(S(a[1]), S(a[2]), static_cast<int>(a[3]));
        return 0;
    case 39:
        re.LoadWorld(S(a[1]));
        return 0;
    case 40:
        return re.RegisterModel(S(a[1]));
    case 41:
        return re.RegisterSkin(S(a[1]));
    case 42:
        return re.RegisterShader(S(a[1]));
    case 43:
        return re.RegisterShaderNoMip(S(a[1]));
    case 44:
        return re.RegisterFont(S(a[1]));
    case 45:
        // Floats travel as bits in the low half of an argument, so they need CL_FloatArg. A plain
        // static_cast would turn the bit pattern of 1.0f into 1065353216.
        return re.Font_StrLenPixels(S(a[1]), static_cast<int>(a[2]), CL_FloatArg(a[3]));
    case 46:
        return re.Font_StrLenChars(S(a[1]));
    case 47:
        return re.Font_HeightPixels(static_cast<int>(a[1]), CL_FloatArg(a[2]));
    case 48:
        re.Font_DrawString(static_cast<int>(a[1]), static_cast<int>(a[2]), S(a[3]), V(a[4]), static_cast<int>(a[5]),
                           static_cast<int>(a[6]), CL_FloatArg(a[7]));
        return 0;
    case 49:
        return re.Language_IsAsian();
    case 50:
        return re.Language_UsesSpaces();
    case 51:
        return re.AnyLanguage_ReadCharFromString(S(a[1]), P<int>(a[2]), P<int>(a[3]));
    case 52:
        // The renderer keeps the first two as floats; the module passes integers.
        *re.get_tr_distortionAlpha() = static_cast<float>(a[1]);
        *re.get_tr_distortionStretch() = static_cast<float>(a[2]);
        *re.get_tr_distortionPrePost() = static_cast<int>(a[3]);
        *re.get_tr_distortionNegate() = static_cast<int>(a[4]);
        return 0;
    case 53:
        re.ClearScene();
        return 0;
    case 54:
        re.AddRefEntityToScene(P<const refEntity_t>(a[1]));
        return 0;
    case 55:
        return re.inPVS(V(a[1]), V(a[2]));
    case 56:
        return re.GetLighting(V(a[1]), P<float>(a[2]), P<float>(a[3]), P<float>(a[4]));
    case 57:
        re.AddPolyToScene(static_cast<int>(a[1]), static_cast<int>(a[2]), P<const polyVert_t>(a[3]));
        return 0;
    case 58:
        re.AddLightToScene(V(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]), CL_FloatArg(a[5]));
        return 0;
    case 59:
        re.RenderScene(P<const refdef_t>(a[1]));
        return 0;
    case 60:
        re.SetColor(V(a[1]));
        return 0;
    case 61:
        re.DrawStretchPic(CL_FloatArg(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]), CL_FloatArg(a[5]),
                          CL_FloatArg(a[6]), CL_FloatArg(a[7]), CL_FloatArg(a[8]), static_cast<int>(a[9]));
        return 0;
    case 62:
        re.ModelBounds(static_cast<int>(a[1]), P<float>(a[2]), P<float>(a[3]));
        return 0;
    case 63:
        re.LerpTag(P<orientation_t>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]), static_cast<int>(a[4]),
                   CL_FloatArg(a[5]), S(a[6]));
        return 0;
    case 64:
        re.DrawRotatePic(CL_FloatArg(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]), CL_FloatArg(a[5]),
                         CL_FloatArg(a[6]), CL_FloatArg(a[7]), CL_FloatArg(a[8]), CL_FloatArg(a[9]),
                         static_cast<int>(a[10]));
        return 0;
    case 65:
        re.DrawRotatePic2(CL_FloatArg(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]), CL_FloatArg(a[5]),
                          CL_FloatArg(a[6]), CL_FloatArg(a[7]), CL_FloatArg(a[8]), CL_FloatArg(a[9]),
                          static_cast<int>(a[10]));
        return 0;
    case 66:
        re.SetRangedFog(CL_FloatArg(a[1]));
        return 0;
    case 67:
        re.LAGoggles();
        return 0;
    case 68:
        re.Scissor(CL_FloatArg(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]));
        return 0;
    case 69:
        CL_GetGlconfig(P<glconfig_t>(a[1]));
        return 0;
    case 70:
        CL_GetGameState(P<gameState_t>(a[1]));
        return 0;
    case 71:
        CL_GetCurrentSnapshotNumber(P<int>(a[1]), P<int>(a[2]));
        return 0;
    case 72:
        return CL_GetSnapshot(static_cast<int>(a[1]), P<snapshot_s>(a[2]));
    case 73:
        return CL_GetDefaultState(static_cast<int>(a[1]), P<entityState_s>(a[2]));
    case 74:
        return CL_GetServerCommand(static_cast<int>(a[1]));
    case 75:
        return CL_GetCurrentCmdNumber();
    case 76:
        return CL_GetUserCmd(static_cast<int>(a[1]), P<usercmd_s>(a[2]));
    case 77:
        CL_SetUserCmdValue(static_cast<int>(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]), CL_FloatArg(a[4]));
        return 0;
    case 78:
        CL_SetUserCmdAngles(CL_FloatArg(a[1]), CL_FloatArg(a[2]), CL_FloatArg(a[3]));
        return 0;
    case 79:
        if (cls.cgameStarted)
            S_UpdateAmbientSet(S(a[1]), V(a[2]));
        return 0;
    case 80:
        return S_AddLocalSet(S(a[1]), V(a[2]), V(a[3]), static_cast<int>(a[4]), static_cast<int>(a[5]));
    case 81:
        AS_ParseSets();
        return 0;
    case 82:
        AS_AddPrecacheEntry(S(a[1]));
        return 0;
    case 83:
        return AS_GetBModelSound(S(a[1]), static_cast<int>(a[2]));
    case 84:
        return static_cast<int>(S_GetSampleLengthInMilliSeconds(static_cast<int>(a[1])));
    case 85:
        Com_SetOrgAngles(V(a[1]), V(a[2]));
        return 0;
    case 86:
        re.K2API_ListBones(P<CKrael2Info>(a[1]), static_cast<int>(a[2]));
        return 0;
    case 87:
        re.K2API_ListSurfaces(P<CKrael2Info>(a[1]));
        return 0;
    case 88:
        // The argument is the address of the module's model list, and it is dereferenced here to
        // give the renderer a reference, so it must point at a live list even when that list is
        // empty.
        return re.K2API_HaveWeKrael2Models(*P<CKrael2Info_v>(a[1]));
    case 89:
        re.K2API_SetKrael2ModelIndexes(*P<CKrael2Info_v>(a[1]), P<qhandle_t>(a[2]), P<qhandle_t>(a[3]));
        return 0;
    case 90:
        re.GetLightStyle(static_cast<int>(a[1]), P<byte>(a[2]));
        return 0;
    case 91:
        re.SetLightStyle(static_cast<int>(a[1]), static_cast<int>(a[2]));
        return 0;
    case 92:
        re.GetBModelVerts(static_cast<int>(a[1]), P<vec3_t>(a[2]), P<float>(a[3]));
        return 0;
    case 93:
        re.WorldEffectCommand(S(a[1]));
        return 0;
    case 94:
        return CIN_PlayCinematic(S(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]), static_cast<int>(a[4]),
                                 static_cast<int>(a[5]), static_cast<int>(a[6]), S(a[7]));
    case 95:
        return CIN_StopCinematic(static_cast<int>(a[1]));
    case 96:
        return CIN_RunCinematic(static_cast<int>(a[1]));
    case 97:
        CIN_DrawCinematic(static_cast<int>(a[1]));
        return 0;
    case 98:
        CIN_SetExtents(static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]), static_cast<int>(a[4]),
                       static_cast<int>(a[5]));
        return 0;
    case 99: {
        // The module's blocks hold any type it likes: give them the strictest
        // alignment, and refuse sizes and tags the zone does not have.
        intptr_t size = a[1], tag = a[2];
        // Tested while still an intptr_t. After the cast to int a size of 0x100000010 would look
        // like 16, and the module would write far past its block.
        if (size < 0 || size > 0x7fffffff)
            Com_Error(ERR_DROP, "CG_Z_MALLOC: bad size %ld", static_cast<long>(size));
        // Both ends are excluded: TAG_ALL and TAG_COUNT are no tags a block can be filed under.
        if (tag <= TAG_ALL || tag >= TAG_COUNT)
            Com_Error(ERR_DROP, "CG_Z_MALLOC: bad tag %ld", static_cast<long>(tag));
        return reinterpret_cast<intptr_t>(
            Z_Malloc(static_cast<int>(size), static_cast<memtag_t>(tag), 0, alignof(std::max_align_t)));
    }
    case 100:
        Z_Free(P<void>(a[1]));
        return 0;
    case 101:
        Menu_Reset();
        return 0;
    case 102:
        Menu_New(static_cast<int>(a[1]));
        return 0;
    case 103:
        UI_SetActiveMenu(S(a[1]), nullptr);
        return 0;
    case 104:
        Menus_OpenByName(S(a[1]));
        return 0;
    case 105:
        return PC_ParseInt(P<int>(a[1]));
    case 106:
        return PC_ParseString(P<const char *>(a[1]));
    case 107:
        return PC_ParseFloat(P<float>(a[1]));
    case 108:
        return PC_StartParseSession(S(a[1]), P<char *>(a[2]));
    case 109:
        PC_EndParseSession(P<char>(a[1]));
        return 0;
    case 110:
        // The result goes back through this pointer and not as the return value, so a null here
        // leaves nowhere to put it. It is fatal, unlike the other argument errors in this switch,
        // which drop the game.
        if (!a[1])
            Com_Error(ERR_FATAL, "CG_UI_PARSEEXT: NULL holdPtr");
        *P<char *>(a[1]) = PC_ParseExt();
        return 0;
    case 111:
        Menu_PaintAll();
        return 0;
    case 112:
        Menus_CloseAll();
        return 0;
    case 113:
        String_Init();
        return 0;
    case 114: {
        menuDef_t *menu = Menus_FindByName(S(a[1]));
        // Without such a menu the two outputs stay as they were; the module must look at the
        // return value before it uses them. The coordinates are cut to whole numbers, so 12.9
        // arrives as 12.
        if (!menu)
            return 0;
        float x, y;
        Menu_GetPosition(menu, &x, &y);
        *P<int>(a[2]) = static_cast<int>(x);
        *P<int>(a[3]) = static_cast<int>(y);
        return 1;
    }
    case 115:
        return CL_CopyLocalText(VT2SP_GetStringTextString(S(a[1])), P<char>(a[2]), static_cast<int>(a[3]));
    case 116: {
        menuDef_t *menu = Menus_FindByName(S(a[1]));
        itemDef_t *item = menu ? Menu_FindItemByName(menu, S(a[2])) : nullptr;
        if (!item)
            return 0;
        // The call carries no buffer size, so the module has to bring ITEM_TEXT_SIZE bytes;
        // changing that constant changes what existing modules must provide.
        Y_strncpyz(P<char>(a[3]), Item_GetText(item), ITEM_TEXT_SIZE);
        return 1;
    }
    case 117: {
        menuDef_t *menu = Menus_FindByName(S(a[1]));
        itemDef_t *item = menu ? Menu_FindItemByName(menu, S(a[2])) : nullptr;
        if (!item)
            return 0;
        float rect[4];
        Item_GetRect(item, rect);
        // Arguments 3 to 6 are four separate int pointers, one for each value of the rectangle,
        // and all four must be given. Arguments 7 and 8 are optional.
        for (int i = 0; i < 4; i++)
            *P<int>(a[3 + i]) = static_cast<int>(rect[i]);
        if (a[7])
            Item_GetExtraFloats(item, P<float>(a[7]));
        if (a[8])
            *P<int>(a[8]) = Item_GetBackground(item);
        return a[7] && a[8];
    }
    case 118:
        // The position and size come as floats and are cut to whole pixels. The picture is a 512 x
        // 512 one from SCR_GetScreenshot; the last argument marks it as changed, so it is sent
        // anew with each call.
        re.DrawStretchRaw(static_cast<int>(CL_FloatArg(a[1])), static_cast<int>(CL_FloatArg(a[2])),
                          static_cast<int>(CL_FloatArg(a[3])), static_cast<int>(CL_FloatArg(a[4])), 512, 512,
                          SCR_GetScreenshot(nullptr), 0, 1);
        return 0;
    case 119:
        return VT2SP_Register(S(a[1]), a[2] ? 12 : 1);
    case 120:
        // A text is asked for by number here and by name in case 115. Only the low 16 bits count:
        // 0x10005 asks for text 5.
        return CL_CopyLocalText(VT2SP_GetStringText(static_cast<unsigned short>(a[1] & 0xffff)), P<char>(a[2]),
                                static_cast<int>(a[3]));
    case 121:
        return re.AnyLanguage_ReadCharFromString2(P<char *>(a[1]), P<int>(a[3]));
    case 122:
        // The menu pointer is one the module got from the engine, as case 123 returns it; that
        // lookup gives the address itself, so the module can hold it between calls but must not
        // outlive the menu.
        Menu_Paint(P<menuDef_t>(a[1]), static_cast<int>(a[2]));
        return 0;
    case 123:
        return reinterpret_cast<intptr_t>(Menus_FindByName(S(a[1])));
    }
    Com_Error(ERR_DROP, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
}

// --- Start, end, drawing and commands --------------------------------------------------------

void CL_InitCGame() {
    // Brings the module up for the map named in the server info. The state goes from CONN_LOADING,
    // during CG_INIT, to CONN_PRIMED after it. This function does not set cls.cgameStarted, so
    // starting sounds stays off while the module initialises.
    Con_Close();
    const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
    // A "mapname" of "t1" gives "maps/t1.bsp". It is set before CG_INIT so that the name is there
    // when the module calls back.
    snprintf(cl.mapName, sizeof(cl.mapName), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));
    cls.state = CONN_LOADING;
    VM_Call(cgvm, CG_INIT, clc.serverCommandSequence);
    if (!cl_connectedToCheatServer)
        Cvar_SetCheatState();
    cls.state = CONN_PRIMED;
    // Comes after CG_INIT because the module registers its models and shaders in that entry;
    // ending registration sooner would cut them off.
    re.EndRegistration();
    Com_TouchMemory();
    Con_ClearNotify();
}

void CL_ShutdownCGame() {
    // Cleared first, so that a sound the module asks for while it shuts down no longer starts. The
    // call also works when no module was loaded.
    cls.cgameStarted = 0;
    if (cgvm)
        VM_Call(cgvm, CG_SHUTDOWN);
}

// Offers the current console command to the module. Outside CONN_ACTIVE it answers 0, "not taken",
// without entering the module, so a command typed while loading is left to others.
int CL_GameCommand() {
    if (cls.state != CONN_ACTIVE)
        return 0;
    return static_cast<int>(VM_Call(cgvm, CG_CONSOLE_COMMAND));
}

void CL_CGameRendering(int stereo) {
    // The renderer's model clock is set before the module draws, and from the same cl.serverTime
    // the module receives, so animated models and the rest of the frame agree on the time.
    re.K2API_SetTime(cl.serverTime, 1);
    VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereo, 0);
}

// Screens 0 to 4 become entries 12 to 16, so screen 3 is entry 15. Other numbers are ignored, as
// they would hit entries with another meaning.
void CL_DrawDatapad(int screen) {
    if (screen >= 0 && screen <= 4)
        VM_Call(cgvm, CG_DRAW_DATAPAD_0 + screen);
}
