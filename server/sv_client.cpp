// The server side of the one client connection: the connect request, the game
// state, the client's messages (reliable commands and user-command moves),
// entering the world with its automatic saves, and dropping the client.
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/zone.h"
#include "server/sv_local.h"
#include "server/sv_savegame.h"

struct ucmd_t {
    const char *name;
    void (*func)(client_s *cl);
};

void SV_FreeClient(client_s *client) {
    if (!client)
        return;
    for (char *&command : client->reliableCommands) {
        if (command) {
            Z_Free(command);
            command = nullptr;
            client->reliableSequence = 0;
        }
    }
}

void SV_UserinfoChanged(client_s *cl) {
    Y_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
}

void SV_DirectConnect(netadr_t from) {
    Com_DPrintf("SVC_DirectConnect ()\n");
    char userinfo[MAX_INFO_STRING];
    Y_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));

    int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    if (version != PROTOCOL_VERSION) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\nServer uses protocol version %i.\n", PROTOCOL_VERSION);
        Com_DPrintf("    rejected connect from version %i\n", version);
        return;
    }
    int qport = atoi(Info_ValueForKey(userinfo, "qport"));

    if (!NET_IsLocalAddress(from)) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\nNo challenge for address.\n");
        return;
    }
    Info_SetValueForKey(userinfo, "ip", "localhost");

    client_s *cl = svs.clients;
    if (cl->state != CS_FREE) {
        bool sameClient = NET_CompareBaseAdr(from, cl->netchan.remoteAddress) &&
                          (cl->netchan.qport == qport || from.port == cl->netchan.remoteAddress.port);
        if (!sameClient) {
            NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is full.\n");
            Com_DPrintf("Rejected a connection.\n");
            return;
        }
        if (sv.time - cl->lastConnectTime < sv_reconnectlimit->integer * 1000) {
            Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
            return;
        }
        Com_Printf("%s:reconnect\n", NET_AdrToString(from));
    }

    // The record starts afresh; the texts of the earlier connection go first.
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
    cl->gentity = SV_GentityNum(0);
    Netchan_Setup(NS_SERVER, &cl->netchan, from, qport);
    Y_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));

    const char *denied = ge->ClientConnect(0, 1, eSavedGameJustLoaded);
    if (denied) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", denied);
        Com_DPrintf("Game rejected a connection: %s.\n", denied);
        return;
    }

    SV_UserinfoChanged(cl);
    NET_OutOfBandPrint(NS_SERVER, from, "connectResponse");
    cl->state = CS_CONNECTED;
    cl->gamestateMessageNum = -1;
    cl->lastPacketTime = sv.time;
    cl->lastConnectTime = sv.time;
}

// Sends the pending reliable commands at once: a dropped client is sent
// nothing more, so its last words must leave before it turns zombie.
static void SV_SendFinalCommands(client_s *cl) {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.allowoverflow = 1;
    SV_UpdateServerCommandsToClient(cl, &msg);
    if (msg.overflowed) {
        // Too much unacknowledged to fit: the client is leaving, so only the
        // drop's own two commands still matter.
        MSG_Clear(&msg);
        cl->reliableAcknowledge = cl->reliableSequence - 2;
        SV_UpdateServerCommandsToClient(cl, &msg);
    }
    SV_SendMessageToClient(&msg, cl);
}

void SV_DropClient(client_s *drop, const char *reason) {
    if (drop->state == CS_ZOMBIE)
        return;
    clientState_t oldState = drop->state;
    drop->state = CS_ZOMBIE;  // a command overflow raised by what follows finds the client gone
    ge->ClientDisconnect(0);
    if (oldState >= CS_CONNECTED) {
        SV_ForceServerCommand(drop, "print \"%s %s\n\"", drop->name, reason);
        SV_ForceServerCommand(drop, "disconnect");
        SV_SendFinalCommands(drop);
    }
}

