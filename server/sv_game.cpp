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

// Joins the engine and the game module in both directions. SV_InitGameProgs fills the import
// table, trades it for the module's exports, checks their version and only then publishes them in
// ge, which the entity helpers, the console hook and the shutdown all read. Calls from the module
// come back through the table, either straight to an engine function or through a small wrapper
// that adapts types, fixes the client slot or looks up the renderer at the moment of the call. Two
// pieces of state link separate calls: the active sub-map, which changes how model names and
// entity text are read, and the last skeletal chunk read, which supplies the length for a later
// load. SV_ShutdownGameProgs undoes the load and leaves ge null.
gameexport_t *ge;

// The module keeps a pointer to the table, so it outlives the load.
static gameimport_t sv_gameImport;

// The module's entity records may be larger than the gentity_s seen here, so the step is the size
// the module reports, counted in bytes. With a gentitySize of 1000, entity 3 starts 3000 bytes
// after the first; plain array indexing would step by sizeof(gentity_s) and land inside another
// record. It needs ge to be set and num to lie within the module's table.
gentity_s *SV_GentityNum(int num) {
    return reinterpret_cast<gentity_s *>(reinterpret_cast<byte *>(ge->gentities) + ge->gentitySize * num);
}

// Maps an entity to the server's private record by its s.number, not by its address. Com_Error is
// relied on not to return, since the lookup below has no other guard.
svEntity_s *SV_SvEntityForGentity(const gentity_s *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

// The reverse of SV_SvEntityForGentity: the distance from the start of sv.svEntities is the entity
// number. svEnt must therefore point into that array, not at a copy. The two agree as long as an
// entity's s.number equals its place in the module's table.
gentity_s *SV_GEntityForSvEntity(const svEntity_s *svEnt) {
    return SV_GentityNum(static_cast<int>(svEnt - sv.svEntities));
}

// Text longer than 8191 characters is cut, because vsnprintf keeps one byte of the buffer for the
// terminator.
static void SV_GameSendServerCommand(int clientNum, const char *fmt, ...) {
    char msg[8192];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);

    // The finished text is passed as an argument to "%s", never as the format, so a percent sign
    // that survived the first formatting is not expanded again. A clientNum of -1 becomes a null
    // client, 0 the one client record, and other numbers send nothing.
    if (clientNum == -1)
        SV_SendServerCommand(nullptr, "%s", msg);
    else if (clientNum == 0)
        SV_SendServerCommand(svs.clients, "%s", msg);
}

// Slot 0 is the only one there is, so other numbers are ignored. SV_DropClient itself returns at
// once for a client that is already a zombie, so a second drop does no harm.
static void SV_GameDropClient(int clientNum, const char *reason) {
    if (clientNum == 0)
        SV_DropClient(svs.clients, reason);
}

static void SV_GetServerinfo(char *buffer, int bufferSize) {
    // A size below 1 leaves no room even for the terminator, so it is an error and not an empty
    // answer.
    if (bufferSize < 1)
        Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    Y_strncpyz(buffer, Cvar_InfoString(CVAR_SERVER_INFO), bufferSize);
}

