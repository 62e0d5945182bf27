// The client's spine: the records cls, cl and clc, the console variables and
// commands, the frame driver CL_Frame, the out-of-band handshake with the
// in-process server, packet reception, time-outs, disconnection, the map-load
// preparation and the staged start of renderer, sound, menu UI and client game.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/persistence.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"

// The three records live for different spans: cls lasts from CL_Init to CL_Shutdown, clc for one
// connection until CL_Disconnect zeroes it, and cl until the next CL_ClearState.
clStatic_t cls;
clActive_t cl;
clConnection_t clc;
// Filled by CL_InitRef and zeroed when the renderer goes away, so a null re.Shutdown means there
// is no renderer to end.
rendererExports_t re;
int cl_connectedToCheatServer;

cvar_s *cl_noprint, *cl_timeout, *cl_timeNudge, *cl_shownet, *cl_showTimeDelta, *cl_newClock, *cl_activeAction;
cvar_s *cl_avidemo, *cl_pano, *cl_panoNumShots, *cl_skippingCinematic, *cl_endcredits;
cvar_s *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_packetdup, *cl_run, *cl_sensitivity;
cvar_s *cl_mouseAccel, *cl_freelook, *cl_showMouseRate, *cl_inGameVideo, *cl_framerate;
cvar_s *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter, *cl_consoleKeys;

static int frameCount;
static float avgFrametime;
// Set while CL_Shutdown is at work. cl_running stays 1 for most of that time, so this flag alone
// turns away a nested call.
static int recursiveShutdown;

// The variable is looked up by name because this can be asked before it exists; a missing one
// counts as not running.
static bool CL_Running() {
    cvar_s *running = Cvar_FindVar("cl_running");
    return running && running->integer;
}

// --- Reliable commands ---------------------------------------------------------------

void CL_AddReliableCommand(const char *cmd) {
    // The difference is the number of commands the server has not yet acknowledged. At
    // MAX_RELIABLE_COMMANDS the next slot still holds the oldest of them, and writing there would
    // lose a command that may have to be sent again.
    if (clc.reliableSequence - clc.reliableAcknowledge >= MAX_RELIABLE_COMMANDS)
        Com_Error(ERR_DROP, "Client command overflow");
    clc.reliableSequence++;
    // The mask works as a modulo only while MAX_RELIABLE_COMMANDS is a power of two. The sequence
    // is raised first, so after a reset the first command has number 1 and takes slot 1.
    int slot = clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1);
    // The slot's old text is freed before the new one is copied, so cmd must not point into this
    // ring.
    Z_Free(clc.reliableCommands[slot]);
    clc.reliableCommands[slot] = CopyString(cmd);
}

// Must run before clc is zeroed, or the strings' pointers are lost and their memory with them.
// Each slot is nulled so that the next CL_AddReliableCommand does not free it again.
void CL_FreeReliableCommands() {
    for (char *&command : clc.reliableCommands) {
        Z_Free(command);
        command = nullptr;
    }
}

// --- Console commands -------------------------------------------------------------------

static void CL_ForwardToServer_f() {
    if (cls.state != CONN_ACTIVE) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    // The word "cmd" itself is dropped: "cmd kill" queues "kill", and "cmd" alone queues nothing.
    if (Cmd_Argc() > 1)
        CL_AddReliableCommand(Cmd_Args());
}

static void CL_Configstrings_f() {
    if (cls.state != CONN_ACTIVE) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        // Offset 0 marks an index without a string, so real strings must start at 1 or later in
        // stringData; CL_ConfigString relies on the same rule.
        int offset = cl.gameState.stringOffsets[i];
        if (offset)
            Com_Printf("%4i: %s\n", i, cl.gameState.stringData + offset);
    }
}

