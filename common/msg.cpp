// Message bit-streams over a caller's buffer: the bit layer (least significant
// bit first, whatever the host's byte order), byte-aligned strings and data,
// and the delta codings of user commands, player states and entity records.
// The only state is the two string readers' buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "server/server.h"

// A width of 0 marks a float, a negative width a value whose sign is restored on reading, and -1 a
// fraction between -1 and 1. Members must be four bytes wide, because they are compared and stored
// as whole words by offset.
#define PSF(field, bits) \
    { #field, offsetof(playerState_s, field), bits }

// Sent in this order, which is not the order of the record.
const netField_t playerStateFields[PLAYERSTATE_FIELD_COUNT] = {
    PSF(commandTime, 32),
    PSF(pm_type, 8),
    PSF(bobCycle, 8),
    PSF(pm_flags, 32),
    PSF(pm_time, -16),
    PSF(origin[0], 0),
    PSF(origin[1], 0),
    PSF(origin[2], 0),
    PSF(velocity[0], 0),
    PSF(velocity[1], 0),
    PSF(velocity[2], 0),
    PSF(weaponTime, -16),
    PSF(weaponChargeTime, 32),
    PSF(gravity, 16),
    PSF(leanofs, -8),
    PSF(friction, 16),
    PSF(speed, 16),
    PSF(delta_angles[0], 16),
    PSF(delta_angles[1], 16),
    PSF(delta_angles[2], 16),
    PSF(groundEntityNum, GENTITYNUM_BITS),
    PSF(legsAnim, 16),
    PSF(torsoAnim, 16),
    PSF(movementDir, 4),
    PSF(eFlags, 32),
    PSF(eventSequence, 16),
    PSF(events[0], 8),
    PSF(events[1], 8),
    PSF(eventParms[0], -9),
    PSF(eventParms[1], -9),
    PSF(externalEvent, 8),
    PSF(externalEventParm, 8),
    PSF(clientNum, 32),
    PSF(weapon, 5),
    PSF(weaponstate, 4),
    PSF(batteryCharge, 16),
    PSF(viewangles[0], 0),
    PSF(viewangles[1], 0),
    PSF(viewangles[2], 0),
    PSF(viewheight, -8),
    PSF(damageEvent, 8),
    PSF(damageYaw, 8),
    PSF(damagePitch, -8),
    PSF(damageCount, 8),
    PSF(saberColor, 8),
    PSF(saberActive, 8),
    PSF(saberLength, 32),
    PSF(saberLengthMax, 32),
    PSF(forcePowersActive, 32),
    PSF(saberInFlight, 8),
    PSF(vehicleModel, 32),
    PSF(viewEntity, 32),
    PSF(serverViewOrg[0], 0),
    PSF(serverViewOrg[1], 0),
    PSF(serverViewOrg[2], 0),
    PSF(forceRageRecoveryTime, 32),
};

// The five arrays follow the fields, each behind a mask of changed entries.
struct psArray_t {
    // Printed by the reader when cl_shownet is 4.
    const char *tag;
    int offset;
    // The mask of changed entries travels in 16 bits, so only the first 16 entries of an array can
    // be sent.
    int count;
    int bits;
};
// No array number is sent: writer and reader walk this table in step, so its order and widths are
// part of the message format.
static const psArray_t psArrays[] = {
    {"PS_STATS", offsetof(playerState_s, stats), MAX_STATS, 32},
    {"PS_PERSISTANT", offsetof(playerState_s, persistant), MAX_PERSISTANT, -16},
    {"PS_AMMO", offsetof(playerState_s, ammo), MAX_WEAPONS_AMMO, -16},
    {"PS_POWERUPS", offsetof(playerState_s, powerups), MAX_POWERUPS, 32},
    {"PS_INVENTORY", offsetof(playerState_s, inventory), MAX_INVENTORY, 16},
};

// Floats that are whole numbers in this range travel in 13 bits.
constexpr int FLOAT_INT_BITS = 13;
// Shifts -4096..4095 to 0..8191, so that the 13 bits need no sign.
constexpr int FLOAT_INT_BIAS = 1 << (FLOAT_INT_BITS - 1);

// Stands in for a missing base state in both the writer and the reader, which must start from the
// same values for the delta to come out right.
static const playerState_s msg_nullPlayerState{};

// Copies the bit pattern without converting the number: 1.0f gives 0x3f800000.
static int MSG_FloatBits(float f) {
    int i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

static float MSG_BitsFloat(int i) {
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

// The 32-bit word at a byte offset of a player state, whatever its type.
static int MSG_StateWord(const playerState_s *ps, int offset) {
    int word;
    memcpy(&word, reinterpret_cast<const byte *>(ps) + offset, sizeof(word));
    return word;
}

static void MSG_SetStateWord(playerState_s *ps, int offset, int word) {
    memcpy(reinterpret_cast<byte *>(ps) + offset, &word, sizeof(word));
}

// Read position in bits from the start of the message.
static int MSG_ReadBitPosition(const msg_t *msg) { return msg->readcount * 8 - (msg->bit ? 8 - msg->bit : 0); }

// --- Set-up and position -------------------------------------------------------

void MSG_Init(msg_t *msg, byte *data, int length) {
    // This clears the flags too, so allowoverflow has to be set after the call. The buffer stays
    // the caller's and is not touched.
    memset(msg, 0, sizeof(*msg));
    msg->data = data;
    msg->maxsize = length;
}

// The buffer, its size, allowoverflow and the read position are kept.
void MSG_Clear(msg_t *msg) {
    msg->cursize = 0;
    msg->overflowed = 0;
    msg->bit = 0;
}

// Writing and reading share the bit field, so a message just written must pass through here before
// it is read. cursize stays, as the limit for the reads.
void MSG_BeginReading(msg_t *msg) {
    msg->readcount = 0;
    msg->bit = 0;
}

// Both counters already count a partly used byte, so aligning skips one more.
void MSG_ReadByteAlign(msg_t *msg) {
    // After 3 bits readcount is 1 and bit is 3; aligning moves readcount to 2 and leaves byte 1
    // unread. MSG_WriteByteAlign leaves out the same byte, so the two must change together.
    if (msg->bit) {
        msg->readcount++;
        msg->bit = 0;
    }
}

static void MSG_WriteByteAlign(msg_t *msg) {
    if (msg->bit) {
        msg->cursize++;
        msg->bit = 0;
    }
}

// Reserves length bytes at a byte boundary and returns their start for the caller to fill.
void *MSG_GetSpace(msg_t *msg, int length) {
    MSG_WriteByteAlign(msg);
    if (msg->cursize + length > msg->maxsize) {
        if (!msg->allowoverflow)
            Com_Error(ERR_FATAL, "MSG_GetSpace: overflow without allowoverflow set");
        if (length > msg->maxsize)
            Com_Error(ERR_FATAL, "MSG_GetSpace: %i is > full buffer size", length);
        Com_Printf("MSG_GetSpace: overflow\n");
        // On a permitted overflow everything written so far is dropped and the new data starts at
        // byte 0. The flag is set after MSG_Clear because that call resets it.
        MSG_Clear(msg);
        msg->overflowed = 1;
    }
    void *space = msg->data + msg->cursize;
    msg->cursize += length;
    return space;
}

// --- Writing -------------------------------------------------------------------------

void MSG_WriteBits(msg_t *msg, int value, int bits) {
    // A value touches at most the partly filled byte and four new ones.
    if (msg->maxsize - msg->cursize < 4) {
        // The value is dropped whole and the position stays. The four bytes are demanded even for
        // a narrow value: with maxsize 16 a write is accepted at cursize 12 and refused at 13.
        msg->overflowed = 1;
        return;
    }
    // This keeps n between 1 and 32, so the mask's shift by 32 - n is valid. Signed values stop at
    // 31 bits; whole words use 32.
    if (bits == 0 || bits < -31 || bits > 32)
        Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);

    // The low n bits go in at the bit position, a byte at a time: the partly
    // filled byte keeps its bits, each new byte starts from zero.
    int n = bits < 0 ? -bits : bits;
    // The sign of the width plays no part here: -127 in -8 bits goes out as 0x81, and the reader
    // restores the sign. 64 bits are needed since up to 7 bits of offset are added to 32 of value.
    uint64_t v = static_cast<uint64_t>(static_cast<uint32_t>(value) & (0xffffffffu >> (32 - n)));
    // A partly filled byte is already counted in cursize. With cursize 5, bit 3 and 16 bits to
    // write, first is 4 and used is 19, so bytes 4 to 6 are touched, cursize becomes 7 and bit
    // stays 3.
    int first = msg->bit ? msg->cursize - 1 : msg->cursize;
    int used = msg->bit + n;
    v <<= msg->bit;
    byte *out = msg->data + first;
    out[0] = static_cast<byte>((msg->bit ? out[0] : 0) | v);
    for (int i = 1; i < (used + 7) / 8; i++)
        out[i] = static_cast<byte>(v >> (8 * i));
    msg->cursize = first + (used + 7) / 8;
    msg->bit = used & 7;
}

// MSG_WriteBits for one bit, the change flag that leads most delta fields:
// the same overflow rule and the same bit on the wire, without the loop.
static inline void MSG_WriteBit(msg_t *msg, int value) {
    if (msg->maxsize - msg->cursize < 4) {
        msg->overflowed = 1;
        return;
    }
    // No byte is partly filled, so a new one is begun. It must be zeroed, because the next line
    // only ORs into it.
    if (msg->bit == 0)
        msg->data[msg->cursize++] = 0;
    msg->data[msg->cursize - 1] |= static_cast<byte>((value & 1) << msg->bit);
    msg->bit = (msg->bit + 1) & 7;
}

// Only the low 8 bits travel, so -1 is read back as 255.
void MSG_WriteByte(msg_t *msg, int c) { MSG_WriteBits(msg, c, 8); }
void MSG_WriteShort(msg_t *msg, int c) { MSG_WriteBits(msg, c, 16); }
void MSG_WriteLong(msg_t *msg, int c) { MSG_WriteBits(msg, c, 32); }

void MSG_WriteData(msg_t *msg, const void *data, int length) {
    // Overflow here follows MSG_GetSpace, which stops with an error or restarts the message,
    // unlike the bit writers, which skip the value.
    void *space = MSG_GetSpace(msg, length);
    if (length > 0)  // an empty message may come without a buffer
        memcpy(space, data, length);
}

void MSG_WriteString(msg_t *msg, const char *s) {
    // A null or overlong text is sent as a lone terminator, so the reader still finds a string in
    // this place.
    if (!s) {
        MSG_WriteData(msg, "", 1);
        return;
    }
    int length = static_cast<int>(strlen(s));
    if (length >= MAX_STRING_CHARS) {
        Com_Printf("MSG_WriteString: MAX_STRING_CHARS");
        MSG_WriteData(msg, "", 1);
        return;
    }
    // Bytes above 127 would print differently on every console.
    char string[MAX_STRING_CHARS];
    for (int i = 0; i < length; i++)
        string[i] = Y_Byte(s[i]) > 127 ? '.' : s[i];
    string[length] = 0;
    MSG_WriteData(msg, string, length + 1);
}

// Whole ints are compared but only the low bits are sent. The reader must pass the same old value,
// as an unchanged one is not in the message.
void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBit(msg, 0);
        return;
    }
    MSG_WriteBit(msg, 1);
    MSG_WriteBits(msg, newV, bits);
}

