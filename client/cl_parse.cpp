// Server messages into the client's view of the level: the game state (all
// configstrings), the reliable server commands, the snapshots with their
// entities, the client game's clock, and the reads the client game's system
// calls make of them.
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/zone.h"

// Decodes server packets into the shared cl and clc state, then serves that state to the client
// game and runs its clock. CL_ParseServerMessage dispatches each command byte. A game state resets
// the level and must come first, because snapshots and commands build on the sequence numbers and
// strings it sets. Snapshots and reliable commands go into rings indexed by masked sequence
// number, so the readers check that a slot still holds what they ask for before using it. An
// accepted snapshot raises cl.newSnapshots, which CL_SetCGameTime consumes to start the clock or
// correct its drift.
static int CL_ShowNet() { return cl_shownet ? cl_shownet->integer : 0; }

// Prints at trace level 2 and above. The offset is readcount - 1 because the byte being reported
// has already been read.
void SHOWNET(msg_t *msg, const char *s) {
    if (CL_ShowNet() >= 2)
        Com_Printf("%3i:%s\n", msg->readcount - 1, s);
}

// --- Configstrings ---------------------------------------------------------------------

void CL_SystemInfoChanged() {
    // Reads the string through its offset in cl.gameState, so the string must already be stored
    // there. Both callers store it first: CL_ParseGamestate after its loop,
    // CL_ConfigstringModified after its rebuild.
    const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
    cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "helpUsKex"));
    // Runs before the loop below, so values the server sends are applied after the cheat reset and
    // are not undone by it.
    if (!cl_connectedToCheatServer)
        Cvar_SetCheatState();
    const char *s = systemInfo;
    char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
    // Info_NextPair moves s past each pair it copies out; an empty key marks the end of the
    // string.
    while (true) {
        Info_NextPair(&s, key, value);
        if (!key[0])
            break;
        // A name the engine does not know is made as a user would make it, so
        // that a server cannot end the program by filling the table.
        if (Cvar_FindVar(key))
            Cvar_Set(key, value);
        else
            Cvar_Get(key, value, CVAR_USER_CREATED);
    }
}

// Appends one configstring to the game state being built.
static void CL_AddConfigstring(gameState_t *gs, int index, const char *s) {
    int len = static_cast<int>(strlen(s));
    // The terminator counts towards the limit, so a string may end exactly at MAX_GAMESTATE_CHARS.
    // With dataCount 1, "abc" takes bytes 1 to 4 and leaves dataCount at 5.
    if (len + 1 + gs->dataCount > MAX_GAMESTATE_CHARS)
        Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
    gs->stringOffsets[index] = gs->dataCount;
    memcpy(gs->stringData + gs->dataCount, s, len + 1);
    gs->dataCount += len + 1;
}

void CL_ConfigstringModified() {
    // The cast turns a negative number into a very large unsigned one, so the single comparison
    // below rejects both ends of the range.
    unsigned index = static_cast<unsigned>(atoi(Cmd_Argv(1)));
    if (index >= static_cast<unsigned>(MAX_CONFIGSTRINGS))
        Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
    const char *s = Cmd_Argv(2);
    gameState_t &gs = cl.gameState;
    // An unchanged string returns here, which spares the full rebuild and, for CS_SYSTEMINFO, a
    // second pass over the cvars.
    if (!strcmp(gs.stringData + gs.stringOffsets[index], s))
        return;
    // Rebuilt from a copy so that the strings move up to fill the gap.
    static gameState_t oldGs;
    oldGs = gs;
    memset(&gs, 0, sizeof(gs));
    // Byte 0 stays zero and is never handed out. Offset 0, which the memset gave each index,
    // therefore reads as an empty string, and empty configstrings need no storage.
    gs.dataCount = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        const char *dup = i == static_cast<int>(index) ? s : oldGs.stringData + oldGs.stringOffsets[i];
        if (dup[0])
            CL_AddConfigstring(&gs, i, dup);
    }
    // Done after the rebuild, since CL_SystemInfoChanged reads the new text from cl.gameState and
    // not from the command arguments.
    if (index == CS_SYSTEMINFO)
        CL_SystemInfoChanged();
}

// --- Game state ------------------------------------------------------------------------

