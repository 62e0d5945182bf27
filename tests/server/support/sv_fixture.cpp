// The server tests' world: the scratch install tree with the demo map and the
// test game module, the fixture that starts and stops the common services
// around each test, and the scripted loopback client with its message parser.
#include "tests/server/support/sv_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/net_chan.h"
#include "platform/amigaos/sys_public.h"

namespace {

// Builds a throwaway install tree on disk, starts the engine's common services once for the whole
// test program, and plays both ends of the loopback network in one process. Client methods queue
// packets, and the sending ones hand them to the server before they return, so a test can check
// server state on the next line. Replies wait in the client's queue until a Receive method drains
// it. The server, the variables and the loopback queues are global, so ServerTest resets them
// around each test. The tree must exist before the services start, because their paths are built
// from its root.
std::string root;
pid_t rootOwner;  // a death test's child must not remove the parent's tree

void RemoveRoot() {
    if (getpid() == rootOwner)
        RemoveTempDir(root);
}

// Both directions use this one address; the NS_CLIENT or NS_SERVER argument picks the end of the
// loopback.
const netadr_t loopback = {NA_LOOPBACK, 0};

// Hands every packet queued for the server to its packet entry.
void DeliverToServer() {
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, buffer, sizeof(buffer));
    while (NET_GetLoopPacket(NS_SERVER, &from, &msg)) {
        SV_PacketEvent(from, &msg);
        // The message is set up anew for each packet, so no read position or size carries over
        // from the last one.
        MSG_Init(&msg, buffer, sizeof(buffer));
    }
}

// The common services the server runs on, as the engine has them after
// start-up, and the server itself.
class ServerEnvironment : public ::testing::Environment {
public:
    // Order matters: the variable system comes first because the steps after it use variables, and
    // the three fs_ paths must be set before FS_InitFilesystem reads them. The server comes last,
    // on top of everything else.
    void SetUp() override {
        Cvar_Init();
        Cbuf_Init();
        Cmd_Init();
        Netchan_Init(27960);
        Cvar_Get("cl_paused", "0", CVAR_ROM);
        Cvar_Get("timescale", "1", 0);
        Cvar_Get("version", "Zarvik: v1.0.1.1 test", CVAR_ROM);
        // This call also fills in root. Were it made after the next lines, the home path would
        // come out as "/home" instead of lying inside the scratch tree.
        std::string install = SvInstallDir();
        Cvar_Set("fs_basepath", install.c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();
        SV_Init();
    }
};

// Registered during static initialisation, so it is in place before the tests run. The test
// framework takes ownership of the object and deletes it.
const ::testing::Environment *const serverEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

// The first call builds the tree and later calls only return its path, so every helper can call
// this without caring about order.
std::string SvInstallDir() {
    if (root.empty()) {
        root = MakeTempDir("sv");
        rootOwner = getpid();
        // Registered after root was constructed, so at exit the handler runs before root is
        // destroyed and can still read the path.
        atexit(RemoveRoot);
        std::string base = root + "/install/base";
        std::string maps = base + "/maps";
        // The map is built once as tworooms and then copied under the other names. Tests can thus
        // change maps by name while the geometry stays the same. The steps are chained with &&, so
        // a failing step stops the rest.
        std::string out = RunCommand(
            "mkdir -p '" + maps + "' '" + root + "/install/Zarvik' && echo '// defaults' > '" + base +
            "/default.cfg' && python3 '" ZARVIK_SOURCE_DIR "/tools/mapbuild/mapbuild.py' '" ZARVIK_SOURCE_DIR
            "/tools/mapbuild/tworooms.py' '" +
            maps + "/tworooms.bsp' 2>&1 && cp '" + maps + "/tworooms.bsp' '" + maps + "/box1.bsp' && cp '" + maps +
            "/tworooms.bsp' '" + maps + "/_x.bsp' && cp '" + maps + "/tworooms.bsp' '" + maps + "/_brig.bsp' && cp '" +
            maps + "/tworooms.bsp' '" + maps + "/next.bsp' && cp '" + maps + "/tworooms.bsp' '" + maps +
            "/LorVane2.bsp' && ln -s '" ZARVIK_BINARY_DIR "/Zarvik/vtspgameppc.so' '" + root +
            "/install/Zarvik/vtspgameppc.so'");
        // A good run prints nothing, so any output counts as failure. The check is not fatal: the
        // path is still returned and later tests run against whatever was made.
        EXPECT_EQ(out, "") << "the scratch tree could not be made";
    }
    return root + "/install";
}

std::string SvHomeGameDir() {
    // Called only for its side effect: root is empty until the tree has been made.
    SvInstallDir();
    return root + "/home/base";
}

// Only the base path changes; the file system is not started again here. ServerTest::SetUp calls
// this with "" so that a variant chosen by one test does not reach the next.
void SvUseModule(const std::string &variant) {
    std::string base = variant.empty() ? SvInstallDir() : std::string(ZARVIK_BINARY_DIR "/testgame/") + variant;
    Cvar_Set2("fs_basepath", base.c_str(), 1);
}

// An empty result means only that nothing was dropped. A command that refuses its arguments by
// printing, such as "map nothere", also returns "".
std::string SvCommand(const std::string &text) {
    try {
        Cmd_ExecuteString(text.c_str());
    } catch (const comThrownError_t &error) {
        // Copied before the error is handled, so that nothing the handling does to the global text
        // can change what is returned.
        std::string message = com_errorMessage;
        Com_CatchError(error.code);
        return message;
    }
    return "";
}

// --- The scripted client ------------------------------------------------------------------

ScriptedClient::ScriptedClient() {
    // The channel has no initialiser of its own, so it is zeroed before the setup fills it in. The
    // qport variable comes from the network start-up, so a client can be made only once the
    // environment has run.
    memset(&chan, 0, sizeof(chan));
    Netchan_Setup(NS_CLIENT, &chan, loopback, Cvar_VariableIntegerValue("net_qport"));
}

void ScriptedClient::SendConnectionless(const std::string &text) {
    // The text goes through "%s" so that a percent sign in it is sent as it stands.
    NET_OutOfBandPrint(NS_CLIENT, loopback, "%s", text.c_str());
    DeliverToServer();
}

void ScriptedClient::Connect(int protocol) {
    char userinfo[256];
    // The qport sent here is the channel's own, so the server can match later channel packets to
    // this connection. The quotes added below keep the whole userinfo one argument.
    snprintf(userinfo, sizeof(userinfo), "\\name\\Tester\\protocol\\%i\\qport\\%i", protocol, chan.qport);
    SendConnectionless(std::string("connect \"") + userinfo + "\"");
}

std::vector<std::vector<byte>> ScriptedClient::ReceiveRaw() {
    std::vector<std::vector<byte>> packets;
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, buffer, sizeof(buffer));
    while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) {
        // The bytes are copied out because the next packet overwrites the same buffer.
        packets.emplace_back(buffer, buffer + msg.cursize);
        MSG_Init(&msg, buffer, sizeof(buffer));
    }
    return packets;
}