void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV) {
    // Compared as numbers: a change from 0.0 to -0.0 is not sent, while a NaN is sent every time.
    if (oldV == newV) {
        MSG_WriteBit(msg, 0);
        return;
    }
    MSG_WriteBit(msg, 1);
    MSG_WriteBits(msg, MSG_FloatBits(newV), 32);
}

// The order and widths must match MSG_ReadDeltaUsercmd line for line, since nothing in the message
// names a field.
void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_s *from, const usercmd_s *to) {
    MSG_WriteDelta(msg, from->serverTime, to->serverTime, 32);
    MSG_WriteDelta(msg, from->angles[0], to->angles[0], 16);
    MSG_WriteDelta(msg, from->angles[1], to->angles[1], 16);
    MSG_WriteDelta(msg, from->angles[2], to->angles[2], 16);
    MSG_WriteDelta(msg, from->forwardmove, to->forwardmove, -8);
    MSG_WriteDelta(msg, from->rightmove, to->rightmove, -8);
    MSG_WriteDelta(msg, from->upmove, to->upmove, -8);
    MSG_WriteDelta(msg, from->buttons, to->buttons, 16);
    MSG_WriteDelta(msg, from->weapon, to->weapon, 8);
    MSG_WriteDelta(msg, from->oneShotCmd, to->oneShotCmd, 8);
}