void CL_ParseGamestate(msg_t *msg) {
    Con_Close();
    UI_UpdateConnectionString("");
    CL_ClearState();
    // Sets the starting point for CL_ParseCommandString, which ignores any command numbered at or
    // below this value.
    clc.serverCommandSequence = MSG_ReadLong(msg);
    cl.gameState.dataCount = 1;
    while (true) {
        int cmd = MSG_ReadByte(msg);
        // Ends the list on a zero byte and also on -1, which MSG_ReadByte gives at the end of the
        // message.
        if (cmd <= 0)
            break;
        if (cmd == svc_configstring) {
            unsigned index = static_cast<unsigned>(MSG_ReadShort(msg));
            if (index >= static_cast<unsigned>(MAX_CONFIGSTRINGS))
                Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
            const char *s = MSG_ReadString(msg);
            CL_AddConfigstring(&cl.gameState, index, s);
            if (CL_ShowNet() >= 3)
                Com_Printf("%3i:  CS# %d %s (%d)\n", msg->readcount, index, s, static_cast<int>(strlen(s)));
        } else if (cmd != svc_baseline) {
            Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte");
        }
    }
    // Waits until the whole list is read, because the system info string can come anywhere in it.
    CL_SystemInfoChanged();
    cls.state = CONN_LOADING;
    CL_StartHunkUsers();
    Cvar_Set("cl_paused", "0");
}

// --- Snapshots -------------------------------------------------------------------------

void CL_DeltaEntity(msg_t *msg, clSnapshot_t *frame) {
    // The entity is decoded straight into the next ring slot, and the slot is claimed only by
    // advancing the counters. A state numbered ENTITYNUM_NONE leaves them alone, so the next
    // entity overwrites it. parseEntitiesNum counts upwards without wrapping; the mask alone turns
    // it into a slot, which needs a power-of-two ring size.
    entityState_s *state = &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    MSG_ReadEntity(msg, state);
    if (state->number == ENTITYNUM_NONE)
        return;
    cl.parseEntitiesNum++;
    frame->numEntities++;
}

// Walks the old frame's entities and the numbers in the message side by side, relying on both
// being in ascending order. The new frame stores no entities itself, just its first position in
// the shared ring and a count, so its entities must be appended without a break.
void CL_ParsePacketEntities(msg_t *msg, clSnapshot_t *oldframe, clSnapshot_t *newframe) {
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;
    int oldindex = 0;
    auto oldNumber = [&]() {
        // 99999 means that no old entity is left. It ends both loops that step through the old
        // frame and sends a new number to the last branch.
        if (!oldframe || oldindex >= oldframe->numEntities)
            return 99999;
        return cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & (MAX_PARSE_ENTITIES - 1)].number;
    };
    int trace = CL_ShowNet();
    while (true) {
        int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
        if (newnum == ENTITYNUM_NONE)
            break;
        if (msg->readcount > msg->cursize)
            Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");
        while (oldNumber() < newnum) {
            if (trace == 3)
                Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldNumber());
            CL_DeltaEntity(msg, newframe);
            oldindex++;
        }
        if (oldNumber() == newnum) {
            if (trace == 3)
                Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
            CL_DeltaEntity(msg, newframe);
            oldindex++;
        } else {
            if (trace == 3)
                Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
            CL_DeltaEntity(msg, newframe);
        }
    }
    while (oldNumber() != 99999) {
        if (trace == 3)
            Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldNumber());
        CL_DeltaEntity(msg, newframe);
        oldindex++;
    }
}