// The game-state message: every non-empty configstring. Sized first, so that
// a table the client could not hold is refused before anything is written.
static void SV_CheckGameStateSize() {
    int chars = 1;  // the empty string at offset 0
    int bytes = 1 + 4 + 1;
    for (const char *cs : sv.configstrings) {
        if (!cs || !cs[0])
            continue;
        int length = static_cast<int>(strlen(cs));
        int written = length < MAX_STRING_CHARS ? length + 1 : 1;
        chars += written;
        bytes += 1 + 2 + written;
    }
    if (chars > MAX_GAMESTATE_CHARS)
        Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
    if (bytes > MAX_MSGLEN)
        Com_Error(ERR_DROP, "SV_SendClientGameState: game state of %i bytes does not fit a message", bytes);
}

void SV_SendClientGameState(client_s *cl) {
    Com_DPrintf("SV_SendGameState() for %s\n", cl->name);
    SV_CheckGameStateSize();

    cl->state = CS_PRIMED;
    cl->gamestateMessageNum = cl->netchan.outgoingSequence;
    cl->reliableSequence = 0;
    cl->reliableAcknowledge = 0;

    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteByte(&msg, svc_gamestate);
    MSG_WriteLong(&msg, cl->reliableSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!sv.configstrings[i] || !sv.configstrings[i][0])
            continue;
        MSG_WriteByte(&msg, svc_configstring);
        MSG_WriteShort(&msg, i);
        MSG_WriteString(&msg, sv.configstrings[i]);
    }
    MSG_WriteByte(&msg, svc_bad);
    if (msg.overflowed)
        Com_Printf("WARNING: GameState overflowed for %s\n", cl->name);
    SV_SendMessageToClient(&msg, cl);
}

void SV_ClientThink(client_s *cl, usercmd_s *cmd) {
    cl->lastUsercmd = *cmd;
    if (cl->state != CS_ACTIVE)
        return;
    ge->ClientThink(0, cmd);
}

// The automatic saves of entering a level.
static void SV_EnterWorldSaves() {
    const char *mapname = sv_mapname->string;
    if (mapname[0] == '_')
        return;
    if (eSavedGameJustLoaded == eNO) {
        SG_WriteSavegame("auto", 1);
        if (Y_stricmpn(mapname, "lorvane", 7)) {
            char name[64];
            Com_sprintf(name, sizeof(name), "auto_%s", mapname);
            SG_WriteSavegame(name, 1);
        }
    } else if (qbLoadedByTransition) {
        SG_WriteSavegame(va("hub/%s", mapname), 0);
        SG_WriteSavegame("auto", 0);
    }
}

void SV_ClientEnterWorld(client_s *client, usercmd_s *cmd, SavedGameJustLoaded_e justLoaded) {
    Com_DPrintf("SV_ClientEnterWorld() from %s\n", client->name);
    client->state = CS_ACTIVE;
    gentity_s *ent = SV_GentityNum(0);
    ent->s.number = 0;
    client->gentity = ent;
    client->deltaMessage = -1;
    client->lastUsercmdNum = 0;
    ge->ClientBegin(0, cmd, justLoaded);
}