// Writes the value itself, not a difference; the change flag is the caller's business. Except for
// fractions, a zero takes a single bit.
void MSG_WriteField(msg_t *msg, const int *value, const netField_t *field) {
    if (field->bits == -1) {
        float f = MSG_BitsFloat(*value);
        f = f > 1.0f ? 1.0f : (f >= -1.0f ? f : -1.0f);  // also sends NaN as -1
        // The cast cuts toward zero: 0.5 becomes 16383 and is read back as about 0.49998.
        MSG_WriteBits(msg, static_cast<int>(f * 32767.0f), -16);
        return;
    }
    if (field->bits == 0) {
        float f = MSG_BitsFloat(*value);
        // -0.0 passes this test too and arrives as +0.0.
        if (f == 0.0f) {
            MSG_WriteBit(msg, 0);
            return;
        }
        MSG_WriteBit(msg, 1);
        // The range is tested first because casting a float that int cannot hold is undefined; NaN
        // fails the test and goes out raw. 5.0 is sent as 4101 in 13 bits, while 5.5 and 4096.0
        // take the full 32.
        if (f >= -FLOAT_INT_BIAS && f < FLOAT_INT_BIAS && static_cast<float>(static_cast<int>(f)) == f) {
            MSG_WriteBit(msg, 0);
            MSG_WriteBits(msg, static_cast<int>(f) + FLOAT_INT_BIAS, FLOAT_INT_BITS);
        } else {
            MSG_WriteBit(msg, 1);
            MSG_WriteBits(msg, *value, 32);
        }
        return;
    }
    if (*value == 0) {
        MSG_WriteBit(msg, 0);
        return;
    }
    MSG_WriteBit(msg, 1);
    // Bits above the field's width are lost: 300 in an 8-bit field arrives as 44.
    MSG_WriteBits(msg, *value, field->bits);
}