void CL_ParseSnapshot(msg_t *msg) {
    clc.reliableAcknowledge = MSG_ReadLong(msg);
    // A server may only acknowledge what was sent; anything else would make
    // the packet writer walk the command ring out of range.
    if (clc.reliableAcknowledge > clc.reliableSequence ||
        clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS)
        clc.reliableAcknowledge = clc.reliableSequence;

    clSnapshot_t newSnap = {};
    // Ties the snapshot to the last reliable command received before it; CL_GetSnapshot passes
    // this on as serverCommandSequence.
    newSnap.serverCommandNum = clc.serverCommandSequence;
    newSnap.serverTime = MSG_ReadLong(msg);
    if (cvar_s *paused = Cvar_FindVar("cl_paused"))
        paused->modified = 0;
    newSnap.messageNum = MSG_ReadLong(msg);
    int deltaNum = MSG_ReadByte(msg);
    // The numbers come from the packet: the difference wraps as the sequence does.
    newSnap.deltaNum = deltaNum ? static_cast<int>(static_cast<unsigned>(newSnap.messageNum) - deltaNum) : -1;
    newSnap.cmdNum = MSG_ReadLong(msg);
    newSnap.snapFlags = MSG_ReadByte(msg);

    clSnapshot_t *old = nullptr;
    // Message 50 with a delta byte of 3 builds on message 47. A delta byte of 0 gives -1, a full
    // snapshot that needs no earlier frame.
    if (newSnap.deltaNum <= 0) {
        newSnap.valid = 1;
    } else {
        // The slot may since have been reused, so messageNum must match as well. The entity check
        // is separate, because the entity ring can wrap while the snapshot slot is still intact.
        old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
        if (!old->valid)
            Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
        else if (old->messageNum != newSnap.deltaNum)
            Com_Printf("Delta frame too old.\n");
        else if (cl.parseEntitiesNum - old->parseEntitiesNum > MAX_PARSE_ENTITIES)
            Com_Printf("Delta parseEntitiesNum too old.\n");
        else
            newSnap.valid = 1;
    }

    int len = MSG_ReadByte(msg);
    if (len > static_cast<int>(sizeof(newSnap.areamask)))
        Com_Error(ERR_DROP, "CL_ParseSnapshot: invalid size %d for areamask", len);
    // A length of -1 from an exhausted message passes the size check above, so it has to be
    // stopped here.
    if (len > 0)
        MSG_ReadData(msg, newSnap.areamask, len);

    SHOWNET(msg, "playerstate");
    MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &newSnap.ps);
    SHOWNET(msg, "packet entities");
    CL_ParsePacketEntities(msg, old, &newSnap);

    // A rejected delta is dropped only now, after its player state and entities have been read, so
    // that the reader stands at the next command. cl.snap and the snapshot ring keep their former
    // contents.
    if (!newSnap.valid)
        return;

    // Slots of messages that never arrived are invalidated; at most the whole
    // ring, however far the numbers jumped (both come from packets: their
    // difference is taken in 64 bits, where it cannot overflow).
    long long first = static_cast<long long>(cl.snap.messageNum) + 1;
    if (newSnap.messageNum - first > PACKET_BACKUP)
        first = static_cast<long long>(newSnap.messageNum) - PACKET_BACKUP;
    // With cl.snap at message 10 and message 13 arriving, slots 11 and 12 are cleared, so
    // CL_GetSnapshot returns 0 for them instead of an older snapshot left in the same slot.
    for (long long n = first; n < newSnap.messageNum; n++)
        cl.snapshots[n & PACKET_MASK].valid = 0;

    cl.snap = newSnap;
    cl.snap.ping = 0;
    // Searches back from the last packet sent for the one whose command number the server reports,
    // and takes the time since it was sent. If none matches, the ping stays 0.
    for (int i = 1; i <= PACKET_BACKUP; i++) {
        int slot = (clc.netchan.outgoingSequence - i) & PACKET_MASK;
        if (cl.outPacketCmdNumber[slot] == cl.snap.cmdNum) {
            cl.snap.ping = cls.realTime - cl.outPacketRealTime[slot];
            break;
        }
    }
    // Stored after the ping is known, so the ring copy carries it too.
    cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
    if (CL_ShowNet() == 3)
        Com_Printf("   frame:%i  delta:%i\n", cl.snap.messageNum, cl.snap.deltaNum);
    cl.newSnapshots = 1;
}

// --- The message -----------------------------------------------------------------------

void CL_ParseCommandString(msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    // Checked after both reads, so a repeated command is still consumed from the message. Repeats
    // are dropped here, which keeps a command from replacing a newer one in its slot.
    if (seq <= clc.serverCommandSequence)
        return;
    clc.serverCommandSequence = seq;
    int slot = seq & (MAX_RELIABLE_COMMANDS - 1);
    Z_Free(clc.serverCommands[slot]);
    clc.serverCommands[slot] = CopyString(s);
    clc.serverCommandNumbers[slot] = seq;
}

