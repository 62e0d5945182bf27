// User commands: the buttons held through bound "+" commands, mouse and
// joystick motion and the client game's overrides become one usercmd_s a
// frame, kept in the ring cl.cmds and sent in the client packet with every
// reliable command the server has not acknowledged.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/y_math.h"

// Turns input events into numbered user commands and decides when they go out. Key, mouse and
// joystick events merely change shared state: the buttons declared here and the mouse sums and
// axes in cl. CL_SendCmd then sets frame_msec, has CL_CreateCmd turn that state into the command
// stored under the next cl.cmdNumber, and calls CL_WritePacket if CL_ReadyToSendPacket agrees.
// Held times, tap flags and mouse sums are reset as they are read, so a frame should build one
// command. CL_InitInput must run first, because the frame code reads cvars it fetches.
kbutton_t in_buttons[32];
kbutton_t in_up, in_down, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright,
    in_strafe, in_speed;
int in_mlooking;
// In milliseconds; CL_KeyState and CL_MouseMove divide by it, so it must stay at 1 or more.
unsigned frame_msec = 1;
static int old_com_frameTime;
float cl_mYawOverride, cl_mPitchOverride;
int cl_overrideAngles;
vec3_t cl_overriddenAngles;

cvar_s *cl_nodelta, *cl_debugMove;

// --- Buttons ---------------------------------------------------------------------------

static void IN_KeyDown(kbutton_t *b) {
    const char *c = Cmd_Argv(1);
    int k = c[0] ? atoi(c) : -1;
    // A repeat from a key that already holds the button changes nothing, so downTime keeps the
    // first press. Zero marks a free slot, so real key numbers start at 1.
    if (k == b->keys[0] || k == b->keys[1])
        return;
    if (!b->keys[0]) {
        b->keys[0] = k;
    } else if (!b->keys[1]) {
        b->keys[1] = k;
    } else {
        Com_Printf("Three keys down for a button!\n");
        return;
    }
    if (b->active)
        return;
    b->downTime = atoi(Cmd_Argv(2));
    b->active = 1;
    b->wasPressed = 1;
}

static void IN_KeyUp(kbutton_t *b) {
    const char *c = Cmd_Argv(1);
    if (!c[0]) {
        b->keys[0] = b->keys[1] = 0;
        b->active = 0;
        return;
    }
    int k = atoi(c);
    if (b->keys[0] == k)
        b->keys[0] = 0;
    else if (b->keys[1] == k)
        b->keys[1] = 0;
    else
        return;
    if (b->keys[0] || b->keys[1])
        return;
    b->active = 0;
    // Time 0 means the moment of release is unknown, as with releases from Key_ClearStates, and
    // half a frame is credited. Otherwise a press at 1000 and a release at 1008 add 8.
    int uptime = atoi(Cmd_Argv(2));
    if (uptime)
        b->heldMsec += uptime - b->downTime;
    else
        b->heldMsec += frame_msec / 2;
}

// Fraction of the frame the button was held, from 0 to 1. With a 20 ms frame ending at 1000, a key
// pressed at 990 and still down gives 10/20 = 0.5; downTime then moves to 1000 for the next frame.
// Reading uses the time up, so ask once per command and button.
float CL_KeyState(kbutton_t *b) {
    int msec = b->heldMsec;
    b->heldMsec = 0;
    if (b->active) {
        // A press that came without a time counts as held for the whole frame: com_frameTime is
        // normally far above frame_msec, and the clamp makes it 1.
        if (!b->downTime)
            msec = com_frameTime;
        else
            msec += com_frameTime - b->downTime;
        b->downTime = com_frameTime;
    }
    float val = static_cast<float>(msec) / static_cast<float>(frame_msec);
    if (val < 0)
        val = 0;
    if (val > 1)
        val = 1;
    return val;
}

// Cancels the pitch offset of the snapshot, so that the two add up to level: a delta of 8192 units
// is 45 degrees and gives a view pitch of -45.
static void IN_CenterView() { cl.viewAngles[PITCH] = -(cl.snap.ps.delta_angles[PITCH] * 360.0f / 65536.0f); }

