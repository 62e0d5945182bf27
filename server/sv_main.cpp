// The server's share of each frame: fixed-step game frames, republished info
// strings, client time-outs and the message to the client; the packet entry
// that sorts loopback packets into connectionless commands and channel
// messages; and the reliable server-command queue.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/phrasel_interface.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_public.h"
#include "server/sv_local.h"

// Longest command text the client's command buffer takes.
constexpr int MAX_SERVER_COMMAND_CHARS = 1022;

// The result sits in a static buffer that the next call overwrites. Each newline becomes a
// backslash and an n, so the three characters a, newline, b come out as four.
const char *SV_ExpandNewlines(const char *in) {
    static char string[1024];
    int l = 0;
    // The spare bytes leave room for a two-character escape and the terminator; longer input is
    // cut.
    while (*in && l < static_cast<int>(sizeof(string)) - 3) {
        if (*in == '\n') {
            string[l++] = '\\';
            string[l++] = 'n';
        } else {
            string[l++] = *in;
        }
        in++;
    }
    string[l] = 0;
    return string;
}

// Stores a command in the slot of its new number, past the window or not.
static void SV_QueueServerCommand(client_s *client, const char *cmd) {
    client->reliableSequence++;
    // The mask wraps the number into the ring, which needs MAX_RELIABLE_COMMANDS to be a power of
    // two. In a ring of 64, command 65 would take slot 1.
    int index = client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1);
    if (client->reliableCommands[index])
        Z_Free(client->reliableCommands[index]);
    client->reliableCommands[index] = CopyString(cmd);
}

void SV_AddServerCommand(client_s *client, const char *cmd) {
    // A full window: one more command would overwrite one the client has not
    // acknowledged, and it could never be sent.
    if (client->reliableSequence - client->reliableAcknowledge >= MAX_RELIABLE_COMMANDS) {
        SV_DropClient(client, "Server command overflow");
        return;
    }
    SV_QueueServerCommand(client, cmd);
}

// Formats a command behind its operation byte; false (with a warning) when
// the text is too long for the client to take.
static bool SV_FormatServerCommand(char *message, const char *fmt, va_list argptr) {
    message[0] = svc_serverCommand;
    // vsnprintf returns the length of the full text even when it had to cut it, so the test below
    // catches that too. 1022 characters pass and 1023 do not.
    int length = vsnprintf(message + 1, MAX_MSGLEN - 1, fmt, argptr);
    if (length > MAX_SERVER_COMMAND_CHARS) {
        char start[41];
        Y_strncpyz(start, message + 1, sizeof(start));
        Com_Printf("WARNING: server command of %i characters not sent: %s...\n", length, start);
        return false;
    }
    return true;
}

// A null cl means the one client, and the command is then silently discarded unless that client
// has reached CS_PRIMED; a cl given by the caller is not tested. The static buffer can be reused
// because the queue stores a copy.
void SV_SendServerCommand(client_s *cl, const char *fmt, ...) {
    static char message[MAX_MSGLEN];
    va_list argptr;
    va_start(argptr, fmt);
    bool ok = SV_FormatServerCommand(message, fmt, argptr);
    va_end(argptr);
    if (!ok)
        return;
    if (!cl) {
        cl = svs.clients;
        if (!cl || cl->state < CS_PRIMED)
            return;
    }
    SV_AddServerCommand(cl, message);
}

// Needs a real cl, and tests neither its state nor the window, so with a full window it replaces a
// command not yet acknowledged. Overlong text is still refused.
void SV_ForceServerCommand(client_s *cl, const char *fmt, ...) {
    static char message[MAX_MSGLEN];
    va_list argptr;
    va_start(argptr, fmt);
    bool ok = SV_FormatServerCommand(message, fmt, argptr);
    va_end(argptr);
    if (ok)
        SV_QueueServerCommand(cl, message);
}