// Four 0xff bytes stand where a channel packet has its sequence number. A packet shorter than four
// bytes does not count as connectionless.
static bool IsConnectionless(const std::vector<byte> &p) {
    return p.size() >= 4 && p[0] == 0xff && p[1] == 0xff && p[2] == 0xff && p[3] == 0xff;
}

// This empties the whole queue: channel messages found on the way are dropped without reaching the
// channel. ReceiveMessages drops connectionless texts in the same way, so a test that needs both
// kinds must use ReceiveRaw.
std::vector<std::string> ScriptedClient::ReceiveTexts() {
    std::vector<std::string> texts;
    for (const std::vector<byte> &p : ReceiveRaw())
        if (IsConnectionless(p))
            texts.emplace_back(p.begin() + 4, p.end());
    return texts;
}

std::vector<std::vector<byte>> ScriptedClient::ReceiveMessages() {
    std::vector<std::vector<byte>> messages;
    for (std::vector<byte> &p : ReceiveRaw()) {
        if (IsConnectionless(p))
            continue;
        msg_t msg;
        MSG_Init(&msg, p.data(), static_cast<int>(p.size()));
        // MSG_Init leaves the message empty, so its size must be set before anything can be read
        // from it.
        msg.cursize = static_cast<int>(p.size());
        MSG_BeginReading(&msg);
        // The channel refuses packets it cannot use now, such as old or repeated ones, and those
        // are left out of the result.
        if (!Netchan_Process(&chan, &msg))
            continue;
        lastMessage = chan.incomingSequence;
        // The channel has read its header by now, so readcount is the offset of the first
        // operation byte.
        messages.emplace_back(p.begin() + msg.readcount, p.end());
    }
    return messages;
}

void ScriptedClient::SendRaw(const std::vector<byte> &message) {
    Netchan_Transmit(&chan, static_cast<int>(message.size()), message.data());
    DeliverToServer();
}

static std::vector<byte> Bytes(const msg_t &msg) { return std::vector<byte>(msg.data, msg.data + msg.cursize); }

// The fields are written in the order the server reads them. The acknowledge number is whatever
// the test put in reliableAcknowledge; no method here changes it.
void ScriptedClient::SendMove(int serverId, int newest, const std::vector<usercmd_s> &cmds, int count,
                              int deltaMessage) {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteByte(&msg, clc_move);
    MSG_WriteLong(&msg, reliableAcknowledge);
    MSG_WriteLong(&msg, serverId);
    MSG_WriteLong(&msg, 0);
    MSG_WriteLong(&msg, deltaMessage);
    MSG_WriteLong(&msg, newest);
    // An explicit count is written even when it disagrees with the list, so a test can announce
    // five commands and send one.
    MSG_WriteByte(&msg, count < 0 ? static_cast<int>(cmds.size()) : count);
    usercmd_s from = {};
    for (const usercmd_s &cmd : cmds) {
        MSG_WriteDeltaUsercmd(&msg, &from, &cmd);
        // Each command is coded against the one before it and the first against all zeros, so the
        // server must decode them in the same order.
        from = cmd;
    }
    SendRaw(Bytes(msg));
}