static void CL_Clientinfo_f() {
    Com_Printf("--------- Client Information ---------\n");
    Com_Printf("state: %i\n", cls.state);
    Com_Printf("Server: %s\n", cls.serverName);
    Com_Printf("User info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_USER_INFO));
    Com_Printf("--------------------------------------\n");
}

static void CL_Snd_Restart_f() {
    // cls.soundStarted and cls.soundRegistered keep their values here, so CL_StartSound does not
    // start the sound system a second time on the next frame.
    S_Shutdown();
    S_Init();
    s_soundMuted = 0;
    S_RestartMusic();
    S_ReloadAllUsedSounds();
    AS_ParseSets();
}

void CL_Disconnect_f() {
    SCR_StopCinematic(0);
    // The connection is not torn down here but by raising ERR_DISCONNECT, which leaves the running
    // command. When disconnected or in a cinematic, stopping the cinematic is all that happens.
    if (cls.state != CONN_DISCONNECTED && cls.state != CONN_CINEMATIC)
        Com_Error(ERR_DISCONNECT, "Disconnected from server");
}

// CL_Init registers from this table and CL_Shutdown removes by it, so a command added here is
// handled at both ends.
static const struct {
    const char *name;
    xcommand_t function;
} clientCommands[] = {
    {"cmd", CL_ForwardToServer_f},
    {"configstrings", CL_Configstrings_f},
    {"clientinfo", CL_Clientinfo_f},
    {"snd_restart", CL_Snd_Restart_f},
    {"vid_restart", CL_Vid_Restart_f},
    {"disconnect", CL_Disconnect_f},
    {"cinematic", CL_PlayCinematic_f},
    {"ingamecinematic", CL_PlayInGameCinematic_f},
    {"uimenu", CL_GenericMenu_f},
    {"datapad", CL_DataPad_f},
    {"endscreendissolve", CL_EndScreenDissolve_f},
};

// --- Start-up and shutdown ----------------------------------------------------------------

void CL_ClearState() {
    // The client game ends first, while cl still holds the data of the level it was running.
    CL_ShutdownCGame();
    S_StopAllSounds();
    memset(&cl, 0, sizeof(cl));
}

void CL_Init() {
    Com_Printf("----- Client Initialization -----\n");
    VT2SP_Register("con_text", 8);
    VT2SP_Register("keynames", 8);
    Con_Init();
    CL_ClearState();
    cls.realTime = 0;
    cls.realTimeFraction = 0;
    cls.state = CONN_DISCONNECTED;
    CL_InitInput();

    // CL_Frame and its helpers read most of these pointers without a null check, so they must be
    // set before cl_running becomes 1. Some variables have a console name unlike the pointer's,
    // such as "pano" for cl_pano.
    cl_noprint = Cvar_Get("cl_noprint", "0", 0);
    cl_timeout = Cvar_Get("cl_timeout", "125", 0);
    cl_timeNudge = Cvar_Get("cl_timeNudge", "0", 0);
    cl_shownet = Cvar_Get("cl_shownet", "0", 0);
    cl_showTimeDelta = Cvar_Get("cl_showTimeDelta", "0", 0);
    cl_newClock = Cvar_Get("cl_newClock", "1", 0);
    cl_activeAction = Cvar_Get("activeAction", "", 0);
    cl_avidemo = Cvar_Get("cl_avidemo", "0", 0);
    cl_pano = Cvar_Get("pano", "0", 0);
    cl_panoNumShots = Cvar_Get("panoNumShots", "10", CVAR_ARCHIVE);
    cl_skippingCinematic = Cvar_Get("skippingCinematic", "0", CVAR_ROM);
    cl_endcredits = Cvar_Get("cg_endcredits", "0", 0);
    cl_yawspeed = Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE);
    cl_pitchspeed = Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE);
    cl_anglespeedkey = Cvar_Get("cl_anglespeedkey", "1.5", CVAR_ARCHIVE);
    cl_packetdup = Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE);
    cl_run = Cvar_Get("cl_run", "1", CVAR_ARCHIVE);
    cl_sensitivity = Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
    cl_mouseAccel = Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE);
    cl_freelook = Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE);
    cl_showMouseRate = Cvar_Get("cl_showmouserate", "0", 0);
    cl_inGameVideo = Cvar_Get("cl_inGameVideo", "1", CVAR_ARCHIVE);
    cl_framerate = Cvar_Get("cl_framerate", "0", 0);
    Cvar_Get("cg_autoswitch", "1", CVAR_ARCHIVE);
    m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE);
    m_yaw = Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE);
    m_forward = Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE);
    m_side = Cvar_Get("m_side", "0.25", CVAR_ARCHIVE);
    m_filter = Cvar_Get("m_filter", "0", CVAR_ARCHIVE);
    cl_consoleKeys = Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
    // Variables flagged CVAR_USER_INFO are gathered by Cvar_InfoString into the string that goes
    // out with "connect" and, after a change, with "userinfo". No pointer is kept, as they are
    // read only that way here.
    Cvar_Get("name", "Dorn", CVAR_USER_INFO | CVAR_ARCHIVE);
    Cvar_Get("snaps", "20", CVAR_USER_INFO);
    Cvar_Get("sex", "male", CVAR_USER_INFO | CVAR_ARCHIVE);
    Cvar_Get("handicap", "100", CVAR_USER_INFO | CVAR_SAVE_GAME);

    for (const auto &command : clientCommands)
        Cmd_AddCommand(command.name, command.function);
    Cmd_SetCommandCompletionFunc("cinematic", CL_CompleteCinematic);

    CL_InitRef();
    CL_StartHunkUsers();
    SCR_Init();
    Cbuf_Execute();
    // Raised only now, with variables, commands and the renderer table in place: CL_Frame,
    // CL_Disconnect and CL_MapLoading return at once until then.
    Cvar_Set("cl_running", "1");
    Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown() {
    if (!CL_Running())
        return;
    Com_Printf("----- CL_Shutdown -----\n");
    if (recursiveShutdown) {
        Com_Printf("WARNING: Recursive shutdown\n");
        return;
    }
    recursiveShutdown = 1;
    CL_ShutdownUI();
    CL_Disconnect();
    S_Shutdown();
    if (re.Shutdown)
        re.Shutdown(1, 0);
    // With the table zeroed, later tests of re.Shutdown fail instead of calling into a renderer
    // that has ended.
    memset(&re, 0, sizeof(re));
    for (const auto &command : clientCommands)
        Cmd_RemoveCommand(command.name);
    // Lowered only after CL_Disconnect, which would return without doing anything if it found
    // cl_running at 0.
    Cvar_Set("cl_running", "0");
    recursiveShutdown = 0;
    memset(&cls, 0, sizeof(cls));
    Com_Printf("-----------------------\n");
}