// Turns a model name into an index, then copies the bounds and contents of that collision model
// into the entity, replacing what it had. Two forms are accepted: "*n" for an inline model by
// number and "#name" for a separate map file. Other names end in ERR_DROP.
void SV_SetBrushModel(gentity_s *ent, const char *name) {
    if (!name)
        Com_Error(ERR_DROP, "SV_SetBrushModel: NULL model for ent number %d", ent->s.number);

    // Stays -1 for the "*" form; only the "#" form has a sub-map to name when the contents are
    // asked for below.
    int subBSP = -1;
    if (name[0] == '*') {
        ent->s.modelindex = atoi(name + 1);
        // While a sub-map is active its own text numbers models from its own start, so the number
        // is shifted to where that sub-map's models begin. With an offset of 100, "*5" gives 105;
        // with no active sub-map it stays 5.
        if (sv.mLocalSubBSPIndex != -1)
            ent->s.modelindex += sv.mLocalSubBSPModelOffset;
    } else if (name[0] == '#') {
        // "#name" loads maps/name.bsp and takes the returned index as it is. The active sub-map's
        // offset is not added, as the index already counts across the loaded maps.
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
    // This test has to precede the lookup: -1 >> 3 is still -1 and would read the byte before the
    // row.
    if (cluster < 0)
        return false;
    // A null row counts as everything visible. Otherwise each cluster has one bit, lowest bit
    // first: cluster 19 is in byte 2 (19 >> 3) at bit 3 (19 & 7), mask 8.
    return !row || (row[cluster >> 3] & (1 << (cluster & 7)));
}

// Gives 0 while sv_comSpeeds is off, so a start time of 0 also tells the caller that this query is
// not being timed.
static int SV_PVSMilliseconds() { return sv_comSpeeds->integer ? Sys_Milliseconds() : 0; }

// Shared body of the two visibility queries. Each point is resolved to its leaf, then to a cluster
// and an area. The cluster decides whether the map's precomputed visibility lets p1 see p2; the
// area matters only if portals are to be respected.
static int SV_inPVSTest(const float *p1, const float *p2, bool throughPortals) {
    int start = SV_PVSMilliseconds();
    int leafnum = CM_PointLeafnum(p1);
    int cluster = CM_LeafCluster(leafnum);
    int area1 = CM_LeafArea(leafnum);
    const byte *mask = CM_ClusterPVS(cluster);
    // leafnum is reused for the second point, so the cluster, area and row of the first must have
    // been taken from it by now.
    leafnum = CM_PointLeafnum(p2);
    int cluster2 = CM_LeafCluster(leafnum);
    int area2 = CM_LeafArea(leafnum);

    int visible;
    // The cheap bit test goes first. The area connection, which changes as portals open and close,
    // is asked for only when the clusters can see each other, and the portal-ignoring query skips
    // it altogether.
    if (!SV_ClusterVisible(mask, cluster2))
        visible = 0;
    else
        visible = throughPortals ? CM_AreasConnected(area1, area2) : 1;
    // Adds to a running total, so timeInPVSCheck covers all timed queries until it is reset
    // elsewhere.
    if (start)
        timeInPVSCheck += SV_PVSMilliseconds() - start;
    return visible;
}

int SV_inPVS(const float *p1, const float *p2) { return SV_inPVSTest(p1, p2, true); }
int SV_inPVSIgnorePortals(const float *p1, const float *p2) { return SV_inPVSTest(p1, p2, false); }

void SV_AdjustAreaPortalState(gentity_s *ent, int open) {
    svEntity_s *svEnt = SV_SvEntityForGentity(ent);
    // An areanum2 of -1 means the entity has no second area, so there is no pair for it to join or
    // part.
    if (svEnt->areanum2 == -1)
        return;
    CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

// Tests overlap by tracing without movement: start and end are both the origin, so mins and maxs
// must be absolute world bounds, not offsets from some position. The entity's clip model is placed
// at its current origin and angles, and startsolid then tells whether the box already lies inside
// it.
int SV_EntityContact(const float *mins, const float *maxs, const gentity_s *gEnt) {
    int ch = SV_ClipHandleForEntity(gEnt);
    trace_t trace;
    // The trace is a local with no initial values, so its skeletal records are cleared before it
    // is used.
    SV_ClearSkeletalRecords(&trace);
    // A mask of -1 has every bit set, so contact does not depend on what kind of contents the
    // entity has.
    CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->currentOrigin,
                           gEnt->currentAngles);
    return trace.startsolid;
}

// Selects the sub-map that SV_SetBrushModel and SV_GetEntityToken work with, by the index of its
// first model; a negative number returns to the main map. The offset and cursor are then left as
// they were, which is harmless because both users look at the index first.
void SV_SetActiveSubBSP(int firstModelNumber) {
    if (firstModelNumber < 0) {
        sv.mLocalSubBSPIndex = -1;
        return;
    }
    sv.mLocalSubBSPIndex = CM_FindSubBSP(firstModelNumber);
    sv.mLocalSubBSPModelOffset = firstModelNumber;
    // Selecting a sub-map points the cursor at the start of its entity text, so selecting the same
    // one again reads that text from the beginning. The main map's cursor is separate and keeps
    // its place meanwhile.
    sv.mLocalSubBSPEntityParsePoint = CM_SubBSPEntityString(sv.mLocalSubBSPIndex);
}

int SV_GetEntityToken(char *buffer, int bufferSize) {
    // A pointer to the stored cursor is taken, not its value, so that COM_Parse moves the cursor
    // itself and the next call goes on from there.
    const char **parsePoint = sv.mLocalSubBSPIndex != -1 ? &sv.mLocalSubBSPEntityParsePoint : &sv.entityParsePoint;
    COM_BeginParseSession();
    const char *s = COM_Parse(parsePoint);
    Y_strncpyz(buffer, s, bufferSize);
    COM_EndParseSession();
    bool atEnd = !*parsePoint;  // the parser clears the cursor at the text's end
    // Both signs are needed. An empty quoted token in mid-text is still a token, since the cursor
    // is not null, and a last word is still returned with 1 even if the cursor is cleared along
    // with it. Only an empty result at the end gives 0.
    return atEnd && !s[0] ? 0 : 1;
}

// The table carries the tag as a plain unsigned, which is cast here to the zone's own type. Blocks
// under TAG_G_ALLOC do not outlive the game: SV_InitGameProgs frees them all before the next Init.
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
// Matches only slots that are function pointers and takes the return and argument types from the
// slot itself. Call thus becomes an ordinary function with the slot's exact signature, and a
// changed signature in the renderer's table shows up as a compile error where the module's table
// is filled.
template <auto Slot, typename R, typename... A>
struct SV_Forward<Slot, R (*&)(A...)> {
    // Without a renderer's table (a server run without a client) the call
    // answers nothing: 0, false or no write.
    static R Call(A... args) {
        // A reference has no empty value to return, so a slot that returns one is called without
        // the test and needs the renderer's table to be filled. For other types R() is zero, null
        // or, for void, nothing; output arguments then keep what the caller put in them.
        if constexpr (!std::is_reference_v<R>) {
            if (!(re.*Slot))
                return R();
        }
        return (re.*Slot)(args...);
    }
};

// The forwarders by name, one for each slot of the module's table that
// reaches `re`.
#define SV_FORWARDER(name, slot) static constexpr auto name = SV_Forward<&rendererExports_t::slot>::Call
// Each name is a constant pointer to one instance of Call, so nothing is looked up until the call
// is made. A new slot needs a line here and an assignment in SV_FillGameImports; without the
// assignment it stays null.
SV_FORWARDER(SV_K2API_PrecacheKrael2Model, K2API_PrecacheKrael2Model);
SV_FORWARDER(SV_K2API_InitKrael2Model, K2API_InitKrael2Model);
SV_FORWARDER(SV_K2API_SetSkin, K2API_SetSkin);
SV_FORWARDER(SV_K2API_SetBoneAnim, K2API_SetBoneAnim);
SV_FORWARDER(SV_K2API_SetBoneAngles, K2API_SetBoneAngles);
SV_FORWARDER(SV_K2API_SetBoneAnglesIndex, K2API_SetBoneAnglesIndex);
SV_FORWARDER(SV_K2API_SetBoneAnglesMatrix, K2API_SetBoneAnglesMatrix);
SV_FORWARDER(SV_K2API_CopyKrael2Instance, K2API_CopyKrael2Instance);
SV_FORWARDER(SV_K2API_SetBoneAnimIndex, K2API_SetBoneAnimIndex);
SV_FORWARDER(SV_K2API_SetLodBias, K2API_SetLodBias);
SV_FORWARDER(SV_K2API_SetShader, K2API_SetShader);
SV_FORWARDER(SV_K2API_RemoveKrael2Model, K2API_RemoveKrael2Model);
SV_FORWARDER(SV_K2API_SetSurfaceOnOff, K2API_SetSurfaceOnOff);
SV_FORWARDER(SV_K2API_SetRootSurface, K2API_SetRootSurface);
SV_FORWARDER(SV_K2API_RemoveSurface, K2API_RemoveSurface);
SV_FORWARDER(SV_K2API_AddSurface, K2API_AddSurface);
SV_FORWARDER(SV_K2API_GetBoneAnim, K2API_GetBoneAnim);
SV_FORWARDER(SV_K2API_GetBoneAnimIndex, K2API_GetBoneAnimIndex);
SV_FORWARDER(SV_K2API_GetAnimRange, K2API_GetAnimRange);
SV_FORWARDER(SV_K2API_GetAnimRangeIndex, K2API_GetAnimRangeIndex);
SV_FORWARDER(SV_K2API_PauseBoneAnim, K2API_PauseBoneAnim);
SV_FORWARDER(SV_K2API_PauseBoneAnimIndex, K2API_PauseBoneAnimIndex);
SV_FORWARDER(SV_K2API_IsPaused, K2API_IsPaused);
SV_FORWARDER(SV_K2API_StopBoneAnim, K2API_StopBoneAnim);
SV_FORWARDER(SV_K2API_StopBoneAngles, K2API_StopBoneAngles);
SV_FORWARDER(SV_K2API_RemoveBone, K2API_RemoveBone);
SV_FORWARDER(SV_K2API_RemoveBolt, K2API_RemoveBolt);
SV_FORWARDER(SV_K2API_AddBolt, K2API_AddBolt);
SV_FORWARDER(SV_K2API_AddBoltSurfNum, K2API_AddBoltSurfNum);
SV_FORWARDER(SV_K2API_AttachK2Model, K2API_AttachK2Model);
SV_FORWARDER(SV_K2API_DetachK2Model, K2API_DetachK2Model);
SV_FORWARDER(SV_K2API_AttachEnt, K2API_AttachEnt);
SV_FORWARDER(SV_K2API_DetachEnt, K2API_DetachEnt);
SV_FORWARDER(SV_K2API_GetBoltMatrix, K2API_GetBoltMatrix);
SV_FORWARDER(SV_K2API_ListSurfaces, K2API_ListSurfaces);
SV_FORWARDER(SV_K2API_ListBones, K2API_ListBones);
SV_FORWARDER(SV_K2API_HaveWeKrael2Models, K2API_HaveWeKrael2Models);
SV_FORWARDER(SV_K2API_SetKrael2ModelFlags, K2API_SetKrael2ModelFlags);
SV_FORWARDER(SV_K2API_GetKrael2ModelFlags, K2API_GetKrael2ModelFlags);
SV_FORWARDER(SV_K2API_GetAnimFileName, K2API_GetAnimFileName);
SV_FORWARDER(SV_K2API_CollisionDetect, K2API_CollisionDetect);
SV_FORWARDER(SV_K2API_GiveMeVectorFromMatrix, K2API_GiveMeVectorFromMatrix);
SV_FORWARDER(SV_K2API_CleanKrael2Models, K2API_CleanKrael2Models);
SV_FORWARDER(SV_TheKrael2InfoArray, TheKrael2InfoArray);
SV_FORWARDER(SV_K2API_GetParentSurface, K2API_GetParentSurface);
SV_FORWARDER(SV_K2API_GetSurfaceIndex, K2API_GetSurfaceIndex);
SV_FORWARDER(SV_K2API_GetSurfaceName, K2API_GetSurfaceName);
SV_FORWARDER(SV_K2API_GetKRAName, K2API_GetKRAName);
SV_FORWARDER(SV_K2API_SetNewOrigin, K2API_SetNewOrigin);
SV_FORWARDER(SV_K2API_GetBoneIndex, K2API_GetBoneIndex);
SV_FORWARDER(SV_K2API_StopBoneAnglesIndex, K2API_StopBoneAnglesIndex);
SV_FORWARDER(SV_K2API_StopBoneAnimIndex, K2API_StopBoneAnimIndex);
SV_FORWARDER(SV_K2API_SetBoneAnglesMatrixIndex, K2API_SetBoneAnglesMatrixIndex);
SV_FORWARDER(SV_K2API_SetAnimIndex, K2API_SetAnimIndex);
SV_FORWARDER(SV_K2API_GetAnimIndex, K2API_GetAnimIndex);
// Saving can be forwarded as it is, but loading cannot: the renderer's loader takes a length that
// the module does not pass, so SV_K2API_LoadKrael2Models is written by hand further down.
SV_FORWARDER(SV_K2API_SaveKrael2Models, K2API_SaveKrael2Models);
SV_FORWARDER(SV_K2API_LoadSaveCodeDestructKrael2Info, K2API_LoadSaveCodeDestructKrael2Info);
SV_FORWARDER(SV_K2API_GetAnimFileNameIndex, K2API_GetAnimFileNameIndex);
SV_FORWARDER(SV_K2API_GetAnimFileInternalNameIndex, K2API_GetAnimFileInternalNameIndex);
SV_FORWARDER(SV_K2API_GetSurfaceRenderStatus, K2API_GetSurfaceRenderStatus);
SV_FORWARDER(SV_K2API_SetRagDoll, K2API_SetRagDoll);
SV_FORWARDER(SV_K2API_AnimateK2Models, K2API_AnimateK2Models);
SV_FORWARDER(SV_K2API_RagPCJConstraint, K2API_RagPCJConstraint);
SV_FORWARDER(SV_K2API_RagPCJGradientSpeed, K2API_RagPCJGradientSpeed);
SV_FORWARDER(SV_K2API_RagEffectorGoal, K2API_RagEffectorGoal);
SV_FORWARDER(SV_K2API_GetRagBonePos, K2API_GetRagBonePos);
SV_FORWARDER(SV_K2API_RagEffectorKick, K2API_RagEffectorKick);
SV_FORWARDER(SV_K2API_RagForceSolve, K2API_RagForceSolve);
SV_FORWARDER(SV_K2API_SetBoneIKState, K2API_SetBoneIKState);
SV_FORWARDER(SV_K2API_IKMove, K2API_IKMove);
SV_FORWARDER(SV_K2API_AddSkinGore, K2API_AddSkinGore);
SV_FORWARDER(SV_K2API_ClearSkinGore, K2API_ClearSkinGore);
SV_FORWARDER(SV_RE_RegisterSkin, RegisterSkin);
SV_FORWARDER(SV_RE_GetAnimationCFG, GetAnimationCFG);
SV_FORWARDER(SV_WE_GetWindVector, GetWindVector);
SV_FORWARDER(SV_WE_GetWindGusting, GetWindGusting);
SV_FORWARDER(SV_WE_IsOutside, IsOutside);
SV_FORWARDER(SV_WE_IsOutsideCausingPain, IsOutsideCausingPain);
SV_FORWARDER(SV_WE_GetChanceOfSaberFizz, GetChanceOfSaberFizz);
SV_FORWARDER(SV_WE_IsShaking, IsShaking);
SV_FORWARDER(SV_WE_AddWeatherZone, AddWeatherZone);
SV_FORWARDER(SV_WE_SetTempGlobalFogColor, SetTempGlobalFogColor);
#undef SV_FORWARDER

// The skeletal chunk loader needs the chunk's length, which the module's
// call does not carry: the reads below remember the last "KRL2" chunk they
// handed out, and a load of that buffer takes its length.
constexpr unsigned SV_SKELETAL_CHUNK = 'K' << 24 | 'R' << 16 | 'L' << 8 | '2';
// Kept only to be compared with a later buffer; it is never read through here. Null, the starting
// value, matches no load.
static const void *sv_skeletalChunk;
static int sv_skeletalChunkLength = -1;

// Has to run after the read, because a buffer allocated by the read is known only once *allocated
// has been filled in.
static void SV_NoteSkeletalChunk(unsigned chunkId, void *buffer, void **allocated, int length) {
    // Other chunks leave the note untouched, so the module may read them between the skeletal
    // chunk and its load.
    if (chunkId != SV_SKELETAL_CHUNK)
        return;
    // The caller's own buffer is taken first, then the one the read allocated. With neither, the
    // note becomes null and a later load is refused.
    sv_skeletalChunk = buffer ? buffer : allocated ? *allocated : nullptr;
    sv_skeletalChunkLength = length;
}

static int SV_ReadFromSaveGame(unsigned chunkId, void *buffer, int length, void **allocated) {
    // What is noted is the length the read returned, not the length asked for.
    const int read = SG_Read(chunkId, buffer, length, allocated);
    SV_NoteSkeletalChunk(chunkId, buffer, allocated, read);
    return read;
}

// Notes the chunk just as the required read does, so a skeletal chunk can be loaded whichever of
// the two fetched it.
static int SV_ReadFromSaveGameOptional(unsigned chunkId, void *buffer, int length, void **allocated) {
    const int read = SG_ReadOptional(chunkId, buffer, length, allocated);
    SV_NoteSkeletalChunk(chunkId, buffer, allocated, read);
    return read;
}

// A buffer the reads did not hand out has no known length and is refused.
static void SV_K2API_LoadKrael2Models(CKrael2Info_v &list, char *buffer) {
    // Without a renderer this returns quietly, like the forwarders, before the buffer is judged,
    // so no warning is printed.
    if (!re.K2API_LoadKrael2Models)
        return;
    // Null is tested by itself because the remembered address may be null too, and the comparison
    // alone would let that pair through.
    if (!buffer || buffer != sv_skeletalChunk) {
        Com_Printf("WARNING: skeletal models loaded from a buffer that no \"KRL2\" read filled\n");
        return;
    }
    re.K2API_LoadKrael2Models(list, buffer, sv_skeletalChunkLength);
}

// Engine functions whose signatures fit go in directly; the rest go in through the wrappers above.
// The renderer's functions are not copied, only their forwarders, so the table stays valid when
// the renderer is loaded again.
void SV_FillGameImports(gameimport_t *import) {
    // Clears the table first, so a slot with no assignment below is null and not leftover data.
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
    import->K2API_PrecacheKrael2Model = SV_K2API_PrecacheKrael2Model;
    import->K2API_InitKrael2Model = SV_K2API_InitKrael2Model;
    import->K2API_SetSkin = SV_K2API_SetSkin;
    import->K2API_SetBoneAnim = SV_K2API_SetBoneAnim;
    import->K2API_SetBoneAngles = SV_K2API_SetBoneAngles;
    import->K2API_SetBoneAnglesIndex = SV_K2API_SetBoneAnglesIndex;
    import->K2API_SetBoneAnglesMatrix = SV_K2API_SetBoneAnglesMatrix;
    import->K2API_CopyKrael2Instance = SV_K2API_CopyKrael2Instance;
    import->K2API_SetBoneAnimIndex = SV_K2API_SetBoneAnimIndex;
    import->K2API_SetLodBias = SV_K2API_SetLodBias;
    import->K2API_SetShader = SV_K2API_SetShader;
    import->K2API_RemoveKrael2Model = SV_K2API_RemoveKrael2Model;
    import->K2API_SetSurfaceOnOff = SV_K2API_SetSurfaceOnOff;
    import->K2API_SetRootSurface = SV_K2API_SetRootSurface;
    import->K2API_RemoveSurface = SV_K2API_RemoveSurface;
    import->K2API_AddSurface = SV_K2API_AddSurface;
    import->K2API_GetBoneAnim = SV_K2API_GetBoneAnim;
    import->K2API_GetBoneAnimIndex = SV_K2API_GetBoneAnimIndex;
    import->K2API_GetAnimRange = SV_K2API_GetAnimRange;
    import->K2API_GetAnimRangeIndex = SV_K2API_GetAnimRangeIndex;
    import->K2API_PauseBoneAnim = SV_K2API_PauseBoneAnim;
    import->K2API_PauseBoneAnimIndex = SV_K2API_PauseBoneAnimIndex;
    import->K2API_IsPaused = SV_K2API_IsPaused;
    import->K2API_StopBoneAnim = SV_K2API_StopBoneAnim;
    import->K2API_StopBoneAngles = SV_K2API_StopBoneAngles;
    import->K2API_RemoveBone = SV_K2API_RemoveBone;
    import->K2API_RemoveBolt = SV_K2API_RemoveBolt;
    import->K2API_AddBolt = SV_K2API_AddBolt;
    import->K2API_AddBoltSurfNum = SV_K2API_AddBoltSurfNum;
    import->K2API_AttachK2Model = SV_K2API_AttachK2Model;
    import->K2API_DetachK2Model = SV_K2API_DetachK2Model;
    import->K2API_AttachEnt = SV_K2API_AttachEnt;
    import->K2API_DetachEnt = SV_K2API_DetachEnt;
    import->K2API_GetBoltMatrix = SV_K2API_GetBoltMatrix;
    import->K2API_ListSurfaces = SV_K2API_ListSurfaces;
    import->K2API_ListBones = SV_K2API_ListBones;
    import->K2API_HaveWeKrael2Models = SV_K2API_HaveWeKrael2Models;
    import->K2API_SetKrael2ModelFlags = SV_K2API_SetKrael2ModelFlags;
    import->K2API_GetKrael2ModelFlags = SV_K2API_GetKrael2ModelFlags;
    import->K2API_GetAnimFileName = SV_K2API_GetAnimFileName;
    import->K2API_CollisionDetect = SV_K2API_CollisionDetect;
    import->K2API_GiveMeVectorFromMatrix = SV_K2API_GiveMeVectorFromMatrix;
    import->K2API_CleanKrael2Models = SV_K2API_CleanKrael2Models;
    import->TheKrael2InfoArray = SV_TheKrael2InfoArray;
    import->K2API_GetParentSurface = SV_K2API_GetParentSurface;
    import->K2API_GetSurfaceIndex = SV_K2API_GetSurfaceIndex;
    import->K2API_GetSurfaceName = SV_K2API_GetSurfaceName;
    import->K2API_GetKRAName = SV_K2API_GetKRAName;
    import->K2API_SetNewOrigin = SV_K2API_SetNewOrigin;
    import->K2API_GetBoneIndex = SV_K2API_GetBoneIndex;
    import->K2API_StopBoneAnglesIndex = SV_K2API_StopBoneAnglesIndex;
    import->K2API_StopBoneAnimIndex = SV_K2API_StopBoneAnimIndex;
    import->K2API_SetBoneAnglesMatrixIndex = SV_K2API_SetBoneAnglesMatrixIndex;
    import->K2API_SetAnimIndex = SV_K2API_SetAnimIndex;
    import->K2API_GetAnimIndex = SV_K2API_GetAnimIndex;
    import->K2API_SaveKrael2Models = SV_K2API_SaveKrael2Models;
    import->K2API_LoadKrael2Models = SV_K2API_LoadKrael2Models;
    import->K2API_LoadSaveCodeDestructKrael2Info = SV_K2API_LoadSaveCodeDestructKrael2Info;
    import->K2API_GetAnimFileNameIndex = SV_K2API_GetAnimFileNameIndex;
    import->K2API_GetAnimFileInternalNameIndex = SV_K2API_GetAnimFileInternalNameIndex;
    import->K2API_GetSurfaceRenderStatus = SV_K2API_GetSurfaceRenderStatus;
    import->K2API_SetRagDoll = SV_K2API_SetRagDoll;
    import->K2API_AnimateK2Models = SV_K2API_AnimateK2Models;
    import->K2API_RagPCJConstraint = SV_K2API_RagPCJConstraint;
    import->K2API_RagPCJGradientSpeed = SV_K2API_RagPCJGradientSpeed;
    import->K2API_RagEffectorGoal = SV_K2API_RagEffectorGoal;
    import->K2API_GetRagBonePos = SV_K2API_GetRagBonePos;
    import->K2API_RagEffectorKick = SV_K2API_RagEffectorKick;
    import->K2API_RagForceSolve = SV_K2API_RagForceSolve;
    import->K2API_SetBoneIKState = SV_K2API_SetBoneIKState;
    import->K2API_IKMove = SV_K2API_IKMove;
    import->K2API_AddSkinGore = SV_K2API_AddSkinGore;
    import->K2API_ClearSkinGore = SV_K2API_ClearSkinGore;
    import->RegisterSkin = SV_RE_RegisterSkin;
    import->GetAnimationCFG = SV_RE_GetAnimationCFG;
    import->GetWindVector = SV_WE_GetWindVector;
    import->GetWindGusting = SV_WE_GetWindGusting;
    import->IsOutside = SV_WE_IsOutside;
    import->IsOutsideCausingPain = SV_WE_IsOutsideCausingPain;
    import->GetChanceOfSaberFizz = SV_WE_GetChanceOfSaberFizz;
    import->IsShaking = SV_WE_IsShaking;
    import->AddWeatherZone = SV_WE_AddWeatherZone;
    import->SetTempGlobalFogColor = SV_WE_SetTempGlobalFogColor;
}

// Can be called at any time: with no game loaded it returns at once, and clearing ge at the end
// makes a second call do nothing.
void SV_ShutdownGameProgs(int restart) {
    if (!ge)
        return;
    // The module's own shutdown runs while its code is still loaded and ge still set, since it may
    // call back into services that read ge. The client game is shut down next, and only then is
    // the module unloaded.
    ge->Shutdown(restart);
    SCR_StopCinematic(0);
    CL_ShutdownCGame();
    Sys_UnloadGame();
    // Both pointers refer to what has just been unloaded, so they are cleared together;
    // SV_GameCommand and the next shutdown test ge.
    ge = nullptr;
    cgvm = nullptr;
}

// Loads the module in steps that can each fail. ge stays null until the version check has passed,
// and SV_ShutdownGameProgs does nothing while ge is null, so a failure path here must unload the
// module itself.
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
        // The version is copied out first because exports belongs to the module, which the next
        // line unloads before the message is printed.
        int version = exports->apiversion;
        Sys_UnloadGame();
        cgvm = nullptr;
        Com_Error(ERR_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    // Must come before Init: services the module calls during Init, such as those that map entity
    // numbers to records, go through ge.
    ge = exports;

    // SV_GetEntityToken moves this cursor forward, so each load sets it back to the start of the
    // main map's entity text.
    sv.entityParsePoint = CM_EntityString();
    // Frees what an earlier game left under this tag. After Init it would also free the new game's
    // blocks.
    Z_TagFree(TAG_G_ALLOC);
    ge->Init(sv_mapname->string, Cvar_VariableString("spawntarget"), sv_mapChecksum->integer, CM_EntityString(),
             sv.time, com_frameTime, Com_Milliseconds(), eSavedGameJustLoaded, qbLoadTransition);
    // The pointer may still refer to an entity of the previous load. SV_DirectConnect and
    // SV_ClientEnterWorld fetch it again from the new table.
    svs.clients->gentity = nullptr;
}

// Offers a console command to the game, but only while a level is running and a module is loaded.
// Otherwise the answer is 0, as if the game had not taken it.
int SV_GameCommand() {
    if (sv.state != SS_GAME || !ge)
        return 0;
    return ge->ConsoleCommand();
}
