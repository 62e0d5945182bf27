// The event queue: order, overflow and its warning, console lines, loopback
// packets for the running and the stopped side, the speeds report and an
// unknown type. Fixture: a test clock, and the client started as the engine
// has it, whose console and packets show what the pump hands over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/com_event.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/zone.h"
#include "server/server.h"
#include "tests/common/support/command_support.h"

namespace {

// The client keeps what each event brought: the key state the key, the
// console's input line (open for the tests) the characters, the accumulators
// the motion, and its packet clock the time the last packet came.
std::string ConsoleLine() { return g_consoleField.buffer; }

// Characters the console line takes as they are, one per event number.
int LineChar(int i) { return 160 + i % 64; }

int now;
int TestClock() { return now; }

class ComEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sys_SetMillisecondsSource(TestClock);
        now = 5000;
        Cvar_Get("sv_running", "0", CVAR_ROM);
        static bool keysReady = false;
        if (!keysReady)
            CL_InitKeyCommands();
        keysReady = true;
        Key_SetCatcher(KEYCATCHER_CONSOLE);
        Field_Clear(&g_consoleField);
        memset(&cl, 0, sizeof(cl));
        cls.realTime = 4321;
        clc.lastPacketTime = 0;
    }
    void TearDown() override {
        Com_EventLoop();  // nothing may stay queued for the next test
        Cvar_Set("sv_running", "0");
        Key_SetCatcher(0);
        Sys_SetMillisecondsSource(nullptr);
    }

    // A zone block holding text, as the platform attaches it.
    static void *Block(const std::string &text, memtag_t tag = TAG_EVENT) {
        char *block = static_cast<char *>(Z_Malloc(static_cast<int>(text.size()) + 1, tag));
        memcpy(block, text.c_str(), text.size() + 1);
        return block;
    }

    static void *PacketBlock(const std::string &payload, int *length) {
        netadr_t from = {};
        from.type = NA_LOOPBACK;
        *length = static_cast<int>(sizeof(from) + payload.size());
        byte *block = static_cast<byte *>(Z_Malloc(*length + 1, TAG_EVENT));
        memcpy(block, &from, sizeof(from));
        memcpy(block + sizeof(from), payload.data(), payload.size());
        return block;
    }
};

TEST_F(ComEventTest, EventsPushedByTheClockComeFirstInOrder) {
    Sys_QueEvent(100, SE_KEY, 65, 1, 0, nullptr);
    Sys_QueEvent(101, SE_CHAR, 97, 0, 0, nullptr);
    now = 6000;
    EXPECT_EQ(Com_Milliseconds(), 6000);
    EXPECT_FALSE(Key_IsDown(65));
    EXPECT_EQ(ConsoleLine(), "");

    Sys_QueEvent(102, SE_MOUSE, 3, -4, 0, nullptr);
    Sys_QueEvent(103, SE_JOYSTICK_AXIS, 2, 50, 0, nullptr);
    now = 7000;
    EXPECT_EQ(Com_EventLoop(), 7000);
    EXPECT_TRUE(Key_IsDown(65));
    EXPECT_EQ(ConsoleLine(), "a");
    EXPECT_EQ(cl.mouseDx[cl.mouseIndex], 3);
    EXPECT_EQ(cl.mouseDy[cl.mouseIndex], -4);
    EXPECT_EQ(cl.joystickAxes[2], 50);
    CL_KeyEvent(65, 0, 0);
}

void PushChar(int value, void *block) {
    sysEvent_t ev = {};
    ev.evType = SE_CHAR;
    ev.evValue = value;
    ev.evPtr = block;
    ev.evPtrLength = block ? 2 : 0;
    Com_PushEvent(&ev);
}

TEST_F(ComEventTest, SixtyFivePushesLoseTheFirstAndItsBlock) {
    int before = Z_MemSize(TAG_EVENT);
    void *probe = Block("x");
    int perBlock = Z_MemSize(TAG_EVENT) - before;
    Z_Free(probe);

    PrintCapture capture;
    for (int i = 0; i < 65; i++)
        PushChar(LineChar(i), Block("x"));
    EXPECT_EQ(capture.Text(), "WARNING: Com_PushEvent overflow\n");
    EXPECT_EQ(Z_MemSize(TAG_EVENT) - before, 64 * perBlock);

    Com_EventLoop();
    ASSERT_EQ(ConsoleLine().size(), 64u);
    EXPECT_EQ(Y_Byte(ConsoleLine().front()), LineChar(1));
    EXPECT_EQ(Y_Byte(ConsoleLine().back()), LineChar(64));
    EXPECT_EQ(Z_MemSize(TAG_EVENT), before);  // the pump freed every block
}

