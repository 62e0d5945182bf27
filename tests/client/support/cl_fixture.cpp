// The client tests' world: the engine started once on the scratch install
// tree with its stepping clock, and the helpers that run frames, commands and
// drops as the frame loop does.
#include "tests/client/support/cl_fixture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net_chan.h"
#include "platform/amigaos/sys_public.h"
#include "server/server.h"
#include "tests/support/test_renderer.h"

namespace {

std::string root;
pid_t rootOwner;  // a death test's child must not remove the parent's tree

void RemoveRoot() {
    if (getpid() == rootOwner)
        RemoveTempDir(root);
}

// A fuzz run reads it millions of times: it starts again at 0 before it would
// overflow, which counts one error of a burst and then no more.
int clock_;
int Advance(int msec) {
    clock_ = clock_ > INT_MAX - msec ? 0 : clock_ + msec;
    return clock_;
}
int Clock() { return Advance(1); }

}  // namespace

void ClQuietClock() { Advance(1000); }
void ClRestoreClock() { Sys_SetMillisecondsSource(Clock); }

namespace {

const char *const conText = "VERSION 1\nID 1\nREFERENCE CON_TEXT\nCOUNT 2\nINDEX 0\n{\nREFERENCE SKIPPING\n"
                            "TEXT_LANGUAGE1 \"Skipping cinematic...\"\n}\nINDEX 1\n{\nREFERENCE DUMP_USAGE\n"
                            "TEXT_LANGUAGE1 \"usage: condump <filename>\"\n}\n";
const char *const keyNames = "VERSION 1\nID 3\nREFERENCE KEYNAMES\nCOUNT 1\nINDEX 0\n{\nREFERENCE KEYNAME_TAB\n"
                             "TEXT_LANGUAGE1 \"Tabulator\"\n}\n";
// The real renderer refuses to start without a shader file.
const char *const consoleShaders = "white\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n";

}  // namespace

void ClStartEngine() {
    root = MakeTempDir("cl");
    rootOwner = getpid();
    atexit(RemoveRoot);
    std::string base = root + "/install/base";
    WriteHostFile(base + "/default.cfg", "// defaults\n");
    WriteHostFile(base + "/strip/CON_TEXT.sp", conText);
    WriteHostFile(base + "/strip/KEYNAMES.sp", keyNames);
    WriteHostFile(base + "/shaders/console.shader", consoleShaders);
    // The menu UI's list with a full-screen main menu, which the client opens
    // while it is disconnected.
    WriteHostFile(base + "/ui/menus.txt", "loadmenu { ui/main.menu }\n");
    WriteHostFile(base + "/ui/main.menu", "menudef { name mainMenu fullScreen 1 visible 1 rect 0 0 640 480 }\n"
                                          "menudef { name error_popmenu visible 1 rect 200 200 240 80 }\n");
    std::string out =
        RunCommand("mkdir -p '" + base + "/maps' '" + root +
                   "/install/Zarvik' && python3 '" ZARVIK_SOURCE_DIR "/tools/mapbuild/mapbuild.py' '" ZARVIK_SOURCE_DIR
                   "/tools/mapbuild/tworooms.py' '" +
                   base + "/maps/tworooms.bsp' 2>&1 && ln -s '" ZARVIK_BINARY_DIR "/Zarvik/vtspgameppc.so' '" + root +
                   "/install/Zarvik/vtspgameppc.so'");
    ASSERT_EQ(out, "") << "the scratch tree could not be made";

    // The client's first frame starts the sound system and the renderer:
    // no device of either is needed. The renderer is the recording one, so
    // that the client's tests do not hang on the renderer's own progress;
    // the tests of the renderer bridge start the real one.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    cl_getRefAPI = TestGetRefAPI;
    Sys_SetMillisecondsSource(Clock);
    static std::string line = "+set fs_basepath " + root + "/install +set fs_homepath " + root +
                              "/home +set fs_cdpath \"\" +set com_maxfps 20";
    static std::vector<char> text(line.begin(), line.end() + 0);
    text.push_back(0);
    Com_Init(text.data());
}

namespace {

class ClientEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The engine's audio thread may hold its lock at a fork: a death test
        // runs in a fresh copy of the program instead.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ClStartEngine();
    }
};

const ::testing::Environment *const clientEnvironment = ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

}  // namespace

void ClFrame() { Com_Frame(); }

void ClFrames(int count) {
    for (int i = 0; i < count; i++)
        Com_Frame();
}

bool ClFramesUntil(connectionState_t state, int limit) {
    for (int i = 0; i < limit && cls.state != state; i++)
        Com_Frame();
    return cls.state == state;
}

void ClCommand(const std::string &text) {
    Cbuf_AddText((text + "\n").c_str());
    Com_Frame();
}

void ClStopLevel() {
    if (cls.state >= CONN_CONNECTED) {
        ClQuietClock();  // the disconnect is an error too
        Cbuf_AddText("disconnect\n");
        Com_Frame();
    }
    if (Cvar_VariableIntegerValue("sv_running"))
        SV_Shutdown("Server was killed.\n");
    CL_Disconnect();
    ClDrainServerQueue();
    // The idle client's main menu asks the server to stop at its next frame:
    // a level that a test starts next is not to be the one stopped.
    Cvar_Set("sv_killserver", "0");
}

static std::vector<std::vector<byte>> ClServerQueue() {
    std::vector<std::vector<byte>> packets;
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, buffer, sizeof(buffer));
    while (NET_GetLoopPacket(NS_SERVER, &from, &msg)) {
        packets.emplace_back(msg.data, msg.data + msg.cursize);
        MSG_Init(&msg, buffer, sizeof(buffer));
    }
    return packets;
}

void ClDrainServerQueue() { ClServerQueue(); }

std::vector<std::vector<byte>> ClSentMessages() {
    static netchan_t serverSide;
    static int qport = -1;
    if (qport != clc.netchan.qport) {
        qport = clc.netchan.qport;
        Netchan_Setup(NS_SERVER, &serverSide, clc.netchan.remoteAddress, qport);
    }
    std::vector<std::vector<byte>> messages;
    for (std::vector<byte> &packet : ClServerQueue()) {
        if (packet.size() >= 4 && packet[0] == 0xff && packet[1] == 0xff && packet[2] == 0xff && packet[3] == 0xff)
            continue;
        msg_t msg;
        MSG_Init(&msg, packet.data(), static_cast<int>(packet.size()));
        msg.cursize = static_cast<int>(packet.size());
        // Each test sees its packets in order: the channel takes any sequence
        // newer than its last.
        serverSide.incomingSequence = 0;
        if (Netchan_Process(&serverSide, &msg))
            messages.emplace_back(msg.data + msg.readcount, msg.data + msg.cursize);
    }
    return messages;
}

std::vector<std::string> ClSentTexts() {
    std::vector<std::string> texts;
    for (std::vector<byte> &packet : ClServerQueue())
        if (packet.size() >= 4 && packet[0] == 0xff && packet[1] == 0xff && packet[2] == 0xff && packet[3] == 0xff)
            texts.emplace_back(packet.begin() + 4, packet.end());
    return texts;
}

ClMessage::ClMessage() { MSG_Init(&msg, data, sizeof(data)); }

msg_t *ClMessage::Done() {
    MSG_BeginReading(&msg);
    return &msg;
}