void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_s *from, const playerState_s *to) {
    if (!from)
        from = &msg_nullPlayerState;

    for (const netField_t &field : playerStateFields) {
        // Raw words are compared, so floats that are equal as numbers but differ in their bits
        // still count as changed.
        int toWord = MSG_StateWord(to, field.offset);
        if (MSG_StateWord(from, field.offset) == toWord) {
            MSG_WriteBit(msg, 0);
            continue;
        }
        MSG_WriteBit(msg, 1);
        MSG_WriteField(msg, &toWord, &field);
    }

    for (const psArray_t &array : psArrays) {
        const int *oldEntries = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(from) + array.offset);
        const int *newEntries = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(to) + array.offset);
        // If entries 0 and 2 changed, the mask is 5, and after the flag and the 16 mask bits come
        // just those two values, lowest index first.
        int mask = 0;
        for (int i = 0; i < array.count; i++)
            if (oldEntries[i] != newEntries[i])
                mask |= 1 << i;
        if (!mask) {
            MSG_WriteBit(msg, 0);
            continue;
        }
        MSG_WriteBit(msg, 1);
        MSG_WriteBits(msg, mask, 16);
        for (int i = 0; i < array.count; i++)
            if (mask & (1 << i))
                MSG_WriteBits(msg, newEntries[i], array.bits);
    }
}