static void SV_UserMove(client_s *cl, msg_t *msg) {
    int acknowledge = MSG_ReadLong(msg);
    int serverId = MSG_ReadLong(msg);
    // Outside the window the ring could not say which commands are still owed.
    // A client still on the last level acknowledges that level's numbers,
    // which the game state has restarted: its value is ignored then.
    if (acknowledge >= cl->reliableSequence - MAX_RELIABLE_COMMANDS && acknowledge <= cl->reliableSequence) {
        cl->reliableAcknowledge = acknowledge;
    } else if (serverId == sv.serverId) {
        SV_DropClient(cl, "had a bad reliable acknowledge");
        return;
    }
    MSG_ReadLong(msg);  // the client's time
    cl->deltaMessage = MSG_ReadLong(msg);
    // Only a frame 1 to 12 messages back can serve as a delta base. The
    // numbers are the client's, so they are reckoned wide enough never to
    // overflow.
    long long age = static_cast<long long>(cl->netchan.outgoingSequence) - cl->deltaMessage;
    if (age < 1 || age > 12)
        cl->deltaMessage = -1;
    int newest = MSG_ReadLong(msg);
    int cmdCount = MSG_ReadByte(msg);
    if (cmdCount < 1) {
        Com_Printf("cmdCount < 1\n");
        return;
    }
    if (cmdCount > MAX_PACKET_USERCMDS) {
        Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    usercmd_s cmds[MAX_PACKET_USERCMDS];
    usercmd_s nullcmd = {};
    const usercmd_s *oldcmd = &nullcmd;
    for (int i = 0; i < cmdCount; i++) {
        MSG_ReadDeltaUsercmd(msg, oldcmd, &cmds[i]);
        oldcmd = &cmds[i];
    }

    if (serverId != sv.serverId) {
        // The client has not loaded this level; a message after the last game
        // state has arrived, so that game state was lost or is stale.
        if (cl->netchan.incomingAcknowledged > cl->gamestateMessageNum) {
            Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    if (cl->state == CS_PRIMED) {
        SV_ClientEnterWorld(cl, &cmds[0], eSavedGameJustLoaded);
        SV_EnterWorldSaves();
        eSavedGameJustLoaded = eNO;
        qbLoadedByTransition = 0;
    }
    if (cl->state != CS_ACTIVE) {
        cl->deltaMessage = -1;
        return;
    }

    long long firstNum = static_cast<long long>(newest) - cmdCount + 1;
    if (cl->lastUsercmdNum < firstNum - 1) {
        cl->droppedCommands = 1;
        if (sv_showloss->integer)
            Com_Printf("Lost %lli usercmds from %s\n", firstNum - 1 - cl->lastUsercmdNum, cl->name);
        // At most five lost commands are made up, each as the first one received.
        if (cl->lastUsercmdNum < firstNum - 6)
            cl->lastUsercmdNum = static_cast<int>(firstNum - 6);
        while (cl->lastUsercmdNum < firstNum - 1) {
            cl->lastUsercmdNum++;
            SV_ClientThink(cl, &cmds[0]);
        }
    }
    for (int i = 0; i < cmdCount; i++) {
        if (firstNum + i > cl->lastUsercmdNum)
            SV_ClientThink(cl, &cmds[i]);
    }
    cl->lastUsercmdNum = newest;
}

static void SV_UpdateUserinfo_f(client_s *cl) {
    Y_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    ge->ClientUserinfoChanged(0);
}

static void SV_Disconnect_f(client_s *cl) { SV_DropClient(cl, "disconnected"); }

static const ucmd_t ucmds[] = {
    {"userinfo", SV_UpdateUserinfo_f},
    {"disconnect", SV_Disconnect_f},
    {nullptr, nullptr},
};

void SV_ExecuteClientCommand(client_s *cl, const char *s) {
    Cmd_TokenizeString(s);
    for (const ucmd_t *u = ucmds; u->name; u++) {
        if (!strcmp(Cmd_Argv(0), u->name)) {
            u->func(cl);
            return;
        }
    }
    if (sv.state == SS_GAME)
        ge->ClientCommand(0);
}

static void SV_ClientCommand(client_s *cl, msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    if (seq <= cl->lastClientCommand)  // a repeat
        return;
    Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, s);
    if (seq > cl->lastClientCommand + 1)
        Com_Printf("Client %s lost %i clientCommands\n", cl->name, seq - cl->lastClientCommand - 1);
    SV_ExecuteClientCommand(cl, s);
    cl->lastClientCommand = seq;
}

void SV_ExecuteClientMessage(client_s *cl, msg_t *msg) {
    while (true) {
        if (msg->readcount > msg->cursize) {
            SV_DropClient(cl, "had a badread");
            return;
        }
        int c = MSG_ReadByte(msg);
        if (c == -1)
            return;
        if (c == clc_move)
            SV_UserMove(cl, msg);
        else if (c == clc_clientCommand)
            SV_ClientCommand(cl, msg);
        else if (c != clc_nop) {
            SV_DropClient(cl, "had an unknown command char");
            return;
        }
        if (cl->state == CS_ZOMBIE)
            return;
    }
}