TEST_F(ComEventTest, OneWarningPerSpellOfOverflow) {
    PrintCapture capture;
    for (int i = 0; i < 130; i++)
        PushChar(LineChar(i), nullptr);
    EXPECT_EQ(capture.Text(), "WARNING: Com_PushEvent overflow\n");
    Com_EventLoop();
    ASSERT_EQ(ConsoleLine().size(), 64u);
    EXPECT_EQ(Y_Byte(ConsoleLine().front()), LineChar(66));

    // A push that finds room ends the spell: the next overflow warns again.
    capture.Clear();
    for (int i = 0; i < 65; i++)
        PushChar(i, nullptr);
    EXPECT_EQ(capture.Text(), "WARNING: Com_PushEvent overflow\n");
}

TEST_F(ComEventTest, ConsoleLinesRunAtTheNextBufferRun) {
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, 8, Block("echo hi"));
    Com_EventLoop();
    PrintCapture capture;
    Cbuf_Execute();
    EXPECT_EQ(capture.Text(), "hi\n");
}

// In a child process: starting the channel creates its variables, which the
// channel's own tests expect to create.
TEST_F(ComEventTest, LoopbackPacketsForAStoppedServerAreDiscarded) {
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Cvar_Get("developer", "1", 0);  // the server notes each connectionless packet
            Netchan_Init(0);
            netadr_t to = {};
            to.type = NA_LOOPBACK;
            NET_OutOfBandPrint(NS_CLIENT, to, "disconnect first");  // into the server's queue
            NET_SendLoopPacket(NS_SERVER, 5, "toCli", to);          // into the client's queue
            Com_EventLoop();
            fprintf(stderr, "client packet at %d\n", clc.lastPacketTime);
            // Taken, not kept for later.
            fprintf(stderr, "server runs\n");
            Cvar_Set("sv_running", "1");
            Com_EventLoop();
            NET_OutOfBandPrint(NS_CLIENT, to, "disconnect again");
            Com_EventLoop();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "client packet at 4321\nserver runs\nSV packet loopback : disconnect\n$");
}

TEST_F(ComEventTest, PacketEventsGoToTheRunningSide) {
    int length;
    void *block = PacketBlock("", &length);
    ASSERT_EQ(length, 8);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);    // an empty packet
    Sys_QueEvent(0, SE_PACKET, 0, 0, 4, Block("abc"));  // shorter than the address
    block = PacketBlock(std::string(MAX_MSGLEN + 1, 'p'), &length);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);
    int before = Z_MemSize(TAG_EVENT);
    PrintCapture capture;
    Com_EventLoop();
    EXPECT_EQ(clc.lastPacketTime, 4321) << "the empty packet reached the client";
    EXPECT_EQ(capture.Text(), "Com_EventLoop: oversize packet\nCom_EventLoop: oversize packet\n");
    EXPECT_LT(Z_MemSize(TAG_EVENT), before);  // dropped packets are freed too

    // The server notes each connectionless packet while "developer" is set.
    Cvar_Set("sv_running", "1");
    cvar_t *developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    clc.lastPacketTime = 0;
    block = PacketBlock("\xff\xff\xff\xff"
                        "disconnect payload",
                        &length);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);
    capture.Clear();
    Com_EventLoop();
    Cvar_Set("developer", "0");
    EXPECT_EQ(clc.lastPacketTime, 0) << "not the client's";
    EXPECT_EQ(capture.Text(), "SV packet loopback : disconnect\n");
    (void)developer;
}

TEST_F(ComEventTest, ServerPacketTimeIsPrintedAtSpeedsThree) {
    cvar_t *speeds = Cvar_Get("com_speeds", "0", 0);
    netadr_t from = {};
    byte data[14] = {0xff, 0xff, 0xff, 0xff, 'd', 'i', 's', 'c', 'o', 'n', 'n', 'e', 'c', 't'};
    msg_t message;
    MSG_Init(&message, data, sizeof(data));
    message.cursize = sizeof(data);
    // The server notes each connectionless packet while "developer" is set.
    Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    const std::string received = "SV packet invalid : disconnect\n";

    PrintCapture capture;
    Com_RunAndTimeServerPacket(&from, &message);
    Cvar_Set("com_speeds", "1");
    Com_RunAndTimeServerPacket(&from, &message);
    EXPECT_EQ(capture.Text(), received + received);
    Cvar_Set("com_speeds", "3");
    Com_RunAndTimeServerPacket(&from, &message);
    EXPECT_EQ(capture.Text(), received + received + received + "SV_PacketEvent time: 0\n");
    Cvar_Set("com_speeds", "0");
    Cvar_Set("developer", "0");
    (void)speeds;
}

TEST_F(ComEventTest, UnknownEventTypeIsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            Sys_QueEvent(0, static_cast<sysEventType_t>(7), 0, 0, 0, nullptr);
            Com_EventLoop();
        },
        ::testing::ExitedWithCode(3), "Com_EventLoop: bad event type 7");
}

}  // namespace