// Answers with the server info plus the caller's challenge, then a player line such as 12 0
// "name". The first number is 0 while the client has no game entity, and the line is left out
// without a connected client.
static void SVC_Status(netadr_t from) {
    char infostring[MAX_INFO_STRING];
    Y_strncpyz(infostring, Cvar_InfoString(CVAR_SERVER_INFO), sizeof(infostring));
    Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));

    char status[MAX_MSGLEN] = "";
    client_s *cl = svs.clients;
    if (cl && cl->state >= CS_CONNECTED) {
        const playerState_s *ps = cl->gentity ? cl->gentity->client : nullptr;
        // The second number is the round-trip time, which a loopback client does not have.
        Com_sprintf(status, sizeof(status), "%i %i \"%s\"\n", ps ? ps->persistant[0] : 0, 0, cl->name);
    }
    NET_OutOfBandPrint(NS_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

static void SVC_Info(netadr_t from) {
    char infostring[MAX_INFO_STRING] = "";
    Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));
    Info_SetValueForKey(infostring, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(infostring, "mapname", sv_mapname->string);
    Info_SetValueForKey(infostring, "clients", svs.clients && svs.clients->state >= CS_CONNECTED ? "1" : "0");
    Info_SetValueForKey(infostring, "sv_maxclients", "1");
    NET_OutOfBandPrint(NS_SERVER, from, "infoResponse\n%s", infostring);
}

// The caller has already read the marker, so reading starts over and skips it again. Only the
// first line is taken as the command, and a disconnect needs no action.
static void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReading(msg);
    MSG_ReadLong(msg);  // the -1 marker
    const char *s = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(s);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

    if (!strcmp(c, "getstatus"))
        SVC_Status(from);
    else if (!strcmp(c, "getinfo"))
        SVC_Info(from);
    else if (!strcmp(c, "connect")) {
        if (svs.clients)  // a level has been spawned: the client slot exists
            SV_DirectConnect(from);
    } else if (strcmp(c, "disconnect") != 0)
        Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), s);
}

void SV_PacketEvent(netadr_t from, msg_t *msg) {
    MSG_BeginReading(msg);
    if (msg->cursize > 3 && MSG_ReadLong(msg) == -1) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }

    // The marker test may have consumed the first four bytes, which here are the sequence number.
    MSG_BeginReading(msg);
    MSG_ReadLong(msg);  // sequence number
    MSG_ReadLong(msg);  // acknowledged sequence
    // The mask removes a sign: 0xC000 read as -16384 becomes 49152, comparable with the stored
    // port masked the same way.
    int qport = MSG_ReadShort(msg) & 0xffff;

    client_s *cl = svs.clients;
    // The address is compared without its port and qport identifies the client instead, so a
    // router that changes the port in mid-session does not cut the connection.
    if (cl && cl->state != CS_FREE && NET_CompareBaseAdr(from, cl->netchan.remoteAddress) &&
        (cl->netchan.qport & 0xffff) == qport) {
        if (cl->netchan.remoteAddress.port != from.port) {
            Com_Printf("SV_ReadPackets: fixing up a translated port\n");
            cl->netchan.remoteAddress.port = from.port;
        }
        // A zombie's packets still pass through the channel but are not executed and do not
        // refresh lastPacketTime, so its slot can expire.
        if (Netchan_Process(&cl->netchan, msg) && cl->state != CS_ZOMBIE) {
            cl->lastPacketTime = sv.time;
            cl->frames[cl->netchan.incomingAcknowledged & PACKET_MASK].messageAcked = sv.time;
            SV_ExecuteClientMessage(cl, msg);
        }
        return;
    }
    NET_OutOfBandPrint(NS_SERVER, from, "disconnect");
}