// The state travels as its index in the server's snapshot entity ring; the
// client, in the same process, copies it from there.
void MSG_WriteEntity(msg_t *msg, const entityState_s *state, int number) {
    // MSG_ReadEntity does not read this number but starts at the flag after it, so the receiving
    // code has to take the number first.
    MSG_WriteBits(msg, number, GENTITYNUM_BITS);
    if (!state) {
        // A set flag means there is no state; the reader then answers with a cleared one.
        MSG_WriteBit(msg, 1);
        return;
    }
    // Addresses are compared as integers because ordering pointers into different arrays is not
    // defined. A state below the ring would make offset wrap round, hence the separate test for
    // it; the remainder test refuses pointers into the middle of an entry.
    uintptr_t ring = reinterpret_cast<uintptr_t>(svs.snapshotEntities);
    uintptr_t offset = reinterpret_cast<uintptr_t>(state) - ring;
    if (!ring || reinterpret_cast<uintptr_t>(state) < ring || offset % sizeof(entityState_s) ||
        offset / sizeof(entityState_s) >= static_cast<uintptr_t>(svs.numSnapshotEntities))
        Com_Error(ERR_FATAL, "MSG_WriteEntity: state is not in the snapshot entity ring");
    MSG_WriteBit(msg, 0);
    MSG_WriteBits(msg, static_cast<int>(offset / sizeof(entityState_s)), 32);
}

// --- Reading ---------------------------------------------------------------------

int MSG_ReadBits(msg_t *msg, int bits) {
    // A negative width asks for sign extension from its top bit. A width of 0 reads nothing and
    // leaves the position alone, where MSG_WriteBits refuses it.
    int n = bits < 0 ? -bits : bits;
    if (n == 0)
        return 0;

    // Never look at a byte past the written data (nor past the buffer): such a
    // read moves the position on as usual and answers -1.
    int start = MSG_ReadBitPosition(msg);
    int end = start + n;
    int limit = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
    if (start < 0 || (end + 7) / 8 > limit) {
        // readcount ends up beyond the limit, so an overrun still shows in the position after the
        // read.
        msg->readcount = (end + 7) / 8;
        msg->bit = end & 7;
        return -1;
    }

    // Undoes the write traced in MSG_WriteBits: from bit 35, 16 bits lie in the 3 bytes from byte
    // 4 on, are gathered lowest byte first and shifted down by 3. Up to 5 bytes may be involved,
    // hence the 64-bit word.
    const byte *in = msg->data + start / 8;
    uint64_t gathered = 0;
    for (int i = 0; i < ((start & 7) + n + 7) / 8; i++)
        gathered |= static_cast<uint64_t>(in[i]) << (8 * i);
    unsigned int value = static_cast<unsigned int>(gathered >> (start & 7)) & (0xffffffffu >> (32 - n));
    msg->readcount = (end + 7) / 8;
    msg->bit = end & 7;
    // In -8 bits 0x81 has its top bit set and becomes -127. A full word needs no extension, and
    // shifting by 32 would be undefined.
    if (bits < 0 && n < 32 && (value & (1u << (n - 1))))
        value |= ~0u << n;
    return static_cast<int>(value);
}