static void IN_MLookDown() { in_mlooking = 1; }

static void IN_MLookUp() {
    in_mlooking = 0;
    if (!cl_freelook->integer)
        IN_CenterView();
}

static void IN_UseGivenForce() {
    static const int codes[16] = {1, 0, 2, 3, 4, 5, 6, 7, 0, 0, 0, 8, 9, 10, 11, 12};
    // The argument picks an entry of codes, and the entries holding 0 (1, 8, 9 and 10) are
    // ignored: 11 gives code 8, while a missing argument reads as 0 and gives code 1.
    int n = atoi(Cmd_Argv(1));
    if (n < 0 || n > 15 || !codes[n])
        return;
    cl.forcePowerCmd = static_cast<byte>(codes[n]);
    cl.forcePowerPending = 1;
}

// The "+" and "-" commands of every button, in registration order.
#define BUTTON_PAIR(name, button)                \
    {"+" name, [] { IN_KeyDown(&(button)); }}, { \
        "-" name, [] { IN_KeyUp(&(button)); }    \
    }

static const struct {
    // Several names can drive one button: +attack and +button0 both work on in_buttons[0], so keys
    // bound to either share its two holder slots.
    const char *name;
    xcommand_t function;
} buttonCommands[] = {
    BUTTON_PAIR("moveup", in_up),
    BUTTON_PAIR("movedown", in_down),
    BUTTON_PAIR("left", in_left),
    BUTTON_PAIR("right", in_right),
    BUTTON_PAIR("forward", in_forward),
    BUTTON_PAIR("back", in_back),
    BUTTON_PAIR("lookup", in_lookup),
    BUTTON_PAIR("lookdown", in_lookdown),
    BUTTON_PAIR("strafe", in_strafe),
    BUTTON_PAIR("moveleft", in_moveleft),
    BUTTON_PAIR("moveright", in_moveright),
    BUTTON_PAIR("speed", in_speed),
    {"useGivenForce", IN_UseGivenForce},
    BUTTON_PAIR("attack", in_buttons[0]),
    BUTTON_PAIR("force_lightning", in_buttons[1]),
    BUTTON_PAIR("useforce", in_buttons[2]),
    BUTTON_PAIR("block", in_buttons[3]),
    BUTTON_PAIR("walk", in_buttons[4]),
    BUTTON_PAIR("use", in_buttons[5]),
    BUTTON_PAIR("force_grip", in_buttons[6]),
    BUTTON_PAIR("altattack", in_buttons[7]),
    BUTTON_PAIR("button0", in_buttons[0]),
    BUTTON_PAIR("button1", in_buttons[1]),
    BUTTON_PAIR("button2", in_buttons[2]),
    BUTTON_PAIR("button3", in_buttons[3]),
    BUTTON_PAIR("button4", in_buttons[4]),
    BUTTON_PAIR("button5", in_buttons[5]),
    BUTTON_PAIR("button6", in_buttons[6]),
    BUTTON_PAIR("button7", in_buttons[7]),
    BUTTON_PAIR("button8", in_buttons[8]),
    BUTTON_PAIR("button9", in_buttons[9]),
    BUTTON_PAIR("button10", in_buttons[10]),
    BUTTON_PAIR("button11", in_buttons[11]),
    BUTTON_PAIR("button12", in_buttons[12]),
    BUTTON_PAIR("button13", in_buttons[13]),
    BUTTON_PAIR("button14", in_buttons[14]),
    BUTTON_PAIR("button15", in_buttons[15]),
    {"+mlook", IN_MLookDown},
    {"-mlook", IN_MLookUp},
};
#undef BUTTON_PAIR