void CL_FlushMemory() {
    S_DisableSounds();
    CL_ShutdownCGame();
    CL_ShutdownUI();
    if (re.Shutdown)
        re.Shutdown(0, 0);
    // Clearing these flags makes the next CL_StartHunkUsers register sounds and start the renderer
    // again. soundStarted stays set, so S_Init is not repeated, and re keeps its functions, which
    // CL_InitRenderer needs.
    cls.soundRegistered = 0;
    cls.rendererStarted = 0;
}

static void CL_InitRenderer() {
    // Comes first because it fills cls.glconfig, from which the width of the console's input field
    // is taken below: at 640 pixels, 640 / 8 - 2 gives 78 characters.
    re.BeginRegistration(&cls.glconfig);
    cls.charSetShader = re.RegisterShaderNoMip("gfx/2d/charsgrid_med");
    cls.whiteShader = re.RegisterShader("white");
    cls.consoleShader = re.RegisterShader("console");
    g_console_field_width = cls.glconfig.vidWidth / 8 - 2;
    g_consoleField.widthInChars = g_console_field_width;
}

void CL_StartSound() {
    // Two flags, because starting the sound system and registering sounds are repeated at
    // different times: CL_FlushMemory and CL_Vid_Restart_f clear only soundRegistered.
    if (!cls.soundStarted) {
        cls.soundStarted = 1;
        S_Init();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = 1;
        S_BeginRegistration();
    }
}

void CL_StartHunkUsers() {
    if (!CL_Running())
        return;
    // CL_Frame calls this on each frame, so a stage whose flag was cleared comes back by itself.
    // Each flag is set before its stage runs, which keeps a nested call from starting it twice.
    // The renderer goes first because the menu UI and the client game register and draw through
    // it.
    if (!cls.rendererStarted) {
        cls.rendererStarted = 1;
        CL_InitRenderer();
    }
    CL_StartSound();
    if (!cls.uiStarted) {
        cls.uiStarted = 1;
        CL_InitUI();
    }
    // The client game waits for a state beyond CONN_CONNECTED, and a cinematic holds it back; the
    // test is simply repeated on the next frame.
    if (!cls.cgameStarted && cls.state > CONN_CONNECTED && cls.state != CONN_CINEMATIC &&
        !CL_IsRunningInGameCinematic()) {
        cls.cgameStarted = 1;
        CL_InitCGame();
    }
}

