// The game-module interface: the import table of engine services, loading and
// unloading the module, and the services the server offers only to it
// (commands to the client, brush models, visibility, portals, sub-maps and
// entity contact). Keeps the module's export table in ge.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_public.h"
#include "server/sv_local.h"
#include "sound/sound.h"

gameexport_t *ge;

// The module keeps a pointer to the table, so it outlives the load.
static gameimport_t sv_gameImport;

gentity_s *SV_GentityNum(int num) {
    return reinterpret_cast<gentity_s *>(reinterpret_cast<byte *>(ge->gentities) + ge->gentitySize * num);
}

svEntity_s *SV_SvEntityForGentity(const gentity_s *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

gentity_s *SV_GEntityForSvEntity(const svEntity_s *svEnt) {
    return SV_GentityNum(static_cast<int>(svEnt - sv.svEntities));
}

static void SV_GameSendServerCommand(int clientNum, const char *fmt, ...) {
    char msg[8192];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);

    if (clientNum == -1)
        SV_SendServerCommand(nullptr, "%s", msg);
    else if (clientNum == 0)
        SV_SendServerCommand(svs.clients, "%s", msg);
}

static void SV_GameDropClient(int clientNum, const char *reason) {
    if (clientNum == 0)
        SV_DropClient(svs.clients, reason);
}

static void SV_GetServerinfo(char *buffer, int bufferSize) {
    if (bufferSize < 1)
        Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    Y_strncpyz(buffer, Cvar_InfoString(CVAR_SERVER_INFO), bufferSize);
}

void SV_SetBrushModel(gentity_s *ent, const char *name) {
    if (!name)
        Com_Error(ERR_DROP, "SV_SetBrushModel: NULL model for ent number %d", ent->s.number);

    int subBSP = -1;
    if (name[0] == '*') {
        ent->s.modelindex = atoi(name + 1);
        if (sv.mLocalSubBSPIndex != -1)
            ent->s.modelindex += sv.mLocalSubBSPModelOffset;
    } else if (name[0] == '#') {
        ent->s.modelindex = CM_LoadSubBSP(va("maps/%s.bsp", name + 1), 0);
        subBSP = CM_FindSubBSP(ent->s.modelindex);
    } else {
        Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model (ent %d)", name, ent->s.number);
    }
    // The clip handle itself names the map that holds the model.
    int h = CM_InlineModel(ent->s.modelindex);
    CM_ModelBounds(cmg, h, ent->mins, ent->maxs);
    ent->contents = CM_ModelContents(h, subBSP);
    ent->bmodel = 1;
}

// A cluster of -1 (a point outside the map) has no bit in any row: it is not
// visible from anywhere.
static bool SV_ClusterVisible(const byte *row, int cluster) {
    if (cluster < 0)
        return false;
    return !row || (row[cluster >> 3] & (1 << (cluster & 7)));
}

static int SV_PVSMilliseconds() { return sv_comSpeeds->integer ? Sys_Milliseconds() : 0; }

static int SV_inPVSTest(const float *p1, const float *p2, bool throughPortals) {
    int start = SV_PVSMilliseconds();
    int leafnum = CM_PointLeafnum(p1);
    int cluster = CM_LeafCluster(leafnum);
    int area1 = CM_LeafArea(leafnum);
    const byte *mask = CM_ClusterPVS(cluster);
    leafnum = CM_PointLeafnum(p2);
    int cluster2 = CM_LeafCluster(leafnum);
    int area2 = CM_LeafArea(leafnum);

    int visible;
    if (!SV_ClusterVisible(mask, cluster2))
        visible = 0;
    else
        visible = throughPortals ? CM_AreasConnected(area1, area2) : 1;
    if (start)
        timeInPVSCheck += SV_PVSMilliseconds() - start;
    return visible;
}

int SV_inPVS(const float *p1, const float *p2) { return SV_inPVSTest(p1, p2, true); }
int SV_inPVSIgnorePortals(const float *p1, const float *p2) { return SV_inPVSTest(p1, p2, false); }

void SV_AdjustAreaPortalState(gentity_s *ent, int open) {
    svEntity_s *svEnt = SV_SvEntityForGentity(ent);
    if (svEnt->areanum2 == -1)
        return;
    CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

int SV_EntityContact(const float *mins, const float *maxs, const gentity_s *gEnt) {
    int ch = SV_ClipHandleForEntity(gEnt);
    trace_t trace;
    SV_ClearSkeletalRecords(&trace);
    CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->currentOrigin,
                           gEnt->currentAngles);
    return trace.startsolid;
}