void CL_ParseServerMessage(msg_t *msg) {
    int trace = CL_ShowNet();
    if (trace == 1)
        Com_Printf("%i ", msg->cursize);
    else if (trace >= 2)
        Com_Printf("------------------\n");
    // Loops until MSG_ReadByte returns -1. Each handler must consume exactly its own data, since
    // the next byte is taken as a command. The check at the top catches a handler that ran past
    // the end.
    while (true) {
        if (msg->readcount > msg->cursize)
            Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
        int cmd = MSG_ReadByte(msg);
        if (cmd == -1) {
            SHOWNET(msg, "END OF MESSAGE");
            break;
        }
        if (trace >= 2) {
            if (svc_strings[cmd])
                Com_Printf("%3i:%s\n", msg->readcount - 1, svc_strings[cmd]);
            else
                Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
        }
        switch (cmd) {
        case svc_nop:
            break;
        case svc_gamestate:
            CL_ParseGamestate(msg);
            break;
        case svc_serverCommand:
            CL_ParseCommandString(msg);
            break;
        case svc_snapshot:
            CL_ParseSnapshot(msg);
            break;
        default:
            Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message\n");
        }
    }
}

void CL_FreeServerCommands() {
    for (char *&command : clc.serverCommands) {
        Z_Free(command);
        // Clearing the pointer prevents a second free when the slot is reused, and lets
        // CL_GetServerCommand recognise the slot as empty.
        command = nullptr;
    }
}

// --- Reads for the client game -----------------------------------------------------------

void CL_GetGameState(gameState_t *gs) { *gs = cl.gameState; }

// Reports the last accepted snapshot; one rejected for a bad delta does not change these values.
void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime) {
    *snapshotNumber = cl.snap.messageNum;
    *serverTime = cl.snap.serverTime;
}

// Returns 1 with a filled copy, or 0 when the snapshot is too old, was never validly received, or
// has lost its entities to newer ones in the ring. Asking for a number beyond the latest is an
// error instead, as the caller can learn the latest from CL_GetCurrentSnapshotNumber.
int CL_GetSnapshot(int snapshotNumber, snapshot_s *snapshot) {
    if (snapshotNumber > cl.snap.messageNum)
        Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber > cl.frame.messageNum");
    if (cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP)
        return 0;
    clSnapshot_t *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
    if (!clSnap->valid)
        return 0;
    if (cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES)
        return 0;
    snapshot->snapFlags = clSnap->snapFlags;
    snapshot->serverCommandSequence = clSnap->serverCommandNum;
    snapshot->serverTime = clSnap->serverTime;
    memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
    snapshot->cmdNum = clSnap->cmdNum;
    snapshot->ps = clSnap->ps;
    int count = clSnap->numEntities;
    // Keeps the first entities in ring order and drops the rest, because the caller's array is
    // fixed in size.
    if (count > MAX_ENTITIES_IN_SNAPSHOT) {
        Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_ENTITIES_IN_SNAPSHOT);
        count = MAX_ENTITIES_IN_SNAPSHOT;
    }
    snapshot->numEntities = count;
    for (int i = 0; i < count; i++)
        snapshot->entities[i] = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    return 1;
}

// Leaves the command tokenized for the client game and returns 1 if it should act on it.
// Configstring changes are applied here first, so they take effect when the client game reaches
// the command, not when the packet arrives.
int CL_GetServerCommand(int serverCommandNumber) {
    if (serverCommandNumber <= clc.serverCommandSequence - MAX_RELIABLE_COMMANDS)
        Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    const char *s = nullptr;
    if (serverCommandNumber <= clc.serverCommandSequence)
        s = clc.serverCommands[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)];
    // Each slot keeps its own number: an empty slot, or one that holds a
    // different command, was never received under this number.
    if (!s || clc.serverCommandNumbers[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)] != serverCommandNumber)
        Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");
    Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s);
    Cmd_TokenizeString(s);
    const char *cmd = Cmd_Argv(0);
    if (!strcmp(cmd, "disconnect"))
        Com_Error(ERR_DISCONNECT, "Server disconnected\n");
    if (!strcmp(cmd, "cs")) {
        CL_ConfigstringModified();
        // Tokenizes again so that the arguments are those of this command on return, whatever the
        // configstring update ran in between.
        Cmd_TokenizeString(s);
        return 1;
    }
    if (!strcmp(cmd, "clientLevelShot")) {
        // A level shot is taken only where the server runs in this same program; elsewhere the
        // command is swallowed with 0.
        if (!Cvar_VariableIntegerValue("sv_running"))
            return 0;
        Con_Close();
        Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
        return 1;
    }
    return 1;
}

