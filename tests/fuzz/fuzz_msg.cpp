// Fuzzes the message readers and the net channel: the input is one packet for
// Netchan_Process (sequence, fragments), then read field by field as a server
// message would be (bits, strings, deltas of commands, player states, entities).
#include <cstring>

#include "common/msg.h"
#include "common/net_chan.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    static netchan_t chan;
    static bool setUp;
    if (!setUp) {
        Netchan_Init(0);
        netadr_t from{};
        from.type = NA_LOOPBACK;
        Netchan_Setup(NS_SERVER, &chan, from, 0);
        setUp = true;
    }
    if (size > MAX_MSGLEN)
        return 0;
    static byte buffer[MAX_MSGLEN + 4];
    memcpy(buffer, data, size);
    Fuzz_Run([&] {
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        msg.cursize = static_cast<int>(size);
        MSG_BeginReading(&msg);
        // The channel keeps its fragment state across inputs, as across packets.
        if (!Netchan_Process(&chan, &msg))
            MSG_BeginReading(&msg);
        usercmd_s from{}, to{};
        playerState_s ps{}, ps2{};
        entityState_s es{};
        while (msg.readcount < msg.cursize) {
            int op = MSG_ReadByte(&msg);
            if (op < 0)
                break;
            switch (op % 9) {
            case 0:
                MSG_ReadBits(&msg, 1 + MSG_ReadByte(&msg) % 32);
                break;
            case 1:
                MSG_ReadString(&msg);
                break;
            case 2:
                MSG_ReadStringLine(&msg);
                break;
            case 3:
                MSG_ReadDeltaUsercmd(&msg, &from, &to);
                from = to;
                break;
            case 4:
                MSG_ReadDeltaPlayerstate(&msg, &ps, &ps2);
                ps = ps2;
                break;
            case 5:
                MSG_ReadEntity(&msg, &es);
                break;
            case 6:
                MSG_ReadLong(&msg);
                MSG_ReadShort(&msg);
                break;
            case 7: {
                byte block[64];
                MSG_ReadData(&msg, block, MSG_ReadByte(&msg) & 63);
                break;
            }
            case 8:
                MSG_ReadDeltaFloat(&msg, 1.0f);
                MSG_ReadDelta(&msg, 7, 1 + (MSG_ReadByte(&msg) & 31));
                break;
            }
        }
    });
    return 0;
}