void SV_SetActiveSubBSP(int firstModelNumber) {
    if (firstModelNumber < 0) {
        sv.mLocalSubBSPIndex = -1;
        return;
    }
    sv.mLocalSubBSPIndex = CM_FindSubBSP(firstModelNumber);
    sv.mLocalSubBSPModelOffset = firstModelNumber;
    sv.mLocalSubBSPEntityParsePoint = CM_SubBSPEntityString(sv.mLocalSubBSPIndex);
}

int SV_GetEntityToken(char *buffer, int bufferSize) {
    const char **parsePoint = sv.mLocalSubBSPIndex != -1 ? &sv.mLocalSubBSPEntityParsePoint : &sv.entityParsePoint;
    COM_BeginParseSession();
    const char *s = COM_Parse(parsePoint);
    Y_strncpyz(buffer, s, bufferSize);
    COM_EndParseSession();
    bool atEnd = !*parsePoint;  // the parser clears the cursor at the text's end
    return atEnd && !s[0] ? 0 : 1;
}

static void *G_ZMalloc_Helper(int size, unsigned tag, int zeroFill) {
    return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, 4);
}

static int G_IsFromZone(const void *block, unsigned tag) { return Z_IsFromZone(block, static_cast<memtag_t>(tag)); }

static int SV_GameFOpenFile(const char *path, int *handle, int mode) {
    return FS_FOpenFileByMode(path, handle, static_cast<fsMode_t>(mode));
}

// The module's skeletal, renderer and world-effect services: each call loads
// the slot from `re` when it is made, so the module always reaches the
// renderer that is loaded now.
template <auto Slot, typename = decltype(re.*Slot)>
struct SV_Forward;
template <auto Slot, typename R, typename... A>
struct SV_Forward<Slot, R (*&)(A...)> {
    // Without a renderer's table (a server run without a client) the call
    // answers nothing: 0, false or no write.
    static R Call(A... args) {
        if constexpr (!std::is_reference_v<R>) {
            if (!(re.*Slot))
                return R();
        }
        return (re.*Slot)(args...);
    }
};

// The skeletal chunk loader needs the chunk's length, which the module's
// call does not carry: the reads below remember the last "KRL2" chunk they
// handed out, and a load of that buffer takes its length.
constexpr unsigned SV_SKELETAL_CHUNK = 'K' << 24 | 'R' << 16 | 'L' << 8 | '2';
static const void *sv_skeletalChunk;
static int sv_skeletalChunkLength = -1;

static void SV_NoteSkeletalChunk(unsigned chunkId, void *buffer, void **allocated, int length) {
    if (chunkId != SV_SKELETAL_CHUNK)
        return;
    sv_skeletalChunk = buffer ? buffer : allocated ? *allocated : nullptr;
    sv_skeletalChunkLength = length;
}

static int SV_ReadFromSaveGame(unsigned chunkId, void *buffer, int length, void **allocated) {
    const int read = SG_Read(chunkId, buffer, length, allocated);
    SV_NoteSkeletalChunk(chunkId, buffer, allocated, read);
    return read;
}

static int SV_ReadFromSaveGameOptional(unsigned chunkId, void *buffer, int length, void **allocated) {
    const int read = SG_ReadOptional(chunkId, buffer, length, allocated);
    SV_NoteSkeletalChunk(chunkId, buffer, allocated, read);
    return read;
}

// A buffer the reads did not hand out has no known length and is refused.
static void SV_K2API_LoadKrael2Models(CKrael2Info_v &list, char *buffer) {
    if (!re.K2API_LoadKrael2Models)
        return;
    if (!buffer || buffer != sv_skeletalChunk) {
        Com_Printf("WARNING: skeletal models loaded from a buffer that no \"KRL2\" read filled\n");
        return;
    }
    re.K2API_LoadKrael2Models(list, buffer, sv_skeletalChunkLength);
}