// MSG_ReadBits for one bit: past the data it too moves on and answers -1.
static inline int MSG_ReadBit(msg_t *msg) {
    int start = MSG_ReadBitPosition(msg);
    int end = start + 1;
    int limit = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
    if (start < 0 || (end + 7) / 8 > limit) {
        msg->readcount = (end + 7) / 8;
        msg->bit = end & 7;
        // -1 is nonzero, so callers that test the flag see it as set once the data has run out;
        // MSG_ReadDelta then returns -1, not the old value.
        return -1;
    }
    // readcount counts a byte as soon as its first bit is taken, so the current byte is always the
    // one before it.
    if (msg->bit == 0)
        msg->readcount++;
    int value = (msg->data[msg->readcount - 1] >> msg->bit) & 1;
    msg->bit = (msg->bit + 1) & 7;
    return value;
}

// Bytes and shorts come back without sign, so -1 can only mean the end of the data. From
// MSG_ReadLong it may also be a real value.
int MSG_ReadByte(msg_t *msg) { return MSG_ReadBits(msg, 8); }
int MSG_ReadShort(msg_t *msg) { return MSG_ReadBits(msg, 16); }
int MSG_ReadLong(msg_t *msg) { return MSG_ReadBits(msg, 32); }

// Reads to the terminator (or the end of the data, or a line end when asked)
// even past the buffer's 1023 characters, so the next field starts where the
// writer put it.
static char *MSG_ReadText(msg_t *msg, char *buffer, bool stopAtNewline) {
    // Strings are written through MSG_GetSpace, which aligns first, so the reader has to skip the
    // same bits.
    MSG_ReadByteAlign(msg);
    int length = 0;
    // With no data left, the loop is skipped: the result is an empty string and readcount is not
    // pushed further.
    if (msg->readcount < msg->cursize) {
        for (;;) {
            int c = MSG_ReadByte(msg);
            if (c == -1 || c == 0 || (stopAtNewline && c == '\n'))
                break;
            if (c == '%')  // the text may reach a format string
                c = '.';
            // Characters that do not fit are still consumed but not stored; the last place is kept
            // for the terminator.
            if (length < MAX_STRING_CHARS - 1)
                buffer[length++] = static_cast<char>(c);
        }
    }
    buffer[length] = 0;
    return buffer;
}

// The result lives in a static buffer and lasts until the next call, so a caller that needs it
// longer must copy it.
char *MSG_ReadString(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadText(msg, string, false);
}

// The line end is consumed but not stored. The separate buffer lets this result and one from
// MSG_ReadString be held together.
char *MSG_ReadStringLine(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadText(msg, string, true);
}

// Past the end of the data the remaining bytes are filled with 255, the low byte of -1, and no
// error is raised.
void MSG_ReadData(msg_t *msg, void *buffer, int length) {
    MSG_ReadByteAlign(msg);
    byte *out = static_cast<byte *>(buffer);
    for (int i = 0; i < length; i++)
        out[i] = static_cast<byte>(MSG_ReadByte(msg));
}

int MSG_ReadDelta(msg_t *msg, int oldV, int bits) {
    if (MSG_ReadBit(msg))
        return MSG_ReadBits(msg, bits);
    return oldV;
}

float MSG_ReadDeltaFloat(msg_t *msg, float oldV) {
    if (MSG_ReadBit(msg))
        return MSG_BitsFloat(MSG_ReadBits(msg, 32));
    return oldV;
}

void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_s *from, usercmd_s *to) {
    to->serverTime = MSG_ReadDelta(msg, from->serverTime, 32);
    to->angles[0] = MSG_ReadDelta(msg, from->angles[0], 16);
    to->angles[1] = MSG_ReadDelta(msg, from->angles[1], 16);
    to->angles[2] = MSG_ReadDelta(msg, from->angles[2], 16);
    // The width -8 has already restored the sign, so the cast only narrows the value to the
    // member's type.
    to->forwardmove = static_cast<signed char>(MSG_ReadDelta(msg, from->forwardmove, -8));
    to->rightmove = static_cast<signed char>(MSG_ReadDelta(msg, from->rightmove, -8));
    to->upmove = static_cast<signed char>(MSG_ReadDelta(msg, from->upmove, -8));
    to->buttons = MSG_ReadDelta(msg, from->buttons, 16);
    to->weapon = static_cast<byte>(MSG_ReadDelta(msg, from->weapon, 8));
    to->oneShotCmd = static_cast<byte>(MSG_ReadDelta(msg, from->oneShotCmd, 8));
}

