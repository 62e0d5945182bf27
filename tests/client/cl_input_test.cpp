// User commands and the client packet: button presses and held time, the
// movement and view rules of one command, the client game's one-shot code,
// and the packets as the server would read them (duplicates, the 32-command
// cap, reliable commands that wait for room).
// Fixture: the started engine of tests/client/support with a client
// connected to a server that is not there; packets are read back from the
// server's loopback queue through a server-side channel.
#include <cmath>
#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net_chan.h"
#include "tests/client/support/cl_fixture.h"

namespace {

const netadr_t loopback = {NA_LOOPBACK, 0};

// One packet's content as the server reads it.
struct Packet {
    std::vector<std::pair<int, std::string>> reliable;
    bool move = false;
    int newest = 0, count = 0;
    std::vector<usercmd_s> cmds;
};

Packet Decode(const std::vector<byte> &body) {
    std::vector<byte> copy = body;
    msg_t msg;
    MSG_Init(&msg, copy.data(), static_cast<int>(copy.size()));
    msg.cursize = static_cast<int>(copy.size());
    Packet p;
    while (true) {
        int op = MSG_ReadByte(&msg);
        if (op == clc_clientCommand) {
            int n = MSG_ReadLong(&msg);
            p.reliable.push_back({n, MSG_ReadString(&msg)});
        } else if (op == clc_move) {
            p.move = true;
            for (int i = 0; i < 4; i++)
                MSG_ReadLong(&msg);  // server command, server id, client time, delta message
            p.newest = MSG_ReadLong(&msg);
            p.count = MSG_ReadByte(&msg);
            usercmd_s from = {};
            for (int i = 0; i < p.count; i++) {
                usercmd_s to;
                MSG_ReadDeltaUsercmd(&msg, &from, &to);
                p.cmds.push_back(to);
                from = to;
            }
        } else {
            break;  // the data ends
        }
    }
    return p;
}

class ClInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClStopLevel();
        CL_MapLoading();
        ClMessage m;
        MSG_WriteLong(&m.msg, -1);
        MSG_WriteData(&m.msg, "connectResponse", 16);
        MSG_BeginReading(&m.msg);
        CL_PacketEvent(loopback, &m.msg);
        ClDrainServerQueue();
        cls.state = CONN_ACTIVE;
        frame_msec = 20;
        com_frameTime = 10000;
    }
    void TearDown() override {
        Cmd_ExecuteString("-forward");
        Cmd_ExecuteString("-speed");
        Cmd_ExecuteString("-walk");
        Cvar_Set("cl_packetdup", "1");
        Cvar_Set("in_joystick", "0");
        cls.state = CONN_CONNECTED;
        ClStopLevel();
    }
    static void Run(const std::string &line) { Cmd_ExecuteString(line.c_str()); }
};

TEST_F(ClInputTest, HeldTimeIsAFractionOfTheFrame) {
    // Held from 10 ms into a 20 ms frame: half of it.
    Run("+forward 65 9990");
    EXPECT_FLOAT_EQ(CL_KeyState(&in_forward), 0.5f);
    // Held through the next whole frame: all of it.
    com_frameTime += 20;
    EXPECT_FLOAT_EQ(CL_KeyState(&in_forward), 1.0f);
    // Released 5 ms into the next: a quarter.
    Run("-forward 65 10025");
    com_frameTime += 20;
    EXPECT_FLOAT_EQ(CL_KeyState(&in_forward), 0.25f);

    // Two keys hold one button; a release of a key that never pressed it
    // changes nothing; a third key is refused.
    Run("+attack 141 10040");
    Run("+attack 142 10041");
    PrintCapture capture;
    Run("+attack 143 10042");
    EXPECT_EQ(capture.Text(), "Three keys down for a button!\n");
    Run("-attack 65 10043");
    Run("-attack 141 10044");
    EXPECT_TRUE(in_buttons[0].active);
    Run("-attack 142 10045");
    EXPECT_FALSE(in_buttons[0].active);
}

TEST_F(ClInputTest, RunWalkAndTheirButtonBit) {
    struct Case {
        const char *name;
        int run;
        bool speed, walk;
        int forward;
        bool walking;
    };
    const Case cases[] = {
        {"running", 1, false, false, 127, false},
        {"speed walks while cl_run is set", 1, true, false, 64, true},
        {"+walk does not override the rule", 1, false, true, 127, false},
        {"speed runs while cl_run is clear", 0, true, false, 127, false},
        {"walking by default with cl_run clear", 0, false, false, 64, true},
    };
    Run("+forward");  // typed: held with no key and no time, so a whole frame
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cvar_Set("cl_run", c.run ? "1" : "0");
        Run(c.speed ? "+speed" : "-speed");
        Run(c.walk ? "+walk" : "-walk");
        com_frameTime += 20;
        usercmd_s cmd = CL_CreateCmd();
        EXPECT_EQ(cmd.forwardmove, c.forward);
        EXPECT_EQ((cmd.buttons & 0x10) != 0, c.walking);
    }
    Cvar_Set("cl_run", "1");
}