void SV_FillGameImports(gameimport_t *import) {
    memset(import, 0, sizeof(*import));
    import->Printf = Com_Printf;
    import->WriteCam = Com_WriteCam;
    import->FlushCamFile = Com_FlushCamFile;
    import->Error = Com_Error;
    import->Milliseconds = Sys_Milliseconds;
    import->cvar = Cvar_Get;
    import->cvar_set = Cvar_Set;
    import->Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    import->Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    import->argc = Cmd_Argc;
    import->argv = Cmd_Argv;
    import->FS_FOpenFile = SV_GameFOpenFile;
    import->FS_Read = FS_Read;
    import->FS_Write = FS_Write;
    import->FS_FCloseFile = FS_FCloseFile;
    import->FS_ReadFile = FS_ReadFile;
    import->FS_FreeFile = FS_FreeFile;
    import->FS_GetFileList = FS_GetFileList;
    import->AppendToSaveGame = SG_Append;
    import->ReadFromSaveGame = SV_ReadFromSaveGame;
    import->ReadFromSaveGameOptional = SV_ReadFromSaveGameOptional;
    import->SendConsoleCommand = Cbuf_AddText;
    import->DropClient = SV_GameDropClient;
    import->SendServerCommand = SV_GameSendServerCommand;
    import->SetConfigstring = SV_SetConfigstring;
    import->GetConfigstring = SV_GetConfigstring;
    import->GetUserinfo = SV_GetUserinfo;
    import->SetUserinfo = SV_SetUserinfo;
    import->GetServerinfo = SV_GetServerinfo;
    import->SetBrushModel = SV_SetBrushModel;
    import->trace = SV_Trace;
    import->pointcontents = SV_PointContents;
    import->totalMapContents = CM_TotalMapContents;
    import->inPVS = SV_inPVS;
    import->inPVSIgnorePortals = SV_inPVSIgnorePortals;
    import->AdjustAreaPortalState = SV_AdjustAreaPortalState;
    import->AreasConnected = CM_AreasConnected;
    import->linkentity = SV_LinkEntity;
    import->unlinkentity = SV_UnlinkEntity;
    import->EntitiesInBox = SV_AreaEntities;
    import->EntityContact = SV_EntityContact;
    import->VoiceVolume = s_entityWavVol;
    import->Malloc = G_ZMalloc_Helper;
    import->Free = Z_Free;
    import->bIsFromZone = G_IsFromZone;
    import->SetActiveSubBSP = SV_SetActiveSubBSP;
    import->K2API_PrecacheKrael2Model = SV_Forward<&rendererExports_t::K2API_PrecacheKrael2Model>::Call;
    import->K2API_InitKrael2Model = SV_Forward<&rendererExports_t::K2API_InitKrael2Model>::Call;
    import->K2API_SetSkin = SV_Forward<&rendererExports_t::K2API_SetSkin>::Call;
    import->K2API_SetBoneAnim = SV_Forward<&rendererExports_t::K2API_SetBoneAnim>::Call;
    import->K2API_SetBoneAngles = SV_Forward<&rendererExports_t::K2API_SetBoneAngles>::Call;
    import->K2API_SetBoneAnglesIndex = SV_Forward<&rendererExports_t::K2API_SetBoneAnglesIndex>::Call;
    import->K2API_SetBoneAnglesMatrix = SV_Forward<&rendererExports_t::K2API_SetBoneAnglesMatrix>::Call;
    import->K2API_CopyKrael2Instance = SV_Forward<&rendererExports_t::K2API_CopyKrael2Instance>::Call;
    import->K2API_SetBoneAnimIndex = SV_Forward<&rendererExports_t::K2API_SetBoneAnimIndex>::Call;
    import->K2API_SetLodBias = SV_Forward<&rendererExports_t::K2API_SetLodBias>::Call;
    import->K2API_SetShader = SV_Forward<&rendererExports_t::K2API_SetShader>::Call;
    import->K2API_RemoveKrael2Model = SV_Forward<&rendererExports_t::K2API_RemoveKrael2Model>::Call;
    import->K2API_SetSurfaceOnOff = SV_Forward<&rendererExports_t::K2API_SetSurfaceOnOff>::Call;
    import->K2API_SetRootSurface = SV_Forward<&rendererExports_t::K2API_SetRootSurface>::Call;
    import->K2API_RemoveSurface = SV_Forward<&rendererExports_t::K2API_RemoveSurface>::Call;
    import->K2API_AddSurface = SV_Forward<&rendererExports_t::K2API_AddSurface>::Call;
    import->K2API_GetBoneAnim = SV_Forward<&rendererExports_t::K2API_GetBoneAnim>::Call;
    import->K2API_GetBoneAnimIndex = SV_Forward<&rendererExports_t::K2API_GetBoneAnimIndex>::Call;
    import->K2API_GetAnimRange = SV_Forward<&rendererExports_t::K2API_GetAnimRange>::Call;
    import->K2API_GetAnimRangeIndex = SV_Forward<&rendererExports_t::K2API_GetAnimRangeIndex>::Call;
    import->K2API_PauseBoneAnim = SV_Forward<&rendererExports_t::K2API_PauseBoneAnim>::Call;
    import->K2API_PauseBoneAnimIndex = SV_Forward<&rendererExports_t::K2API_PauseBoneAnimIndex>::Call;
    import->K2API_IsPaused = SV_Forward<&rendererExports_t::K2API_IsPaused>::Call;
    import->K2API_StopBoneAnim = SV_Forward<&rendererExports_t::K2API_StopBoneAnim>::Call;
    import->K2API_StopBoneAngles = SV_Forward<&rendererExports_t::K2API_StopBoneAngles>::Call;
    import->K2API_RemoveBone = SV_Forward<&rendererExports_t::K2API_RemoveBone>::Call;
    import->K2API_RemoveBolt = SV_Forward<&rendererExports_t::K2API_RemoveBolt>::Call;
    import->K2API_AddBolt = SV_Forward<&rendererExports_t::K2API_AddBolt>::Call;
    import->K2API_AddBoltSurfNum = SV_Forward<&rendererExports_t::K2API_AddBoltSurfNum>::Call;
    import->K2API_AttachK2Model = SV_Forward<&rendererExports_t::K2API_AttachK2Model>::Call;
    import->K2API_DetachK2Model = SV_Forward<&rendererExports_t::K2API_DetachK2Model>::Call;
    import->K2API_AttachEnt = SV_Forward<&rendererExports_t::K2API_AttachEnt>::Call;
    import->K2API_DetachEnt = SV_Forward<&rendererExports_t::K2API_DetachEnt>::Call;
    import->K2API_GetBoltMatrix = SV_Forward<&rendererExports_t::K2API_GetBoltMatrix>::Call;
    import->K2API_ListSurfaces = SV_Forward<&rendererExports_t::K2API_ListSurfaces>::Call;
    import->K2API_ListBones = SV_Forward<&rendererExports_t::K2API_ListBones>::Call;
    import->K2API_HaveWeKrael2Models = SV_Forward<&rendererExports_t::K2API_HaveWeKrael2Models>::Call;
    import->K2API_SetKrael2ModelFlags = SV_Forward<&rendererExports_t::K2API_SetKrael2ModelFlags>::Call;
    import->K2API_GetKrael2ModelFlags = SV_Forward<&rendererExports_t::K2API_GetKrael2ModelFlags>::Call;
    import->K2API_GetAnimFileName = SV_Forward<&rendererExports_t::K2API_GetAnimFileName>::Call;
    import->K2API_CollisionDetect = SV_Forward<&rendererExports_t::K2API_CollisionDetect>::Call;
    import->K2API_GiveMeVectorFromMatrix = SV_Forward<&rendererExports_t::K2API_GiveMeVectorFromMatrix>::Call;
    import->K2API_CleanKrael2Models = SV_Forward<&rendererExports_t::K2API_CleanKrael2Models>::Call;
    import->TheKrael2InfoArray = SV_Forward<&rendererExports_t::TheKrael2InfoArray>::Call;
    import->K2API_GetParentSurface = SV_Forward<&rendererExports_t::K2API_GetParentSurface>::Call;
    import->K2API_GetSurfaceIndex = SV_Forward<&rendererExports_t::K2API_GetSurfaceIndex>::Call;
    import->K2API_GetSurfaceName = SV_Forward<&rendererExports_t::K2API_GetSurfaceName>::Call;
    import->K2API_GetKRAName = SV_Forward<&rendererExports_t::K2API_GetKRAName>::Call;
    import->K2API_SetNewOrigin = SV_Forward<&rendererExports_t::K2API_SetNewOrigin>::Call;
    import->K2API_GetBoneIndex = SV_Forward<&rendererExports_t::K2API_GetBoneIndex>::Call;
    import->K2API_StopBoneAnglesIndex = SV_Forward<&rendererExports_t::K2API_StopBoneAnglesIndex>::Call;
    import->K2API_StopBoneAnimIndex = SV_Forward<&rendererExports_t::K2API_StopBoneAnimIndex>::Call;
    import->K2API_SetBoneAnglesMatrixIndex = SV_Forward<&rendererExports_t::K2API_SetBoneAnglesMatrixIndex>::Call;
    import->K2API_SetAnimIndex = SV_Forward<&rendererExports_t::K2API_SetAnimIndex>::Call;
    import->K2API_GetAnimIndex = SV_Forward<&rendererExports_t::K2API_GetAnimIndex>::Call;
    import->K2API_SaveKrael2Models = SV_Forward<&rendererExports_t::K2API_SaveKrael2Models>::Call;
    import->K2API_LoadKrael2Models = SV_K2API_LoadKrael2Models;
    import->K2API_LoadSaveCodeDestructKrael2Info =
        SV_Forward<&rendererExports_t::K2API_LoadSaveCodeDestructKrael2Info>::Call;
    import->K2API_GetAnimFileNameIndex = SV_Forward<&rendererExports_t::K2API_GetAnimFileNameIndex>::Call;
    import->K2API_GetAnimFileInternalNameIndex =
        SV_Forward<&rendererExports_t::K2API_GetAnimFileInternalNameIndex>::Call;
    import->K2API_GetSurfaceRenderStatus = SV_Forward<&rendererExports_t::K2API_GetSurfaceRenderStatus>::Call;
    import->K2API_SetRagDoll = SV_Forward<&rendererExports_t::K2API_SetRagDoll>::Call;
    import->K2API_AnimateK2Models = SV_Forward<&rendererExports_t::K2API_AnimateK2Models>::Call;
    import->K2API_RagPCJConstraint = SV_Forward<&rendererExports_t::K2API_RagPCJConstraint>::Call;
    import->K2API_RagPCJGradientSpeed = SV_Forward<&rendererExports_t::K2API_RagPCJGradientSpeed>::Call;
    import->K2API_RagEffectorGoal = SV_Forward<&rendererExports_t::K2API_RagEffectorGoal>::Call;
    import->K2API_GetRagBonePos = SV_Forward<&rendererExports_t::K2API_GetRagBonePos>::Call;
    import->K2API_RagEffectorKick = SV_Forward<&rendererExports_t::K2API_RagEffectorKick>::Call;
    import->K2API_RagForceSolve = SV_Forward<&rendererExports_t::K2API_RagForceSolve>::Call;
    import->K2API_SetBoneIKState = SV_Forward<&rendererExports_t::K2API_SetBoneIKState>::Call;
    import->K2API_IKMove = SV_Forward<&rendererExports_t::K2API_IKMove>::Call;
    import->K2API_AddSkinGore = SV_Forward<&rendererExports_t::K2API_AddSkinGore>::Call;
    import->K2API_ClearSkinGore = SV_Forward<&rendererExports_t::K2API_ClearSkinGore>::Call;
    import->RegisterSkin = SV_Forward<&rendererExports_t::RegisterSkin>::Call;
    import->GetAnimationCFG = SV_Forward<&rendererExports_t::GetAnimationCFG>::Call;
    import->GetWindVector = SV_Forward<&rendererExports_t::GetWindVector>::Call;
    import->GetWindGusting = SV_Forward<&rendererExports_t::GetWindGusting>::Call;
    import->IsOutside = SV_Forward<&rendererExports_t::IsOutside>::Call;
    import->IsOutsideCausingPain = SV_Forward<&rendererExports_t::IsOutsideCausingPain>::Call;
    import->GetChanceOfSaberFizz = SV_Forward<&rendererExports_t::GetChanceOfSaberFizz>::Call;
    import->IsShaking = SV_Forward<&rendererExports_t::IsShaking>::Call;
    import->AddWeatherZone = SV_Forward<&rendererExports_t::AddWeatherZone>::Call;
    import->SetTempGlobalFogColor = SV_Forward<&rendererExports_t::SetTempGlobalFogColor>::Call;
}