// --- Connection ------------------------------------------------------------------------

void CL_Disconnect() {
    if (!CL_Running())
        return;
    if (cls.uiStarted)
        UI_SetActiveMenu(nullptr, nullptr);
    SCR_StopCinematic(0);
    S_ClearSoundBuffer();
    if (cls.state >= CONN_CONNECTED) {
        // The ring may be full: that is how "Client command overflow" got here,
        // and raising it again inside the recovery would end the process.
        if (clc.reliableSequence - clc.reliableAcknowledge < MAX_RELIABLE_COMMANDS)
            CL_AddReliableCommand("disconnect");
        // Written three times because nothing can be sent again afterwards: the lines below wipe
        // the connection. For the same reason this must come before CL_ClearState and the memset
        // of clc.
        CL_WritePacket();
        CL_WritePacket();
        CL_WritePacket();
    }
    CL_ClearState();
    // Both string rings are released before the memset, which would otherwise drop the only
    // pointers to them.
    CL_FreeReliableCommands();
    CL_FreeServerCommands();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_DISCONNECTED;
    Cvar_Set("timescale", "1");
    Cvar_Set("skippingCinematic", "0");
}

void CL_ForwardCommandToServer() {
    const char *word = Cmd_Argv(0);
    // A word with '-' is the release of a button command and is dropped without a message, while
    // an unknown '+' word is reported. Neither is ever sent to the server.
    if (word[0] == '-')
        return;
    if (cls.state != CONN_ACTIVE || word[0] == '+') {
        Com_Printf("Unknown command \"%s\"\n", word);
        return;
    }
    char text[MAX_STRING_CHARS];
    // Joins the command again from its words, so "give all" is queued as "give all"; text beyond
    // MAX_STRING_CHARS - 1 characters is cut off.
    if (Cmd_Argc() > 1)
        snprintf(text, sizeof(text), "%s %s", word, Cmd_Args());
    else
        Y_strncpyz(text, word, sizeof(text));
    CL_AddReliableCommand(text);
}

void CL_MapLoading() {
    if (!CL_Running())
        return;
    Con_Close();
    Key_SetCatcher(0);
    // Y_stricmp gives 0 for equal names, so this branch is taken without a connection or with one
    // to another server. The other branch keeps the existing local connection and its channel and
    // only drops the old game state.
    if (cls.state < CONN_CONNECTED || Y_stricmp(cls.serverName, "localhost")) {
        Cvar_Set("nextmap", "");
        CL_Disconnect();
        Y_strncpyz(cls.serverName, "localhost", sizeof(cls.serverName));
        // Starting at CONN_CHALLENGING skips the "getchallenge" step, so the connect request
        // carries the challenge 0 left by CL_Disconnect.
        cls.state = CONN_CHALLENGING;
        Key_SetCatcher(0);
        SCR_UpdateScreen();
        // Set after CL_Disconnect, which zeroes clc. As realTime is not below 0, the 3000 ms wait
        // in CL_CheckForResend is already over and the request goes out in this call.
        clc.connectTime = -3000;
        NET_StringToAdr(cls.serverName, &clc.serverAddress);
        CL_CheckForResend();
    } else {
        cls.state = CONN_CONNECTED;
        cls.updateInfoText[0] = 0;
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        clc.lastPacketSentTime = -9999;
        SCR_UpdateScreen();
    }
    // Comes after SCR_UpdateScreen in both branches, because the loading screen can be drawn only
    // while the renderer and the menu UI are still up.
    CL_FlushMemory();
}

void CL_CheckForResend() {
    if (cls.state == CONN_CINEMATIC || CL_IsRunningInGameCinematic())
        return;
    if (cls.state != CONN_CONNECTING && cls.state != CONN_CHALLENGING)
        return;
    // A request is repeated at most every 3000 ms: one sent at 12000 goes out again at 15000 if
    // the state has not moved on by then.
    if (cls.realTime - clc.connectTime < 3000)
        return;
    clc.connectTime = cls.realTime;
    clc.connectPacketCount++;
    if (cls.state == CONN_CONNECTING) {
        UI_UpdateConnectionString(va("(%i)", clc.connectPacketCount));
        NET_OutOfBandPrint(NS_CLIENT, clc.serverAddress, "getchallenge");
        return;
    }
    int port = Cvar_VariableIntegerValue("net_qport");
    UI_UpdateConnectionString(va("(%i)", clc.connectPacketCount));
    char info[MAX_INFO_STRING];
    // Copied because the three keys below are added in place and belong to this request only, not
    // to the player's settings.
    Y_strncpyz(info, Cvar_InfoString(CVAR_USER_INFO), sizeof(info));
    Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "qport", va("%i", port));
    Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));
    NET_OutOfBandPrint(NS_CLIENT, clc.serverAddress, "connect \"%s\"", info);
    // The request has just carried the current settings, so the mark is cleared; otherwise
    // CL_CheckUserinfo would queue the same string again.
    cvar_modifiedFlags &= ~CVAR_USER_INFO;
}

