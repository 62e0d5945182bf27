// The event queue: order, overflow and its warning, console lines, loopback
// packets for the running and the stopped side, the speeds report and an
// unknown type. Fixture: a test clock and the client placeholder's observer,
// which records what the pump hands to the client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_placeholder.h"
#include "client/client.h"
#include "common/cmd.h"
#include "common/com_event.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/zone.h"
#include "server/server.h"
#include "tests/common/support/command_support.h"

namespace {

std::vector<std::string> calls;
void RecordEvent(const char *call, const char *argument) {
    if (std::string(call).find("Event") != std::string::npos)
        calls.push_back(std::string(call) + ": " + argument);
}

int now;
int TestClock() { return now; }

class ComEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sys_SetMillisecondsSource(TestClock);
        now = 5000;
        Cvar_Get("sv_running", "0", CVAR_ROM);
        cl_placeholderObserver = RecordEvent;
        calls.clear();
    }
    void TearDown() override {
        Com_EventLoop();  // nothing may stay queued for the next test
        Cvar_Set("sv_running", "0");
        cl_placeholderObserver = nullptr;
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
    EXPECT_TRUE(calls.empty());

    Sys_QueEvent(102, SE_MOUSE, 3, -4, 0, nullptr);
    Sys_QueEvent(103, SE_JOYSTICK_AXIS, 2, 50, 0, nullptr);
    now = 7000;
    EXPECT_EQ(Com_EventLoop(), 7000);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "CL_KeyEvent: 65 1 100",
                         "CL_CharEvent: 97",
                         "CL_MouseEvent: 3 -4 102",
                         "CL_JoystickEvent: 2 50 103",
                     }));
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
        PushChar(i, Block("x"));
    EXPECT_EQ(capture.Text(), "WARNING: Com_PushEvent overflow\n");
    EXPECT_EQ(Z_MemSize(TAG_EVENT) - before, 64 * perBlock);

    Com_EventLoop();
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_EQ(calls.front(), "CL_CharEvent: 1");
    EXPECT_EQ(calls.back(), "CL_CharEvent: 64");
    EXPECT_EQ(Z_MemSize(TAG_EVENT), before);  // the pump freed every block
}

TEST_F(ComEventTest, OneWarningPerSpellOfOverflow) {
    PrintCapture capture;
    for (int i = 0; i < 130; i++)
        PushChar(i, nullptr);
    EXPECT_EQ(capture.Text(), "WARNING: Com_PushEvent overflow\n");
    Com_EventLoop();
    EXPECT_EQ(calls.front(), "CL_CharEvent: 66");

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

void PrintEvent(const char *call, const char *argument) {
    if (std::string(call).find("Event") != std::string::npos)
        fprintf(stderr, "%s: %s\n", call, argument);
}

// In a child process: starting the channel creates its variables, which the
// channel's own tests expect to create.
TEST_F(ComEventTest, LoopbackPacketsForAStoppedServerAreDiscarded) {
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            cl_placeholderObserver = PrintEvent;
            Cvar_Get("developer", "1", 0);  // the server notes each connectionless packet
            Netchan_Init(0);
            netadr_t to = {};
            to.type = NA_LOOPBACK;
            NET_OutOfBandPrint(NS_CLIENT, to, "disconnect first");  // into the server's queue
            NET_SendLoopPacket(NS_SERVER, 5, "toCli", to);  // into the client's queue
            Com_EventLoop();
            // Taken, not kept for later.
            fprintf(stderr, "server runs\n");
            Cvar_Set("sv_running", "1");
            Com_EventLoop();
            NET_OutOfBandPrint(NS_CLIENT, to, "disconnect again");
            Com_EventLoop();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "CL_PacketEvent: toCli\nserver runs\nSV packet loopback : disconnect\n$");
}

TEST_F(ComEventTest, PacketEventsGoToTheRunningSide) {
    int length;
    void *block = PacketBlock("", &length);
    ASSERT_EQ(length, 8);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);  // an empty packet
    Sys_QueEvent(0, SE_PACKET, 0, 0, 4, Block("abc"));  // shorter than the address
    block = PacketBlock(std::string(MAX_MSGLEN + 1, 'p'), &length);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);
    int before = Z_MemSize(TAG_EVENT);
    PrintCapture capture;
    Com_EventLoop();
    EXPECT_EQ(calls, std::vector<std::string>{"CL_PacketEvent: "});
    EXPECT_EQ(capture.Text(), "Com_EventLoop: oversize packet\nCom_EventLoop: oversize packet\n");
    EXPECT_LT(Z_MemSize(TAG_EVENT), before);  // dropped packets are freed too

    // The server notes each connectionless packet while "developer" is set.
    Cvar_Set("sv_running", "1");
    cvar_t *developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    calls.clear();
    block = PacketBlock("\xff\xff\xff\xff" "disconnect payload", &length);
    Sys_QueEvent(0, SE_PACKET, 0, 0, length, block);
    capture.Clear();
    Com_EventLoop();
    Cvar_Set("developer", "0");
    EXPECT_TRUE(calls.empty()) << "not the client's";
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