void SV_ShutdownGameProgs(int restart) {
    if (!ge)
        return;
    ge->Shutdown(restart);
    SCR_StopCinematic(0);
    CL_ShutdownCGame();
    Sys_UnloadGame();
    ge = nullptr;
    cgvm = nullptr;
}

void SV_InitGameProgs() {
    SV_FillGameImports(&sv_gameImport);

    gameexport_t *exports = Sys_GetGameAPI(&sv_gameImport);
    // A module that gives no exports is open all the same; it must go, or
    // the next load would find it still there.
    if (!exports) {
        Sys_UnloadGame();
        Com_Error(ERR_DROP, "failed to load game DLL");
    }
    // Without a client game no module stays loaded: the export table is gone.
    if (!Sys_LoadCgame(&cgvm, VM_DllSyscall))
        Com_Error(ERR_DROP, "failed to attach to the client DLL");
    if (exports->apiversion != GAME_API_VERSION) {
        int version = exports->apiversion;
        Sys_UnloadGame();
        cgvm = nullptr;
        Com_Error(ERR_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    ge = exports;

    sv.entityParsePoint = CM_EntityString();
    Z_TagFree(TAG_G_ALLOC);
    ge->Init(sv_mapname->string, Cvar_VariableString("spawntarget"), sv_mapChecksum->integer, CM_EntityString(),
             sv.time, com_frameTime, Com_Milliseconds(), eSavedGameJustLoaded, qbLoadTransition);
    svs.clients->gentity = nullptr;
}

int SV_GameCommand() {
    if (sv.state != SS_GAME || !ge)
        return 0;
    return ge->ConsoleCommand();
}