// The sequence is the caller's, so a test can repeat a number or skip one.
void ScriptedClient::SendClientCommand(int sequence, const std::string &text) {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteByte(&msg, clc_clientCommand);
    MSG_WriteLong(&msg, sequence);
    MSG_WriteString(&msg, text.c_str());
    SendRaw(Bytes(msg));
}

// --- The test ---------------------------------------------------------------------------------

void ServerTest::SetUp() {
    Sys_SetMillisecondsSource(DropTestClock);  // drops never make a burst
    // From here on, settings an earlier test may have changed are put back; "devmap", for one,
    // leaves helpUsKex at 1. With sv_fps at 20 a server frame is 1000 / 20 = 50 milliseconds.
    SvUseModule("");
    Cvar_Set("sv_fps", "20");
    Cvar_Set("helpUsKex", "0");
    com_frameTime = 5000;
}

void ServerTest::TearDown() {
    // Shutdown goes first so that packets it queues for clients are drained too. Both directions
    // are then emptied, or the next test would receive this one's packets.
    SV_Shutdown("test over");
    ScriptedClient drain;
    drain.ReceiveRaw();
    DeliverToServer();
    Sys_SetMillisecondsSource(nullptr);
}

void ServerTest::StartMap(const std::string &map) {
    PrintCapture quiet;
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(SvCommand("map " + map), "");
    // Needed besides the check above, because a missing map is only printed and gives no drop
    // message.
    ASSERT_EQ(sv.state, SS_GAME);
}

void ServerTest::Frame(int msec) { SV_Frame(msec, 0); }

// Only the first client slot is checked, so this suits a test's first client. It uses command
// numbers 1 and 2; later moves should count on from there.
void ServerTest::EnterWorld(ScriptedClient &client) {
    client.Connect();
    ASSERT_EQ(client.ReceiveTexts(), std::vector<std::string>{"connectResponse"});
    // An old server id asks for the game state; the current one enters.
    client.SendMove(0, 1, {usercmd_s{}});
    ASSERT_EQ(svs.clients->state, CS_PRIMED);
    // Running the game state through the channel moves its incoming sequence on before the second
    // move is sent.
    client.ReceiveMessages();
    client.SendMove(sv.serverId, 2, {usercmd_s{}});
    ASSERT_EQ(svs.clients->state, CS_ACTIVE);
}

ParsedMessage SvParseMessage(const std::vector<byte> &message, const playerState_s *base) {
    ParsedMessage parsed;
    // A copy, because the message reader wants a writable buffer and the argument is const.
    std::vector<byte> data = message;
    msg_t msg;
    MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
    msg.cursize = static_cast<int>(data.size());
    MSG_BeginReading(&msg);
    static const playerState_s zero = {};
    while (true) {
        int op = MSG_ReadByte(&msg);
        if (op == -1)
            return parsed;
        if (op == svc_serverCommand) {
            int number = MSG_ReadLong(&msg);
            std::string text = MSG_ReadString(&msg);
            // Every stored command starts with its operation byte, which the
            // client's tokeniser takes for white space.
            EXPECT_EQ(text.substr(0, 1), "\x05");
            parsed.commands.emplace_back(number, text.substr(1));
        } else if (op == svc_gamestate) {
            parsed.gamestate = true;
            MSG_ReadLong(&msg);
            // The byte that ends this loop is the first one that is not a configstring operation,
            // and it is consumed here.
            while (MSG_ReadByte(&msg) == svc_configstring) {
                int index = MSG_ReadShort(&msg);
                parsed.configstrings.emplace_back(index, MSG_ReadString(&msg));
            }
        } else if (op == svc_snapshot) {
            parsed.snapshot = true;
            parsed.clientCommand = MSG_ReadLong(&msg);
            parsed.serverTime = MSG_ReadLong(&msg);
            parsed.messageNum = MSG_ReadLong(&msg);
            parsed.delta = MSG_ReadByte(&msg);
            parsed.userCommand = MSG_ReadLong(&msg);
            parsed.flags = MSG_ReadByte(&msg);
            int areabytes = MSG_ReadByte(&msg);
            parsed.areabits.resize(areabytes);
            MSG_ReadData(&msg, parsed.areabits.data(), areabytes);
            // The state is coded as differences, so base must be the state the server coded
            // against; another base gives wrong fields without any error.
            MSG_ReadDeltaPlayerstate(&msg, base ? base : &zero, &parsed.ps);
            while (true) {
                int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
                // ENTITYNUM_NONE ends the list. The size check stops the loop when a message runs
                // out before that marker.
                if (number == ENTITYNUM_NONE || msg.readcount > msg.cursize)
                    break;
                bool removed = MSG_ReadBits(&msg, 1) != 0;
                // A removed entity has no index in the message, so reading one would shift
                // everything after it. Entity 5 removed becomes {5, true, -1}.
                int index = removed ? -1 : MSG_ReadBits(&msg, 32);
                parsed.entities.push_back({number, removed, index});
            }
        } else {
            // The length of an unknown operation is not known, so reading cannot go on. What was
            // read before it stays in the result.
            parsed.bad = true;
            return parsed;
        }
    }
}