TEST_F(ClInputTest, ThePitchMovesAtMost90DegreesACommand) {
    cl.cgameSensitivity = 1;
    cl.viewAngles[PITCH] = 0;
    // 120 degrees of mouse: sensitivity 5 times m_pitch 0.022 a count.
    cl.mouseDy[cl.mouseIndex] = static_cast<int>(120 / (5 * 0.022f));
    CL_CreateCmd();
    EXPECT_FLOAT_EQ(cl.viewAngles[PITCH], 90);
    cl.mouseDy[cl.mouseIndex] = -static_cast<int>(200 / (5 * 0.022f));
    CL_CreateCmd();
    EXPECT_FLOAT_EQ(cl.viewAngles[PITCH], 0);

    // Angles far beyond one turn still convert into 16-bit units.
    cl.viewAngles[YAW] = 3.0e9f;
    cl.viewAngles[ROLL] = -725;
    usercmd_s cmd = CL_CreateCmd();
    EXPECT_GE(cmd.angles[YAW], 0);
    EXPECT_LE(cmd.angles[YAW], 65535);
    EXPECT_EQ(cmd.angles[ROLL], (-5 * 65536 / 360) & 65535);
    cl.viewAngles[YAW] = cl.viewAngles[ROLL] = 0;
}

TEST_F(ClInputTest, UseGivenForceGoesIntoOneCommand) {
    Run("useGivenForce 11");
    EXPECT_EQ(CL_CreateCmd().oneShotCmd, 8);
    EXPECT_EQ(CL_CreateCmd().oneShotCmd, 0);
    Run("useGivenForce 1");
    Run("useGivenForce 16");
    EXPECT_EQ(CL_CreateCmd().oneShotCmd, 0);
}

TEST_F(ClInputTest, DirectJoystickAxesAreClampedLikeEveryOtherMove) {
    Cvar_Set("in_joystick", "2");
    CL_JoystickEvent(1, 300, 0);
    CL_JoystickEvent(0, -300, 0);
    usercmd_s cmd = CL_CreateCmd();
    EXPECT_EQ(cmd.forwardmove, 127);
    EXPECT_EQ(cmd.rightmove, -128);
    CL_JoystickEvent(1, 0, 0);
    CL_JoystickEvent(0, 0, 0);
    EXPECT_EQ(ClCatchDrop([] { CL_JoystickEvent(6, 1, 0); }), "CL_JoystickEvent: bad axis 6");
}

TEST_F(ClInputTest, EachCommandTravelsInPacketdupPlusOnePackets) {
    ASSERT_EQ(cl_packetdup->integer, 1);
    std::vector<Packet> packets;
    for (int i = 0; i < 4; i++) {
        com_frameTime += 50;
        cl.serverTime = 100 + i;
        CL_SendCmd();
        for (auto &body : ClSentMessages())
            packets.push_back(Decode(body));
    }
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].count, 1);
    for (int i = 1; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(packets[i].count, 2);
        EXPECT_EQ(packets[i].cmds[0].serverTime, 100 + i - 1) << "the last packet's command again";
        EXPECT_EQ(packets[i].cmds[1].serverTime, 100 + i);
        EXPECT_EQ(packets[i].newest, i + 1);
    }

    Cvar_Set("cl_packetdup", "9");
    CL_WritePacket();
    EXPECT_STREQ(Cvar_VariableString("cl_packetdup"), "5");
    Cvar_Set("cl_packetdup", "-2");
    CL_WritePacket();
    EXPECT_STREQ(Cvar_VariableString("cl_packetdup"), "0");
    ClDrainServerQueue();
}

TEST_F(ClInputTest, NoMoreThan32CommandsGoInAPacket) {
    for (int i = 1; i <= 40; i++) {
        cl.cmdNumber = i;
        cl.cmds[i & CMD_MASK] = {};
        cl.cmds[i & CMD_MASK].serverTime = 1000 + i;
    }
    memset(cl.outPacketCmdNumber, 0, sizeof(cl.outPacketCmdNumber));
    PrintCapture capture;
    CL_WritePacket();
    EXPECT_EQ(capture.Text(), "MAX_PACKET_USERCMDS\n");
    std::vector<std::vector<byte>> sent = ClSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    Packet p = Decode(sent[0]);
    ASSERT_EQ(p.count, 32);
    EXPECT_EQ(p.newest, 40);
    EXPECT_EQ(p.cmds.front().serverTime, 1009);
    EXPECT_EQ(p.cmds.back().serverTime, 1040);
}

TEST_F(ClInputTest, AReliableCommandThatDoesNotFitWaitsForTheNextPacket) {
    // Twenty commands of 1000 characters: seventeen fit a 17,408-byte message.
    for (int i = 0; i < 20; i++)
        CL_AddReliableCommand((std::string(1, 'a' + i) + std::string(999, '0' + i % 10)).c_str());
    CL_WritePacket();
    std::vector<std::vector<byte>> sent = ClSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    Packet first = Decode(sent[0]);
    ASSERT_GE(first.reliable.size(), 10u);
    ASSERT_LT(first.reliable.size(), 20u);
    for (size_t i = 0; i < first.reliable.size(); i++)
        EXPECT_EQ(first.reliable[i].first, static_cast<int>(i + 1));

    // The server acknowledges what it got; the rest comes next, whole.
    clc.reliableAcknowledge = static_cast<int>(first.reliable.size());
    CL_WritePacket();
    sent = ClSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    Packet second = Decode(sent[0]);
    ASSERT_EQ(first.reliable.size() + second.reliable.size(), 20u);
    for (const auto &command : second.reliable) {
        int i = command.first - 1;
        EXPECT_EQ(command.second, std::string(1, 'a' + i) + std::string(999, '0' + i % 10));
    }
    clc.reliableAcknowledge = clc.reliableSequence;
}

TEST_F(ClInputTest, AFrameOfNoElapsedTimeCountsAsOneMillisecond) {
    com_frameTime = 20000;
    CL_SendCmd();
    CL_SendCmd();  // the same frame time again
    EXPECT_EQ(frame_msec, 1u);
    com_frameTime -= 5000;  // a clock that went back: capped, not huge
    CL_SendCmd();
    EXPECT_EQ(frame_msec, 200u);
    ClDrainServerQueue();
}

}  // namespace