void CL_DisconnectPacket(netadr_t from) {
    if (cls.state != CONN_ACTIVE || !NET_CompareAdr(from, clc.netchan.remoteAddress))
        return;
    if (cls.realTime - clc.lastPacketTime < 3000)
        return;
    Com_Printf("Server disconnected for unknown reason\n");
    CL_Disconnect();
}

static void CL_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReading(msg);
    // Steps over the four bytes of the -1 marker that CL_PacketEvent has already tested.
    MSG_ReadLong(msg);
    char *text = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(text);
    const char *word = Cmd_Argv(0);
    Com_DPrintf("CL packet %s: %s\n", NET_AdrToString(from), word);

    if (!strcmp(word, "challengeResponse")) {
        if (cls.state != CONN_CONNECTING) {
            Com_Printf("Unwanted challenge response received.  Ignored.\n");
            return;
        }
        clc.connectPacketCount = 0;
        clc.challenge = atoi(Cmd_Argv(1));
        clc.serverAddress = from;
        // Far enough in the past that the next CL_CheckForResend sends "connect" with the new
        // challenge without waiting.
        clc.connectTime = -99999;
        cls.state = CONN_CHALLENGING;
        return;
    }
    if (!strcmp(word, "connectResponse")) {
        if (cls.state > CONN_CHALLENGING) {
            Com_Printf("Dup connect received.  Ignored.\n");
            return;
        }
        if (cls.state < CONN_CHALLENGING) {
            Com_Printf("connectResponse packet while not connecting.  Ignored.\n");
            return;
        }
        if (!NET_CompareBaseAdr(from, clc.serverAddress)) {
            Com_Printf("connectResponse from a different address.  Ignored.\n");
            char sender[64];
            // The first address is copied out before NET_AdrToString is called again, so the
            // message stays right even if both calls share one buffer.
            Y_strncpyz(sender, NET_AdrToString(from), sizeof(sender));
            Com_Printf("%s should have been %s\n", sender, NET_AdrToString(clc.serverAddress));
            return;
        }
        // The channel is set up before the state changes, since from CONN_CONNECTED on
        // CL_PacketEvent compares senders with netchan.remoteAddress.
        Netchan_Setup(NS_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_qport"));
        cls.state = CONN_CONNECTED;
        clc.lastPacketSentTime = -9999;
        return;
    }
    if (!strcmp(word, "disconnect")) {
        CL_DisconnectPacket(from);
        return;
    }
    if (!strcmp(word, "echo")) {
        NET_OutOfBandPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
        return;
    }
    if (!strcmp(word, "print")) {
        // The text to show follows the command line in the packet, so it is read from the message
        // and not taken from the command's words.
        const char *s = MSG_ReadString(msg);
        UI_UpdateConnectionMessageString(s);
        Com_Printf("%s", s);
        return;
    }
    Com_DPrintf("Unknown connectionless packet command.\n");
}

void CL_PacketEvent(netadr_t from, msg_t *msg) {
    clc.lastPacketTime = cls.realTime;
    int marker = 0;
    if (msg->cursize >= 4)
        memcpy(&marker, msg->data, sizeof(marker));  // -1 has every bit set in either byte order
    if (msg->cursize >= 4 && marker == -1) {
        CL_ConnectionlessPacket(from, msg);
        return;
    }
    if (cls.state < CONN_CONNECTED)
        return;
    if (msg->cursize < 8) {
        Com_Printf("%s: Runt packet\n", NET_AdrToString(from));
        return;
    }
    if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) {
        Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToString(from));
        return;
    }
    // False means the packet holds nothing to parse now, for instance when it is out of order or
    // only a fragment of a longer message.
    if (!Netchan_Process(&clc.netchan, msg))
        return;
    clc.lastPacketTime = cls.realTime;
    CL_ParseServerMessage(msg);
}