// --- The client game's clock ---------------------------------------------------------------

void CL_AdjustTimeDelta() {
    // Pulls serverTimeDelta, the offset from real time to server time, towards the value the
    // newest snapshot implies. The size of the error picks the method: over 300 ms jumps, over 100
    // ms halves the gap, anything less drifts by a millisecond or two.
    cl.newSnapshots = 0;
    int newDelta = cl.snap.serverTime - cls.realTime;
    int deltaDelta = abs(newDelta - cl.serverTimeDelta);
    bool show = cl_showTimeDelta && cl_showTimeDelta->integer;
    if (deltaDelta > 300) {
        if (show)
            Com_Printf("<RESET> ");
        cl.serverTimeDelta = newDelta;
        // The old time is moved along with the clock; otherwise the clamp in CL_SetCGameTime would
        // hold the clock at its former value after a backward jump.
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
    } else if (deltaDelta > 100) {
        if (show)
            Com_Printf("<FAST> ");
        // With a delta of -850 and a new one of -1000, the error is 150 and the result is -925.
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else {
        float timescale = Cvar_VariableValue("timescale");
        if (timescale == 0 || timescale == 1) {
            // Steps back 2 if the clock came too close to the newest snapshot, otherwise forward
            // 1. The clock thus settles just behind the snapshots, where there are still two to
            // interpolate between.
            if (cl.extrapolatedSnapshot) {
                cl.extrapolatedSnapshot = 0;
                cl.serverTimeDelta -= 2;
            } else {
                cl.serverTimeDelta++;
            }
        }
    }
    if (show)
        Com_Printf("%i ", cl.serverTimeDelta);
}

void CL_FirstSnapshot() {
    // Cleared because the delta is set exactly below, so CL_SetCGameTime skips the drift
    // correction on this frame.
    cl.newSnapshots = 0;
    if (re.RegisterMedia_LevelLoadEnd)
        re.RegisterMedia_LevelLoadEnd();
    cl.oldServerTime = cl.snap.serverTime;
    cl.serverTimeDelta = cl.snap.serverTime - cls.realTime;
    cls.state = CONN_ACTIVE;
    if (cl_activeAction && cl_activeAction->string[0]) {
        Cbuf_AddText(cl_activeAction->string);
        Cvar_Set("activeAction", "");
    }
}

// Stays idle until the client is primed and a snapshot has arrived; that snapshot then starts the
// clock. From then on it computes the time once per call and corrects the delta afterwards, so
// small corrections show from the next call.
void CL_SetCGameTime() {
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED || !cl.newSnapshots)
            return;
        CL_FirstSnapshot();
        if (cls.state != CONN_ACTIVE)
            return;
    }
    if (!cl.snap.valid)
        Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");
    if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && Cvar_VariableIntegerValue("sv_running"))
        return;
    if (cl.snap.serverTime < cl.oldFrameServerTime)
        Com_Error(ERR_DROP, "cl.frame.serverTime < cl.oldFrameServerTime");
    cl.oldFrameServerTime = cl.snap.serverTime;
    cl.serverTime = cls.realTime + cl.serverTimeDelta - (cl_timeNudge ? cl_timeNudge->integer : 0);
    // Server time never runs backwards between calls, even if a correction or a larger
    // cl_timeNudge lowers the result; the clock then waits at its last value.
    if (cl.serverTime < cl.oldServerTime)
        cl.serverTime = cl.oldServerTime;
    cl.oldServerTime = cl.serverTime;
    // With the newest snapshot at 5000, the flag is set from 4995 on. The nudge is left out, so it
    // does not affect the drift. The flag stays set until CL_AdjustTimeDelta uses it.
    if (cls.realTime + cl.serverTimeDelta >= cl.snap.serverTime - 5)
        cl.extrapolatedSnapshot = 1;
    if (cl.newSnapshots)
        CL_AdjustTimeDelta();
}