void MSG_ReadField(msg_t *msg, int *out, const netField_t *field, int print) {
    if (field->bits == -1) {
        float f = MSG_ReadBits(msg, -16) / 32767.0f;
        *out = MSG_FloatBits(f);
        if (print)
            Com_Printf("%s:%f ", field->name, f);
        return;
    }
    if (field->bits == 0) {
        if (!MSG_ReadBit(msg)) {
            *out = 0;
            if (print)
                Com_Printf("%s:%i ", field->name, 0);
        } else if (!MSG_ReadBit(msg)) {
            // Takes the bias off again: 4101 gives 5.
            int whole = MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
            *out = MSG_FloatBits(static_cast<float>(whole));
            if (print)
                Com_Printf("%s:%i ", field->name, whole);
        } else {
            *out = MSG_ReadBits(msg, 32);
            if (print)
                Com_Printf("%s:%f ", field->name, MSG_BitsFloat(*out));
        }
        return;
    }
    *out = MSG_ReadBit(msg) ? MSG_ReadBits(msg, field->bits) : 0;
    if (print)
        Com_Printf("%s:%i ", field->name, *out);
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_s *from, playerState_s *to) {
    if (!from)
        from = &msg_nullPlayerState;
    // Unchanged fields are not in the message, so they must be in place before the loops overwrite
    // the changed ones. The caller may pass the same record twice to update it in place.
    if (to != from)
        *to = *from;

    // Before the variable exists, its null pointer counts as 0 and nothing is printed.
    int shownet = cl_shownet ? cl_shownet->integer : 0;
    int print = shownet > 1 || shownet == -2;
    int startBit = MSG_ReadBitPosition(msg);
    if (print)
        Com_Printf("%3i: playerstate ", msg->readcount);

    for (const netField_t &field : playerStateFields) {
        if (!MSG_ReadBit(msg))
            continue;
        // The field is decoded into a plain word and stored by offset, which serves floats and
        // ints alike.
        int word;
        MSG_ReadField(msg, &word, &field, print);
        MSG_SetStateWord(to, field.offset, word);
    }

    for (const psArray_t &array : psArrays) {
        if (!MSG_ReadBit(msg))
            continue;
        if (print && shownet == 4)
            Com_Printf("%s ", array.tag);
        int *entries = reinterpret_cast<int *>(reinterpret_cast<byte *>(to) + array.offset);
        // Mask bits beyond the array's length name no entry and are ignored.
        int mask = MSG_ReadShort(msg);
        // Values follow in ascending index order, as they were written; entries without a mask bit
        // keep what was copied from the base state.
        for (int i = 0; i < array.count; i++)
            if (mask & (1 << i))
                entries[i] = MSG_ReadBits(msg, array.bits);
    }

    if (print)
        Com_Printf(" (%i bits)\n", MSG_ReadBitPosition(msg) - startBit);
}

void MSG_ReadEntity(msg_t *msg, entityState_s *state) {
    if (MSG_ReadBit(msg)) {
        // A cleared state numbered ENTITYNUM_NONE tells the caller that the entity is absent.
        // Running out of data at the flag leads here too.
        memset(state, 0, sizeof(*state));
        state->number = ENTITYNUM_NONE;
        return;
    }
    int index = MSG_ReadLong(msg);
    // The index is checked before it is used, because a wrong one would copy from outside the
    // ring. The -1 of a read past the data is refused here as well.
    if (!svs.snapshotEntities || index < 0 || index >= svs.numSnapshotEntities)
        Com_Error(ERR_DROP, "MSG_ReadEntity: bad snapshot entity index %i", index);
    *state = svs.snapshotEntities[index];
}