void CL_InitInput() {
    Cmd_AddCommand("centerview", IN_CenterView);
    for (const auto &command : buttonCommands)
        Cmd_AddCommand(command.name, command.function);
    cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

// --- Motion ----------------------------------------------------------------------------

void CL_MouseEvent(int dx, int dy, int) {
    if (Key_GetCatcher() & KEYCATCHER_UI) {
        _UI_MouseEvent(dx, dy);
        return;
    }
    cl.mouseDx[cl.mouseIndex] += dx;
    cl.mouseDy[cl.mouseIndex] += dy;
}

void CL_JoystickEvent(int axis, int value, int) {
    if (axis < 0 || axis >= 6)
        Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
    // An axis reports a position, so it replaces the old value and holds across frames, unlike the
    // summed mouse motion.
    cl.joystickAxes[axis] = value;
}

// True means walk. With cl_run 1 the held speed key matches and walks; with cl_run 0 the released
// key matches, so holding it runs. A cl_run other than 0 or 1 gives no match.
static bool CL_SpeedMatchesRun() { return in_speed.active == cl_run->integer; }

void CL_AdjustAngles() {
    float speed = 0.001f * cls.frameMsec;
    if (in_speed.active)
        speed *= cl_anglespeedkey->value;
    // With strafe held these two keys belong to CL_KeyMove, and reading them here would use up
    // their held time.
    if (!in_strafe.active) {
        float r = cl_mYawOverride ? cl_mYawOverride * 5 : 1;
        cl.viewAngles[YAW] -= r * speed * cl_yawspeed->value * CL_KeyState(&in_right);
        cl.viewAngles[YAW] += r * speed * cl_yawspeed->value * CL_KeyState(&in_left);
    }
    float p = cl_mPitchOverride ? cl_mPitchOverride * 5 : 1;
    cl.viewAngles[PITCH] -= p * speed * cl_pitchspeed->value * CL_KeyState(&in_lookup);
    cl.viewAngles[PITCH] += p * speed * cl_pitchspeed->value * CL_KeyState(&in_lookdown);
}

void CL_KeyMove(usercmd_s *cmd) {
    int movespeed;
    // 0x10 is also the bit of in_buttons[4]. This runs after CL_CmdButtons, so the speed key and
    // cl_run decide it.
    if (CL_SpeedMatchesRun()) {
        cmd->buttons |= 0x10;
        movespeed = 64;
    } else {
        cmd->buttons &= ~0x10;
        movespeed = 127;
    }
    int forward = 0, side = 0, up = 0;
    if (in_strafe.active) {
        side += static_cast<int>(movespeed * CL_KeyState(&in_right));
        side -= static_cast<int>(movespeed * CL_KeyState(&in_left));
    }
    side += static_cast<int>(movespeed * CL_KeyState(&in_moveright));
    side -= static_cast<int>(movespeed * CL_KeyState(&in_moveleft));
    up += static_cast<int>(movespeed * CL_KeyState(&in_up));
    up -= static_cast<int>(movespeed * CL_KeyState(&in_down));
    forward += static_cast<int>(movespeed * CL_KeyState(&in_forward));
    forward -= static_cast<int>(movespeed * CL_KeyState(&in_back));
    // The sums can pass a byte: +right and +moveright held together under strafe make 254, cut to
    // 127. These are plain assignments, so mouse and joystick motion must come afterwards.
    cmd->forwardmove = ClampChar(forward);
    cmd->rightmove = ClampChar(side);
    cmd->upmove = ClampChar(up);
}

// Float motion into a move byte; the clamp comes before the conversion, so
// no value outside the integer range (nor a NaN) is ever converted.
static signed char CL_ClampMove(float v) {
    if (v != v)
        return 0;
    if (v > 127)
        return 127;
    if (v < -128)
        return -128;
    return static_cast<signed char>(static_cast<int>(v));
}

void CL_MouseMove(usercmd_s *cmd) {
    float mx, my;
    if (m_filter->integer) {
        mx = (cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
        my = (cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
    } else {
        mx = static_cast<float>(cl.mouseDx[cl.mouseIndex]);
        my = static_cast<float>(cl.mouseDy[cl.mouseIndex]);
    }
    // The flip keeps the slot just read as the previous motion for m_filter and empties the older
    // one for new events. It must precede the early return, or a still frame would leave old
    // motion in place.
    cl.mouseIndex ^= 1;
    cl.mouseDx[cl.mouseIndex] = 0;
    cl.mouseDy[cl.mouseIndex] = 0;

    float squared = mx * mx + my * my;
    // The inverted reciprocal root is the distance moved, taken per millisecond: 3 and 4 counts
    // make about 5, or 0.5 in a 10 ms frame. Zero motion has no reciprocal root and gets rate 0.
    float rate = squared > 0 ? 1.0f / Y_rsqrt(squared) / static_cast<float>(frame_msec) : 0;
    float accelSensitivity = (cl_sensitivity->value + rate * cl_mouseAccel->value) * cl.cgameSensitivity;
    if (rate && cl_showMouseRate->integer)
        Com_Printf("%f : %f\n", rate, accelSensitivity);
    mx *= accelSensitivity;
    my *= accelSensitivity;
    if (!mx && !my)
        return;

    if (in_strafe.active)
        cmd->rightmove = CL_ClampMove(cmd->rightmove + m_side->value * mx);
    else if (cl_mYawOverride)
        cl.viewAngles[YAW] -= cl_mYawOverride * mx;
    else
        cl.viewAngles[YAW] -= m_yaw->value * mx;

    // An override replaces the size of m_pitch but keeps the direction its sign gives. Without
    // mouse look, or while strafing, vertical motion becomes a forward move instead.
    if ((in_mlooking || cl_freelook->integer) && !in_strafe.active) {
        if (!cl_mPitchOverride)
            cl.viewAngles[PITCH] += m_pitch->value * my;
        else if (m_pitch->value > 0)
            cl.viewAngles[PITCH] += cl_mPitchOverride * my;
        else
            cl.viewAngles[PITCH] -= cl_mPitchOverride * my;
    } else {
        cmd->forwardmove = CL_ClampMove(cmd->forwardmove - m_forward->value * my);
    }
}

void CL_JoystickMove(usercmd_s *cmd) {
    cvar_s *joystick = Cvar_FindVar("in_joystick");
    int mode = joystick ? joystick->integer : 0;
    const int *axes = cl.joystickAxes;
    if (mode == 0)
        return;
    if (mode == 2) {
        // Direct mode: the axes are the moves; they are clamped like every
        // other source, an axis beyond a byte would otherwise wrap round.
        if (abs(axes[1]) > 29)
            cmd->forwardmove = ClampChar(axes[1]);
        // An axis past 29 replaces the move from keys and mouse; up to 29 it counts as rest and
        // leaves that move alone.
        if (abs(axes[0]) > 29)
            cmd->rightmove = ClampChar(axes[0]);
        cl.viewAngles[YAW] -= (cl_yawspeed->value / 100.0f) * (axes[4] / 1024.0f);
        cl.viewAngles[PITCH] += (cl_pitchspeed->value / 100.0f) * (axes[5] / 1024.0f);
        return;
    }
    if (CL_SpeedMatchesRun())
        cmd->buttons |= 0x10;
    float anglespeed = 0.001f * cls.frameMsec;
    if (in_speed.active)
        anglespeed *= cl_anglespeedkey->value;
    if (!in_strafe.active) {
        float rate = cl_mYawOverride ? cl_mYawOverride * 5 : cl_yawspeed->value / 100.0f * anglespeed;
        cl.viewAngles[YAW] += rate * axes[0];
    } else {
        cmd->rightmove = ClampChar(cmd->rightmove + axes[0]);
    }
    if (in_mlooking) {
        float rate = cl_mPitchOverride ? cl_mPitchOverride * 5 : cl_pitchspeed->value / 100.0f * anglespeed;
        cl.viewAngles[PITCH] += rate * axes[1];
    } else {
        cmd->forwardmove = ClampChar(cmd->forwardmove + axes[1]);
    }
    cmd->upmove = ClampChar(cmd->upmove + axes[2]);
}

void CL_CmdButtons(usercmd_s *cmd) {
    for (int i = 0; i < 32; i++) {
        // wasPressed saves a tap that began and ended between two commands; clearing it afterwards
        // limits the tap to one command.
        if (in_buttons[i].active || in_buttons[i].wasPressed)
            cmd->buttons |= 1 << i;
        in_buttons[i].wasPressed = 0;
    }
}

// Degrees into 16-bit angle units. The angle is wrapped into one turn first,
// so a view that has turned many times still converts inside the int range.
static int CL_AngleToShort(float angle) {
    if (!std::isfinite(angle))
        return 0;
    // fmod keeps the sign, and the mask folds negative angles into the upper half: 90 degrees
    // gives 16384, while -90 gives -16384 and then 49152.
    float wrapped = std::fmod(angle, 360.0f);
    return static_cast<int>(wrapped * 65536 / 360) & 65535;
}

void CL_FinishMove(usercmd_s *cmd) {
    cmd->weapon = static_cast<byte>(cl.cgameUserCmdValue);
    if (cl.forcePowerPending) {
        cmd->oneShotCmd = cl.forcePowerCmd;
        cl.forcePowerPending = 0;
    } else {
        cmd->oneShotCmd = 0;
    }
    cmd->serverTime = cl.serverTime;
    for (int i = 0; i < 3; i++)
        cmd->angles[i] = CL_AngleToShort(cl.viewAngles[i]);
}

// The order matters: CL_KeyMove assigns the moves that mouse and joystick then build on, and the
// view must be final before CL_FinishMove packs it into the command.
usercmd_s CL_CreateCmd() {
    vec3_t oldAngles;
    VectorCopy(cl.viewAngles, oldAngles);
    CL_AdjustAngles();
    usercmd_s cmd = {};
    CL_CmdButtons(&cmd);
    CL_KeyMove(&cmd);
    CL_MouseMove(&cmd);
    CL_JoystickMove(&cmd);
    // Limits the pitch change of one command to 90 degrees: going from 10 to 120 ends at 100. The
    // override below comes later and is not limited.
    if (cl.viewAngles[PITCH] - oldAngles[PITCH] > 90)
        cl.viewAngles[PITCH] = oldAngles[PITCH] + 90;
    else if (oldAngles[PITCH] - cl.viewAngles[PITCH] > 90)
        cl.viewAngles[PITCH] = oldAngles[PITCH] - 90;
    if (cl_overrideAngles) {
        VectorCopy(cl_overriddenAngles, cl.viewAngles);
        cl_overrideAngles = 0;
    }
    CL_FinishMove(&cmd);
    if (cl_debugMove->integer == 1)
        SCR_DebugGraph(std::fabs(cl.viewAngles[YAW] - oldAngles[YAW]), 0);
    else if (cl_debugMove->integer == 2)
        SCR_DebugGraph(std::fabs(cl.viewAngles[PITCH] - oldAngles[PITCH]), 0);
    return cmd;
}

void CL_CreateNewCommands() {
    cl.cmdNumber++;
    cl.cmds[cl.cmdNumber & CMD_MASK] = CL_CreateCmd();
}

// --- The packet ------------------------------------------------------------------------

static bool CL_InCinematic() { return cls.state == CONN_CINEMATIC || CL_IsRunningInGameCinematic(); }

bool CL_ReadyToSendPacket() {
    if (CL_InCinematic())
        return false;
    if (cls.state == CONN_PRIMED || cls.state == CONN_ACTIVE)
        return true;
    return cls.realTime - clc.lastPacketSentTime >= 1000;
}

// Bytes a reliable command takes besides its text: the operation, the
// number, the terminator, and a partly filled byte before the text.
constexpr int RELIABLE_COMMAND_OVERHEAD = 1 + 4 + 1 + 1;
// The largest move block: six longs and two bytes of header, and 32 commands
// whose every field changed (a flag bit and the field each, under 24 bytes).
constexpr int MAX_MOVE_BLOCK = 26 + MAX_PACKET_USERCMDS * 24;

// The move block: up to MAX_PACKET_USERCMDS commands, oldest first, each a
// delta from the one before it.
static void CL_WriteMoves(msg_t *buf, int count) {
    MSG_WriteByte(buf, clc_move);
    MSG_WriteLong(buf, clc.serverCommandSequence);
    MSG_WriteLong(buf, cl.serverId);
    MSG_WriteLong(buf, cls.realTime);
    MSG_WriteLong(buf, !cl_nodelta->integer && cl.snap.valid ? cl.snap.messageNum : -1);
    MSG_WriteLong(buf, cl.cmdNumber);
    MSG_WriteByte(buf, count);
    // The first command is written against a zeroed one, so reading it takes no command from an
    // earlier packet.
    usercmd_s nullcmd = {};
    const usercmd_s *oldcmd = &nullcmd;
    for (int i = 0; i < count; i++) {
        // With cmdNumber 100 and count 3 this walks 98, 99, 100.
        const usercmd_s *cmd = &cl.cmds[(cl.cmdNumber - count + 1 + i) & CMD_MASK];
        MSG_WriteDeltaUsercmd(buf, oldcmd, cmd);
        oldcmd = cmd;
    }
}

void CL_WritePacket() {
    if (CL_InCinematic())
        return;
    byte data[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, data, sizeof(data));

    // Reliable commands go while they fit whole with room left for the move
    // block; a command that does not fit waits for the next packet, since a
    // message that overflowed is never sent.
    for (int n = clc.reliableAcknowledge + 1; n <= clc.reliableSequence; n++) {
        const char *command = clc.reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)];
        int length = command ? static_cast<int>(strlen(command)) : 0;
        // Stopping at the first command that does not fit, instead of skipping it, keeps them in
        // number order.
        if (buf.maxsize - buf.cursize < RELIABLE_COMMAND_OVERHEAD + length + MAX_MOVE_BLOCK)
            break;
        MSG_WriteByte(&buf, clc_clientCommand);
        MSG_WriteLong(&buf, n);
        MSG_WriteString(&buf, command);
    }

    if (cl_packetdup->integer < 0)
        Cvar_Set("cl_packetdup", "0");
    else if (cl_packetdup->integer > 5)
        Cvar_Set("cl_packetdup", "5");
    int packetdup = cl_packetdup->integer;
    // outgoingSequence is the number this packet will have. With 50 and cl_packetdup 1 the base is
    // packet 48; if that one ended at command 96 and cmdNumber is 100, commands 97 to 100 go out.
    // Repeating commands this way covers a lost packet.
    int oldPacketNum = (clc.netchan.outgoingSequence - 1 - packetdup) & PACKET_MASK;
    int count = cl.cmdNumber - cl.outPacketCmdNumber[oldPacketNum];
    // CL_WriteMoves counts back from the newest, so the cut leaves out the oldest commands.
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_Printf("MAX_PACKET_USERCMDS\n");
    }
    if (count >= 1)
        CL_WriteMoves(&buf, count);

    clc.lastPacketSentTime = cls.realTime;
    // Recorded under this packet's own number for later packets to count from, before
    // Netchan_Transmit moves outgoingSequence on.
    int packetNum = clc.netchan.outgoingSequence & PACKET_MASK;
    cl.outPacketRealTime[packetNum] = cls.realTime;
    cl.outPacketCmdNumber[packetNum] = cl.cmdNumber;
    Netchan_Transmit(&clc.netchan, buf.cursize, buf.data);
}

void CL_SendCmd() {
    if (cls.state < CONN_CONNECTED)
        return;
    // While a local server is paused nothing is built. old_com_frameTime stays as it was, so the
    // next frame sees the whole pause and is capped.
    if (Cvar_VariableIntegerValue("sv_running") && Cvar_VariableIntegerValue("sv_paused") &&
        Cvar_VariableIntegerValue("cl_paused"))
        return;
    // Between 1 and 200: a first frame or a stalled clock must neither divide
    // by zero nor count more than a capped frame.
    unsigned elapsed = static_cast<unsigned>(com_frameTime - old_com_frameTime);
    // The difference is unsigned, so a clock that stepped back gives a huge value and also ends at
    // 200.
    frame_msec = elapsed > 200 ? 200 : elapsed < 1 ? 1 : elapsed;
    old_com_frameTime = com_frameTime;
    CL_CreateNewCommands();
    if (CL_ReadyToSendPacket())
        CL_WritePacket();
}