int CL_ConnectionState() { return cls.state; }
int CL_IsFullscreen() { return cls.glconfig.isFullscreen; }
int CL_RealTime() { return cls.realTime; }

const char *CL_ConfigString(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS || !cl.gameState.stringOffsets[index])
        return nullptr;
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

int CL_CheckPaused() {
    cvar_s *paused = Cvar_FindVar("cl_paused");
    // A change not yet handled counts as paused too: right after cl_paused goes from 1 to 0,
    // integer is 0 but modified is set, and the answer is still true.
    return paused && (paused->integer || paused->modified);
}

static void CL_CheckTimeout() {
    if (CL_CheckPaused() && Cvar_VariableIntegerValue("sv_paused")) {
        cl.timeoutCount = 0;
        return;
    }
    if (cls.state > CONN_CHALLENGING && cls.state != CONN_CINEMATIC && !CL_IsRunningInGameCinematic() &&
        static_cast<float>(cls.realTime - clc.lastPacketTime) > cl_timeout->value * 1000) {
        // Takes six late frames in a row, so one long stall does not end the game; a frame in time
        // sets the count back to 0. With the default cl_timeout of 125, late means more than
        // 125000 ms without a packet.
        if (++cl.timeoutCount > 5) {
            Com_Printf("\nServer connection timed out.\n");
            CL_Disconnect();
        }
        return;
    }
    cl.timeoutCount = 0;
}

void CL_CheckUserinfo() {
    // While paused the mark stays set, so the change is not lost but sent on the first frame after
    // the pause.
    if (cls.state > CONN_CONNECTING && !CL_CheckPaused() && (cvar_modifiedFlags & CVAR_USER_INFO)) {
        cvar_modifiedFlags &= ~CVAR_USER_INFO;
        CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USER_INFO)));
    }
}

// --- The renderer bridge ------------------------------------------------------------------