void SV_CheckTimeouts() {
    client_s *cl = svs.clients;
    if (!cl)
        return;
    if (cl->lastPacketTime > sv.time)  // the level restarted
        cl->lastPacketTime = sv.time;

    if (cl->state == CS_ZOMBIE) {
        if (cl->lastPacketTime < sv.time - 1000 * sv_zombietime->integer) {
            cl->state = CS_FREE;
            return;
        }
        cl->timeoutCount = 0;
    } else if (cl->state >= CS_CONNECTED) {
        // At the default of 120 this means more than 120000 ms without a packet; the sixth such
        // check in a row drops the client.
        if (cl->lastPacketTime < sv.time - 1000 * sv_timeout->integer) {
            // Several frames in a row, so a single long frame does not drop the client.
            if (++cl->timeoutCount > 5) {
                SV_DropClient(cl, "timed out");
                cl->state = CS_FREE;
            }
            return;
        }
        cl->timeoutCount = 0;
    } else {
        cl->timeoutCount = 0;
    }
}

int SV_CheckPaused() {
    if (!Cvar_VariableIntegerValue("cl_paused"))
        return 0;
    Cvar_Set("sv_paused", "1");
    return 1;
}

// Adds the elapsed milliseconds to sv.timeResidual and spends them in whole game frames, so the
// game steps by frameMsec whatever the caller's rate. A pause returns before any time is added and
// so leaves no backlog.
void SV_Frame(int msec, float fraction) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed.\n");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    if (!Cvar_VariableIntegerValue("sv_running"))
        return;

    PX_CheckForLanguageUpdates();

    if (SV_CheckPaused())
        return;

    if (msec > 1000) {
        Com_DPrintf("SV_Frame: Truncating msec of %i to 1000\n", msec);
        msec = 1000;
    }

    // Above 1000 frames a second the frame length would be 0 ms and never end.
    if (sv_fps->integer < 1)
        Cvar_Set("sv_fps", "10");
    else if (sv_fps->integer > 1000)
        Cvar_Set("sv_fps", "1000");
    // The default of 20 gives 50 ms. The division drops the remainder, so 30 gives 33.
    int frameMsec = 1000 / sv_fps->integer;

    sv.timeResidual += msec;
    // Fractions add up to whole milliseconds: 0.75 kept plus 0.5 new makes 1.25, which leaves 0.25
    // and, with cl_newClock set, adds one millisecond to the residual.
    float sum = sv.timeFraction + fraction;
    if (sum >= 1.0f) {
        sv.timeFraction = sum - 1.0f;
        cvar_t *newClock = Cvar_FindVar("cl_newClock");
        if (newClock && newClock->integer)
            sv.timeResidual++;
    } else {
        sv.timeFraction = sum;
    }

    // Too little time for a game frame also means no time-out check and no client message in this
    // call.
    if (sv.timeResidual < frameMsec)
        return;

    if (sv.time > LEVEL_TIME_LIMIT) {
        SV_Shutdown("Restarting server due to time wrapping");
        Com_Printf("You win.  if you can play this long and not die, you deserve to win.\n");
        return;
    }

    // The level is in SS_GAME by now, so a changed text also goes to the client as a command; the
    // flag is cleared either way.
    if (cvar_modifiedFlags & CVAR_SERVER_INFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVER_INFO));
        cvar_modifiedFlags &= ~CVAR_SERVER_INFO;
    }
    if (cvar_modifiedFlags & CVAR_SYSTEM_INFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString(CVAR_SYSTEM_INFO));
        cvar_modifiedFlags &= ~CVAR_SYSTEM_INFO;
    }

    bool speeds = sv_comSpeeds->integer != 0;
    int startTime = speeds ? Sys_Milliseconds() : 0;

    // With 120 ms waiting and 50 ms frames, two frames run and 20 ms stay for the next call.
    while (sv.timeResidual >= frameMsec) {
        sv.timeResidual -= frameMsec;
        sv.time += frameMsec;
        SV_SetSkeletalTime(sv.time);
        ge->RunFrame(sv.time);
    }

    if (speeds)
        time_game = Sys_Milliseconds() - startTime;

    SG_TestSave();
    // Time-outs are judged by the clock just advanced, and the messages go last so they follow the
    // frames and any drop.
    SV_CheckTimeouts();
    SV_SendClientMessages();
}