// Level 0 prints as it is, 1 only for developers (in red), 2 in yellow.
void CL_RefPrintf(int level, const char *fmt, ...) {
    char text[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text is passed as an argument to "%s", so a percent sign in it is not taken as
    // a format again. Levels other than 0, 1 and 2 print nothing.
    if (level == 0)
        Com_Printf("%s", text);
    else if (level == 1)
        Com_DPrintf("^1%s", text);
    else if (level == 2)
        Com_Printf("^3%s", text);
}

const char *String_GetStringValue(const char *reference) { return VT2SP_GetStringTextString(reference); }

rendererExports_t *(*cl_getRefAPI)(int apiVersion, const rendererImports_t *imports) = GetRefAPI;

// The import table speaks plain ints where the engine has enumerations.
static void *CL_RefMalloc(int size, int tag, int zeroFill, int alignment) {
    return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
}
static int CL_RefMemSize(int tag) { return Z_MemSize(static_cast<memtag_t>(tag)); }
static void CL_RefMorphTag(void *ptr, int tag) { Z_MorphMallocTag(ptr, static_cast<memtag_t>(tag)); }
static void CL_RefCvarSet(const char *name, const char *value) { Cvar_Set(name, value); }
static int CL_RefOpenWrite(const char *name, int safe) { return FS_FOpenFileWrite(name, safe); }
static int CL_RefOpenByMode(const char *name, int *f, int mode) {
    return FS_FOpenFileByMode(name, f, static_cast<fsMode_t>(mode));
}
// This and the next one are functions so that the renderer reads the variable's value at the time
// of its call, not the one it had when the table was filled.
static CMiniHeap *GetK2VertSpaceServer() { return K2VertSpaceServer; }
static int get_com_frameTime() { return com_frameTime; }

void CL_InitRef() {
    Com_Printf("----- Initializing Renderer ----\n");
    rendererImports_t ri;
    // A member not assigned below is null and not stack garbage.
    memset(&ri, 0, sizeof(ri));
    ri.Printf = CL_RefPrintf;
    ri.Error = Com_Error;
    ri.Milliseconds = Sys_Milliseconds;
    ri.Hunk_ClearToMark = Hunk_ClearToMark;
    ri.Malloc = CL_RefMalloc;
    ri.Free = Z_Free;
    ri.Z_MemSize = CL_RefMemSize;
    ri.Z_MorphMallocTag = CL_RefMorphTag;
    ri.Cmd_ExecuteString = Cmd_ExecuteString;
    ri.Cmd_Argc = Cmd_Argc;
    ri.Cmd_Argv = Cmd_Argv;
    ri.Cmd_ArgsBuffer = Cmd_ArgsBuffer;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri.Cvar_Set = CL_RefCvarSet;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_SetValue = Cvar_SetValue;
    ri.Cvar_CheckRange = Cvar_CheckRange;
    ri.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    ri.Cvar_VariableString = Cvar_VariableString;
    ri.Cvar_VariableValue = Cvar_VariableValue;
    ri.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    ri.LowPhysicalMemory = Sys_LowPhysicalMemory;
    ri.SE_GetString = String_GetStringValue;
    ri.FS_FreeFile = FS_FreeFile;
    ri.FS_FreeFileList = FS_FreeFileList;
    ri.FS_Read = FS_Read;
    ri.FS_ReadFile = FS_ReadFile;
    ri.FS_FCloseFile = FS_FCloseFile;
    ri.FS_FOpenFileRead = FS_FOpenFileRead;
    ri.FS_FOpenFileWrite = CL_RefOpenWrite;
    ri.FS_FOpenFileByMode = CL_RefOpenByMode;
    ri.FS_FileExists = S_FileExists;
    ri.FS_FileIsInPAK = FS_FileIsInPAK;
    ri.FS_ListFiles = FS_ListFiles;
    ri.FS_Write = FS_Write;
    ri.FS_WriteFile = FS_WriteFile;
    ri.CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri.CM_CullWorldBox = CM_CullWorldBox;
    ri.CM_ClusterPVS = CM_ClusterPVS;
    ri.CM_PointContents = CM_PointContents;
    ri.S_RestartMusic = S_RestartMusic;
    ri.SND_RegisterAudio_LevelLoadEnd = SND_RegisterAudio_LevelLoadEnd;
    ri.CIN_RunCinematic = CIN_RunCinematic;
    ri.CIN_PlayCinematic = CIN_PlayCinematic;
    ri.CIN_UploadCinematic = CIN_UploadCinematic;
    ri.IN_Init = IN_Init;
    ri.IN_Shutdown = IN_Shutdown;
    ri.IN_Restart = IN_Restart;
    ri.GetK2VertSpaceServer = GetK2VertSpaceServer;
    ri.PD_Store = PD_Store;
    ri.PD_Load = PD_Load;
    ri.SV_Trace = SV_Trace;
    ri.SG_Append = SG_Append;
    ri.SV_PointContents = SV_PointContents;
    ri.CM_DeleteCachedMap = CM_DeleteCachedMap;
    ri.CL_IsRunningInGameCinematic = CL_IsRunningInGameCinematic;
    ri.get_gpvCachedMapDiskImage = get_gpvCachedMapDiskImage;
    ri.get_gsCachedMapDiskImage = get_gsCachedMapDiskImage;
    ri.get_gbUsingCachedMapDataRightNow = get_gbUsingCachedMapDataRightNow;
    ri.get_gbAlreadyDoingLoad = get_gbAlreadyDoingLoad;
    ri.get_com_frameTime = get_com_frameTime;

    // ri lives only until this function returns, so the renderer's entry must copy the table and
    // not keep its address.
    const rendererExports_t *exports = cl_getRefAPI(REF_API_VERSION, &ri);
    if (!exports)
        Com_Error(ERR_FATAL, "Couldn't initialize refresh");
    re = *exports;
    Com_Printf("-------------------------------\n");
    Cvar_Set("cl_paused", "0");
}

// The client game and the menu UI end while `re` still holds the renderer
// they were drawing with; only then is the table cleared and fetched again.
void CL_Vid_Restart_f() {
    S_StopAllSounds();
    S_BeginRegistration();
    if (re.Shutdown)
        re.Shutdown(1, 1);
    CL_ShutdownUI();
    CL_ShutdownCGame();
    memset(&re, 0, sizeof(re));
    CL_InitRef();
    // Nothing is started here: with the flags down, CL_StartHunkUsers brings the stages back on
    // the next frame, the client game only if the connection state still calls for it.
    cls.rendererStarted = 0;
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.soundRegistered = 0;
    Cvar_Set("cl_paused", "0");
}

// --- The frame -------------------------------------------------------------------------

static void CL_TakePanorama() {
    int noprint = cl_noprint->integer;
    // Kept aside because the loop overwrites the variable with the number of the shot. With pano 3
    // and 10 shots the pictures are named 3pano01 to 3pano10.
    int pano = cl_pano->integer;
    Con_Close();
    cl_noprint->integer = 1;
    for (int i = 1; i <= cl_panoNumShots->integer; i++) {
        Cvar_SetValue("pano", static_cast<float>(i));
        SCR_UpdateScreen();
        // Executed at once, because a command left in the buffer would run only after later views
        // had been drawn.
        Cbuf_ExecuteText(EXEC_NOW, va("screenshot %dpano%02d\n", pano, i));
    }
    // Back to 0, or CL_Frame would take the whole series again on the next frame.
    Cvar_SetValue("pano", 0);
    cl_noprint->integer = noprint;
}

void CL_Frame(int msec, float fraction) {
    if (!CL_Running())
        return;
    CL_StartHunkUsers();
    // With no connection, menu, local server or waiting cinematic there would be nothing to show,
    // so the main menu is opened.
    if (cls.state == CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCHER_UI) &&
        !Cvar_VariableIntegerValue("sv_running") && !CL_CheckPendingCinematic())
        UI_SetActiveMenu("mainMenu", nullptr);

    if (cl_avidemo->integer) {
        if (cls.state == CONN_ACTIVE)
            Cbuf_ExecuteText(EXEC_NOW, cl_avidemo->integer > 0 ? "screenshot silent\n" : "screenshot_tga silent\n");
        // Game time advances by a fixed step per picture, however long the picture takes: 25 gives
        // 40 ms, and 30 gives 33 by integer division. A negative value gives the same step but
        // writes TGA files.
        msec = cl_avidemo->integer > 0 ? 1000 / cl_avidemo->integer : -1000 / cl_avidemo->integer;
    }
    cls.realFrameMsec = cls.frameMsec = msec;

    if (cl_framerate->integer) {
        avgFrametime += msec;
        if (frameCount % 32 == 0) {
            Com_Printf("Frame rate=%f\n\n", 1000.0f / (avgFrametime / 32));
            avgFrametime = 0;
        }
        frameCount++;
    }

    cls.frameFraction = fraction;
    cls.realTime += msec;
    cls.realTimeFraction += fraction;
    // Carries the parts of a millisecond that msec leaves out: fractions of 0.4 on three frames
    // add up to 1.2, which gives one extra millisecond and leaves 0.2. With cl_newClock at 0 the
    // extra one is dropped. One subtraction is enough only while fraction stays below 1.
    if (cls.realTimeFraction >= 1.0f) {
        if (cl_newClock && cl_newClock->integer)
            cls.realTime++;
        cls.realTimeFraction -= 1.0f;
    }
    if (Cvar_VariableIntegerValue("timegraph"))
        SCR_DebugGraph(cls.realFrameMsec * 0.25f, 0);

    // These steps come after realTime has advanced, since they measure against it, and a
    // "userinfo" command queued here is in the ring before CL_SendCmd runs.
    CL_CheckUserinfo();
    CL_CheckTimeout();
    CL_SendCmd();
    CL_CheckForResend();
    CL_SetCGameTime();

    if (cl_pano->integer && cls.state == CONN_ACTIVE)
        CL_TakePanorama();

    if (cl_skippingCinematic->integer && !cl_endcredits->integer && !Cvar_VariableIntegerValue("developer")) {
        // During a skip the screen is drawn only once, when the variable has just changed, to show
        // the message; clearing modified keeps later frames from drawing until the skip ends.
        if (cl_skippingCinematic->modified) {
            S_StopSounds();
            cl_skippingCinematic->modified = 0;
            Com_Printf("^3%s", PX_GetString("CON_TEXT_SKIPPING"));
            SCR_UpdateScreen();
        }
    } else {
        SCR_UpdateScreen();
    }
    S_Update();
    SCR_RunCinematic();
    Con_RunConsole();
    cls.frameNumber++;
}
