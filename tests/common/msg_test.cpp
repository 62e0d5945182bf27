// Message bit-streams: bit writes against a little-endian oracle, counters,
// widths, overflow, strings, user commands, the player-state delta with its
// field table, and entity records read from the snapshot ring by index.
// Fixture: messages built in the test; the oracle reads the buffer as the
// written format says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "server/server.h"
#include "tests/common/support/command_support.h"

namespace {

// Bits used so far by a writer.
int WrittenBits(const msg_t &msg) { return msg.cursize * 8 - (msg.bit ? 8 - msg.bit : 0); }

// The oracle: the buffer read as one little-endian integer, bit i of the
// stream being bit (i % 8) of byte i / 8; a negative width sign-extends.
long long OracleBits(const byte *data, int position, int bits) {
    // The sign of the width is not part of the count: -5 means five bits, read as a signed number.
    int n = bits < 0 ? -bits : bits;
    unsigned long long value = 0;
    for (int i = 0; i < n; i++)
        value |= static_cast<unsigned long long>((data[(position + i) / 8] >> ((position + i) % 8)) & 1) << i;
    // When the field's top bit is set, the bits above it are filled with ones. Five bits 11111 are
    // 31 unsigned and become -1 with a width of -5.
    if (bits < 0 && (value >> (n - 1)) & 1)
        value |= ~0ull << n;
    return static_cast<long long>(value);
}

// The buffer is filled with 0xAA so that bytes the writer did not touch can be recognised. A size
// below MAX_MSGLEN leaves real memory behind the message's end, where a write past the limit
// shows. The msg refers to the buffer of this same object, so a Message must not be copied.
struct Message {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    explicit Message(int size = MAX_MSGLEN) {
        memset(buffer, 0xAA, sizeof(buffer));
        MSG_Init(&msg, buffer, size);
    }
};

TEST(MsgBits, TableOfWritesMatchesTheOracleAndReadsBack) {
    struct Case {
        int value;
        int bits;
    };
    // Uneven widths come early in the table so that later values, the 32-bit ones included, start
    // in the middle of a byte.
    const Case cases[] = {
        {1, 1},
        {0, 1},
        {5, 3},
        {-1, -5},
        {0x1234, 16},
        {-200, -9},
        {static_cast<int>(0xDEADBEEF), 32},
        {7, 4},
        {-1073741824, -31},
        {255, 8},
        {0x7FFFFFFF, 32},
        {0x1FF, 8},  // too wide: low bits only
        {-3, -2},
        {1023, 10},
        {0x15555, 17},
        {0, 32},
        {-32768, -16},
    };
    Message m;
    for (const Case &c : cases)
        MSG_WriteBits(&m.msg, c.value, c.bits);

    int totalBits = 0;
    for (const Case &c : cases)
        totalBits += c.bits < 0 ? -c.bits : c.bits;
    // The widths add up to 227 bits: cursize counts the started byte too, (227 + 7) / 8 = 29, and
    // bit holds the 227 % 8 = 3 bits used in it.
    EXPECT_EQ(m.msg.cursize, (totalBits + 7) / 8);
    EXPECT_EQ(m.msg.bit, totalBits % 8);
    EXPECT_FALSE(m.msg.overflowed);

    int position = 0;
    for (const Case &c : cases) {
        int n = c.bits < 0 ? -c.bits : c.bits;
        long long expected = c.value;
        // The expected value is what survives in n bits. For -200 in nine signed bits, the mask
        // gives 312; its top bit is set, so 512 is subtracted and -200 comes back. 0x1FF in 8 bits
        // leaves 255.
        if (n < 32) {
            expected = c.value & ((1ll << n) - 1);
            if (c.bits < 0 && (expected >> (n - 1)) & 1)
                expected -= 1ll << n;
        } else {
            // A width of 32 is unsigned for the oracle, which sign-extends negative widths only,
            // so the expected value must not be negative either.
            expected = static_cast<unsigned int>(c.value);
        }
        EXPECT_EQ(OracleBits(m.buffer, position, c.bits), expected) << c.value << " in " << c.bits;
        position += n;
    }

    MSG_BeginReading(&m.msg);
    position = 0;
    for (const Case &c : cases) {
        int n = c.bits < 0 ? -c.bits : c.bits;
        // The oracle's result is narrowed to int because the reader returns an int: 0xDEADBEEF
        // comes back as a negative number.
        EXPECT_EQ(MSG_ReadBits(&m.msg, c.bits), static_cast<int>(OracleBits(m.buffer, position, c.bits)))
            << c.value << " in " << c.bits;
        position += n;
    }
    EXPECT_EQ(m.msg.readcount, m.msg.cursize);
}

TEST(MsgBits, CountersAfterThreeAndEightBits) {
    Message m;
    MSG_WriteBits(&m.msg, 5, 3);
    EXPECT_EQ(m.msg.cursize, 1);
    EXPECT_EQ(m.msg.bit, 3);
    EXPECT_EQ(m.buffer[0], 5);  // a started byte is cleared first
    // 3 + 5 = 8 bits fill the byte exactly. bit then goes back to 0 and cursize stays 1; no new
    // byte is begun until something is written into it.
    MSG_WriteBits(&m.msg, 0, 5);
    EXPECT_EQ(m.msg.cursize, 1);
    EXPECT_EQ(m.msg.bit, 0);
    // A read of zero bits gives 0 and moves nothing, whereas a write of zero bits is an error.
    EXPECT_EQ(MSG_ReadBits(&m.msg, 0), 0);
    EXPECT_EQ(m.msg.readcount, 0);
}

TEST(MsgBits, SameBytesOnEveryHost) {
    Message m;
    MSG_WriteLong(&m.msg, 0x11223344);
    MSG_WriteShort(&m.msg, 0xA1B2);
    // This single bit puts the next byte out of step. The seven low bits of 0xFF fill up byte 6,
    // giving 0xFF, and its last bit lands in byte 7, giving 0x01.
    MSG_WriteBits(&m.msg, 1, 1);
    MSG_WriteByte(&m.msg, 0xFF);
    const byte expected[] = {0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 0xFF, 0x01};
    ASSERT_EQ(m.msg.cursize, 8);
    EXPECT_EQ(memcmp(m.buffer, expected, sizeof(expected)), 0);
}

TEST(MsgBits, StringAfterThreeBitsStartsAtByteTwo) {
    Message m;
    MSG_WriteBits(&m.msg, 6, 3);
    // Strings go out in whole bytes. The three bits occupy byte 0, byte 1 is passed over, and the
    // text starts at byte 2, so the size is 2 + 5 letters + 1 zero = 8. The reader has to skip the
    // same byte, or it would start one byte early.
    MSG_WriteString(&m.msg, "hello");
    EXPECT_EQ(m.buffer[1], 0xAA);  // the skipped byte keeps what the buffer held
    EXPECT_STREQ(reinterpret_cast<char *>(m.buffer + 2), "hello");
    EXPECT_EQ(m.msg.cursize, 8);

    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadBits(&m.msg, 3), 6);
    EXPECT_STREQ(MSG_ReadString(&m.msg), "hello");
    EXPECT_EQ(m.msg.readcount, 8);
}

TEST(MsgBits, BadWidthsAreDropErrors) {
    // A signed width stops at -31; a full word is written with 32, so -32 is refused just like 0
    // and 33.
    for (int bits : {0, 33, -32, 100}) {
        Message m;
        EXPECT_EQ(CatchDrop([&] { MSG_WriteBits(&m.msg, 1, bits); }),
                  "MSG_WriteBits: bad bits " + std::to_string(bits));
    }
}

TEST(MsgBits, FewerThanFourBytesLeftOnlySetsOverflowed) {
    Message m(6);
    MSG_WriteBits(&m.msg, 3, 2);  // 5 bytes left: a 32-bit value still fits
    // 2 + 32 = 34 bits make five started bytes with two bits used in the last.
    MSG_WriteLong(&m.msg, -1);
    EXPECT_FALSE(m.msg.overflowed);
    EXPECT_EQ(m.msg.cursize, 5);
    // The started byte has six free bits, but the writer does not look at them: it asks for four
    // unused bytes whatever the width, and 6 - 5 = 1 is too few. The message must stay exactly as
    // it was apart from the flag.
    MSG_WriteBits(&m.msg, 1, 1);  // 1 byte left
    EXPECT_TRUE(m.msg.overflowed);
    EXPECT_EQ(m.msg.cursize, 5);
    EXPECT_EQ(m.msg.bit, 2);
    EXPECT_EQ(m.buffer[5], 0xAA);
    MSG_WriteBits(&m.msg, 1, 0);  // checked for room before the width
    EXPECT_EQ(m.msg.cursize, 5);
}

TEST(MsgRead, PastTheDataGivesMinusOneAndMovesOn) {
    std::vector<byte> buffer = {0xFF, 0xFF, 0x7F};
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    // The bytes were put in the buffer by hand, so the count of valid bytes is set by hand as
    // well.
    msg.cursize = 3;
    // The value -1 alone cannot tell a failed read from real data for every width: 16 set bits
    // give 65535 here, but a signed or 32-bit field of set bits is -1 too. Comparing readcount
    // with cursize is the sure test.
    EXPECT_EQ(MSG_ReadShort(&msg), 65535);  // no sign extension while the data lasts
    EXPECT_EQ(MSG_ReadShort(&msg), -1);     // one byte left
    EXPECT_GT(msg.readcount, msg.cursize);  // parsers see the bad read
    EXPECT_EQ(MSG_ReadByte(&msg), -1);
    EXPECT_EQ(MSG_ReadLong(&msg), -1);
    EXPECT_EQ(MSG_ReadBits(&msg, -7), -1);

    MSG_BeginReading(&msg);
    MSG_ReadBits(&msg, 9);
    EXPECT_EQ(MSG_ReadLong(&msg), -1);  // needs byte 4 of 3
    MSG_BeginReading(&msg);
    MSG_ReadBits(&msg, 4);
    EXPECT_EQ(MSG_ReadByte(&msg), 0xFF);
    // Twelve of the 24 bits are used, so exactly twelve remain: the upper half of byte 1, 0xF, and
    // above it byte 2, 0x7F. 0xF | 0x7F << 4 = 0x7FF.
    EXPECT_EQ(MSG_ReadBits(&msg, 12), 0x7FF);  // the last byte's bits are all there
}

TEST(MsgRead, NeverLooksBeyondTheBuffer) {
    // A size larger than the buffer (a broken caller) still reads only the
    // buffer; the sanitizer shows any stray access.
    std::vector<byte> buffer(2, 0x55);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), 2);
    // cursize claims 100 bytes where the buffer has 2, so a reader that checked cursize alone
    // would run off the vector.
    msg.cursize = 100;
    EXPECT_EQ(MSG_ReadShort(&msg), 0x5555);
    EXPECT_EQ(MSG_ReadBits(&msg, 1), -1);
    byte data[3];
    MSG_ReadData(&msg, data, 3);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[2], 0xFF);
}

TEST(MsgRead, DataPastTheEndReadsAsFF) {
    Message m;
    MSG_WriteData(&m.msg, "ab", 2);
    MSG_BeginReading(&m.msg);
    byte data[4];
    MSG_ReadData(&m.msg, data, 4);
    const byte expected[] = {'a', 'b', 0xFF, 0xFF};
    EXPECT_EQ(memcmp(data, expected, 4), 0);
}

TEST(MsgSpace, OverflowRestartsTheMessageWhenAllowed) {
    // 10 + 8 = 18 bytes do not fit in 16. The message starts over, so the first ten bytes are lost
    // and the eight new ones stand at the front. overflowed is the sender's only lasting sign that
    // earlier data is gone.
    Message m(16);
    m.msg.allowoverflow = 1;
    MSG_WriteData(&m.msg, "0123456789", 10);
    PrintCapture capture;
    MSG_WriteData(&m.msg, "abcdefgh", 8);
    EXPECT_EQ(capture.Text(), "MSG_GetSpace: overflow\n");
    EXPECT_TRUE(m.msg.overflowed);
    EXPECT_EQ(m.msg.cursize, 8);
    EXPECT_EQ(memcmp(m.buffer, "abcdefgh", 8), 0);
}

TEST(MsgSpaceDeathTest, OverflowWithoutPermissionIsFatal) {
    Message m(16);
    MSG_WriteData(&m.msg, "0123456789", 10);
    // PrintToStderr runs inside the child process because the death test matches its pattern
    // against stderr.
    EXPECT_EXIT((PrintToStderr(), MSG_WriteData(&m.msg, "abcdefgh", 8)), testing::ExitedWithCode(3),
                "MSG_GetSpace: overflow without allowoverflow set");
    // allowoverflow does not help here: starting over frees at most 16 bytes, and 17 are asked
    // for.
    m.msg.allowoverflow = 1;
    EXPECT_EXIT((PrintToStderr(), MSG_GetSpace(&m.msg, 17)), testing::ExitedWithCode(3),
                "MSG_GetSpace: 17 is > full buffer size");
}

// --- Strings -----------------------------------------------------------------------

TEST(MsgString, LongestStringIsWrittenWholeAndTheNextFieldFollows) {
    Message m;
    // 1023 characters and the zero take 1024 bytes, the most that the writer accepts; "next" adds
    // 5.
    std::string text(1023, 'x');
    MSG_WriteString(&m.msg, text.c_str());
    MSG_WriteString(&m.msg, "next");
    EXPECT_EQ(m.msg.cursize, 1024 + 5);
    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadString(&m.msg), text);
    EXPECT_STREQ(MSG_ReadString(&m.msg), "next");
}

TEST(MsgString, OverlongTextIsCutButReadToItsEnd) {
    Message m;
    std::string text(1500, 'y');
    // MSG_WriteData has no string limit, so it can put 1500 characters and their zero into the
    // message, which MSG_WriteString would refuse. The reader keeps 1023 characters but must
    // consume the rest, or the next read would start in the middle of the y's.
    MSG_WriteData(&m.msg, text.c_str(), 1501);
    MSG_WriteString(&m.msg, "next");
    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadString(&m.msg), std::string(1023, 'y'));
    EXPECT_STREQ(MSG_ReadString(&m.msg), "next");
}

TEST(MsgString, TooLongStringIsWrittenEmpty) {
    Message m;
    std::string text(1024, 'x');
    PrintCapture capture;
    // 1024 characters leave no place for the zero. The text is not cut but replaced by an empty
    // string, one zero byte, so the reader still finds a string at this place. A null pointer
    // writes the same, which makes two bytes together.
    MSG_WriteString(&m.msg, text.c_str());
    EXPECT_EQ(capture.Text(), "MSG_WriteString: MAX_STRING_CHARS");
    MSG_WriteString(&m.msg, nullptr);
    EXPECT_EQ(m.msg.cursize, 2);
    EXPECT_EQ(m.buffer[0], 0);
    EXPECT_EQ(m.buffer[1], 0);
}

TEST(MsgString, HighBytesAndPercentReadAsDots) {
    Message m;
    // The byte 0xE9, the percent sign and the byte 0x80 each turn into one dot, so the length of
    // the text does not change.
    MSG_WriteString(&m.msg, "caf\xE9 100%\x80");
    MSG_BeginReading(&m.msg);
    EXPECT_STREQ(MSG_ReadString(&m.msg), "caf. 100..");
}

TEST(MsgString, ReaderStopsAtTheEndOfTheData) {
    Message m;
    // The end of the data ends the string just as a zero would, and a further read gives an empty
    // string.
    MSG_WriteData(&m.msg, "abc", 3);  // no terminator
    MSG_BeginReading(&m.msg);
    EXPECT_STREQ(MSG_ReadString(&m.msg), "abc");
    EXPECT_STREQ(MSG_ReadString(&m.msg), "");
}

TEST(MsgString, LineReaderStopsAtLineEndsAndKeepsItsOwnBuffer) {
    Message m;
    MSG_WriteString(&m.msg, "first\nsecond");
    MSG_WriteString(&m.msg, "other");
    MSG_BeginReading(&m.msg);
    // The returned pointer leads to storage that the next MSG_ReadStringLine overwrites: line
    // reads "first" here and "second" after the following call. MSG_ReadString uses other storage
    // and leaves line alone. Copy the text if it has to outlast another read of the same kind.
    char *line = MSG_ReadStringLine(&m.msg);
    EXPECT_STREQ(line, "first");
    EXPECT_STREQ(MSG_ReadStringLine(&m.msg), "second");
    char *text = MSG_ReadString(&m.msg);
    EXPECT_STREQ(text, "other");
    EXPECT_STREQ(line, "second");
}

// --- User commands ---------------------------------------------------------------------

TEST(MsgUsercmd, ChainOfCommandsRoundTrips) {
    usercmd_s cmds[3] = {};
    cmds[0].serverTime = 1000;
    cmds[0].angles[1] = 0xFFFF;
    cmds[0].forwardmove = -128;
    cmds[0].buttons = 0x10;
    cmds[1] = cmds[0];
    cmds[1].serverTime = 1050;
    cmds[1].rightmove = 127;
    cmds[1].weapon = 200;
    cmds[1].oneShotCmd = 3;
    cmds[2] = cmds[1];  // unchanged: one bit per field

    Message m;
    // The first command is coded against a zeroed one and each later command against the one
    // before it. The reader must use the same bases in the same order.
    usercmd_s null = {};
    MSG_WriteDeltaUsercmd(&m.msg, &null, &cmds[0]);
    MSG_WriteDeltaUsercmd(&m.msg, &cmds[0], &cmds[1]);
    int before = WrittenBits(m.msg);
    MSG_WriteDeltaUsercmd(&m.msg, &cmds[1], &cmds[2]);
    // Ten fields make ten bits: the server time, three angles, three moves, the buttons, the
    // weapon and oneShotCmd.
    EXPECT_EQ(WrittenBits(m.msg) - before, 10);

    MSG_BeginReading(&m.msg);
    usercmd_s read[3];
    // The filler makes a field that the reader forgets to set differ from the expected zeros.
    memset(read, 0x5A, sizeof(read));
    MSG_ReadDeltaUsercmd(&m.msg, &null, &read[0]);
    // The base is the command just read and not the one sent, so an error in one would carry on
    // into the next.
    MSG_ReadDeltaUsercmd(&m.msg, &read[0], &read[1]);
    MSG_ReadDeltaUsercmd(&m.msg, &read[1], &read[2]);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(read[i].serverTime, cmds[i].serverTime);
        EXPECT_EQ(read[i].angles[1], cmds[i].angles[1]);
        EXPECT_EQ(read[i].forwardmove, cmds[i].forwardmove);
        EXPECT_EQ(read[i].rightmove, cmds[i].rightmove);
        EXPECT_EQ(read[i].upmove, 0);
        EXPECT_EQ(read[i].buttons, cmds[i].buttons);
        EXPECT_EQ(read[i].weapon, cmds[i].weapon);
        EXPECT_EQ(read[i].oneShotCmd, cmds[i].oneShotCmd);
    }
    EXPECT_EQ(m.msg.readcount, m.msg.cursize);
}

TEST(MsgUsercmd, OnlyLowSixteenBitsOfAnglesAndButtonsTravel) {
    usercmd_s null = {}, cmd = {};
    // 0x12345 loses everything above its low 16 bits and arrives as 0x2345; likewise 0x70001
    // arrives as 1.
    cmd.angles[0] = 0x12345;
    cmd.buttons = 0x70001;
    Message m;
    MSG_WriteDeltaUsercmd(&m.msg, &null, &cmd);
    MSG_BeginReading(&m.msg);
    usercmd_s read;
    MSG_ReadDeltaUsercmd(&m.msg, &null, &read);
    EXPECT_EQ(read.angles[0], 0x2345);
    EXPECT_EQ(read.buttons, 1);
}

// --- Player states ----------------------------------------------------------------------

const netField_t *FieldNamed(const char *name) {
    // The names are matched exactly, with the index of an array element as part of the name. An
    // unknown name gives null, which most callers use without a check, so a renamed row would
    // crash them.
    for (const netField_t &field : playerStateFields)
        if (!strcmp(field.name, name))
            return &field;
    return nullptr;
}

// The table gives byte offsets, not members. Copying four bytes works for int and float words
// alike and keeps clear of the aliasing rules.
void SetWord(playerState_s *ps, int offset, int word) { memcpy(reinterpret_cast<byte *>(ps) + offset, &word, 4); }
void SetFloat(playerState_s *ps, int offset, float f) { memcpy(reinterpret_cast<byte *>(ps) + offset, &f, 4); }

// Each count comes from a new message, so it holds nothing but this one delta. A null from stands
// for an all-zero state.
int DeltaBits(const playerState_s *from, const playerState_s *to) {
    Message m;
    MSG_WriteDeltaPlayerstate(&m.msg, from, to);
    return WrittenBits(m.msg);
}

TEST(MsgPlayerstate, TableRowsAndOffsets) {
    ASSERT_NE(FieldNamed("forceRageRecoveryTime"), nullptr);
    EXPECT_EQ(FieldNamed("forceRageRecoveryTime")->offset, 4852);
    EXPECT_EQ(FieldNamed("eventParms[1]")->offset, 128);
    // The negative width marks a signed field of nine bits. A width of 0 marks a float.
    EXPECT_EQ(FieldNamed("eventParms[1]")->bits, -9);
    EXPECT_EQ(FieldNamed("serverViewOrg[2]")->offset, 616);
    // The delta carries neither names nor row numbers, so the position of a row in the table is
    // part of the format: moving one would make the two sides disagree.
    EXPECT_STREQ(playerStateFields[44].name, "saberColor");
    EXPECT_STREQ(playerStateFields[49].name, "saberInFlight");
}

TEST(MsgPlayerstate, DeltaAgainstItselfCostsOneBitPerRowAndArray) {
    playerState_s ps;
    memset(&ps, 0x3C, sizeof(ps));
    // 56 table rows and 5 arrays, one clear flag each.
    EXPECT_EQ(DeltaBits(&ps, &ps), 61);
    playerState_s zero{};
    EXPECT_EQ(DeltaBits(nullptr, &zero), 61);
}

TEST(MsgPlayerstate, FloatFieldCosts) {
    struct Case {
        float value;
        int bits;  // changed bit included
    };
    // A whole number from -4096 to 4095 costs 1 changed bit + 1 non-zero bit + 1 form bit + 13
    // bits = 16. Other values go out as 32 raw bits, 35 together. 4096 would need 4096 + 4096 =
    // 8192, one more than 13 bits can hold. -0.0 differs from 0.0 as a word, so the row counts as
    // changed, but as a number it is zero and ends after the second bit.
    const Case cases[] = {
        {3.0f, 16},     {3.5f, 35}, {-4096.0f, 16}, {4096.0f, 35}, {4095.0f, 16},
        {-4097.0f, 35}, {-0.0f, 2}, {1e30f, 35},    {0.25f, 35},   {-1.0f, 16},
    };
    const netField_t *field = FieldNamed("origin[1]");
    for (const Case &c : cases) {
        playerState_s from{}, to{};
        SetFloat(&to, field->offset, c.value);
        // 60 of the 61 flags belong to the other rows and the arrays; the rest is the cost of this
        // one row.
        EXPECT_EQ(DeltaBits(&from, &to) - 60, c.bits) << c.value;

        Message m;
        MSG_WriteDeltaPlayerstate(&m.msg, &from, &to);
        MSG_BeginReading(&m.msg);
        playerState_s read;
        MSG_ReadDeltaPlayerstate(&m.msg, &from, &read);
        EXPECT_EQ(read.origin[1], c.value == 0.0f ? 0.0f : c.value);
        EXPECT_FALSE(std::signbit(read.origin[1]) && c.value == 0.0f);  // -0.0 arrives as +0.0
    }
}

TEST(MsgPlayerstate, IntegerChangedToZeroCostsTwoBits) {
    for (const netField_t &field : playerStateFields) {
        // Rows of width 0 are floats, whose zero is covered by the float costs above.
        if (field.bits == 0)
            continue;
        playerState_s from{}, to{};
        SetWord(&from, field.offset, 1);
        EXPECT_EQ(DeltaBits(&from, &to) - 60, 2) << field.name;
    }
}

// A state in which every sent word holds a value that fits its width.
playerState_s FullState() {
    playerState_s ps{};
    int i = 0;
    for (const netField_t &field : playerStateFields) {
        i++;
        if (field.bits == 0) {
            // Odd rows get whole numbers and even rows a fraction, so both forms of a float are
            // sent: row 1 would hold -4095 and row 2 2.375.
            SetFloat(&ps, field.offset, i % 2 ? static_cast<float>(-4096 + i) : i + 0.375f);
        } else {
            int n = field.bits < 0 ? -field.bits : field.bits;
            // top is the highest bit of the field, and each value has it set, so a width one bit
            // too small shows. For -9 bits top is 256 and the value -256 + low, for 8 bits it is
            // 128 | low. low is made from the row number, which helps to tell mixed-up rows apart.
            unsigned int top = 1u << (n - 1);
            int low = static_cast<int>(i & (top - 1));
            SetWord(&ps, field.offset, field.bits < 0 ? -static_cast<int>(top) + low : static_cast<int>(top) | low);
        }
    }
    // One loop fills three arrays, so persistant and powerups must have at least MAX_STATS
    // entries. The values use the whole width: the stats have bit 31 set, and the persistant ones
    // are negative but fit in 16 signed bits.
    for (int k = 0; k < MAX_STATS; k++) {
        ps.stats[k] = static_cast<int>(0x80000000u | k);
        ps.persistant[k] = -30000 + k;
        ps.powerups[k] = -k - 1;
    }
    for (int k = 0; k < MAX_WEAPONS_AMMO; k++)
        ps.ammo[k] = -k - 1;
    for (int k = 0; k < MAX_INVENTORY; k++)
        ps.inventory[k] = 65535 - k;
    return ps;
}

TEST(MsgPlayerstate, RoundTripFromNullRestoresEveryFieldAndZerosTheRest) {
    playerState_s sent = FullState();
    memset(sent.reserved163, 0x77, sizeof(sent.reserved163));  // never travels
    Message m;
    MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &sent);
    EXPECT_FALSE(m.msg.overflowed);

    playerState_s read;
    // The filler shows that the reader builds the whole structure, including words that have no
    // row, and does not rely on what the target held.
    memset(&read, 0x5A, sizeof(read));
    MSG_BeginReading(&m.msg);
    MSG_ReadDeltaPlayerstate(&m.msg, nullptr, &read);
    EXPECT_EQ(m.msg.readcount, m.msg.cursize);

    playerState_s expected = sent;
    // These words are not sent, so the reader takes them from the base, which is all zero for a
    // null pointer.
    memset(expected.reserved163, 0, sizeof(expected.reserved163));
    EXPECT_EQ(memcmp(&read, &expected, sizeof(read)), 0);
    EXPECT_EQ(read.inventory[14], 65521);
    EXPECT_EQ(read.ammo[9], -10);
    EXPECT_EQ(read.pm_time, -32768 + 5);
}

TEST(MsgPlayerstate, UnchangedWordsKeepTheBaseValues) {
    playerState_s from = FullState();
    memset(from.reserved163, 0x11, sizeof(from.reserved163));
    playerState_s to = from;
    to.origin[2] = 12.5f;
    to.ammo[3] = 40;
    to.weapon = 0;
    Message m;
    MSG_WriteDeltaPlayerstate(&m.msg, &from, &to);
    // The 61 flags; 34 more bits for 12.5, which is not a whole number; 1 for the weapon, whose
    // non-zero bit is clear; 16 for the ammo mask and 16 for its one changed entry.
    EXPECT_EQ(WrittenBits(m.msg), 61 + 34 + 1 + 16 + 16);

    MSG_BeginReading(&m.msg);
    playerState_s read;
    MSG_ReadDeltaPlayerstate(&m.msg, &from, &read);
    EXPECT_EQ(memcmp(&read, &to, sizeof(read)), 0);

    MSG_BeginReading(&m.msg);
    // Base and target are the same object here, so the reader must not clear or overwrite a word
    // before it has taken the base value from it.
    MSG_ReadDeltaPlayerstate(&m.msg, &from, &from);  // in place
    EXPECT_EQ(memcmp(&from, &to, sizeof(from)), 0);
}

TEST(MsgPlayerstate, MaskBitsBeyondAnArrayAreIgnored) {
    playerState_s from{};
    from.inventory[0] = 9;
    from.reserved122[0] = 0x1234;  // the word after the inventory
    Message m;
    MSG_WriteBits(&m.msg, 0, 32);  // no row changed
    MSG_WriteBits(&m.msg, 0, 24);
    MSG_WriteBits(&m.msg, 0, 2);  // stats, persistant
    MSG_WriteBits(&m.msg, 1, 1);  // ammo: only entries 10 to 15
    // Ammo has ten entries, 0 to 9, so these six mask bits name nothing. The reader must neither
    // store nor consume a value for them, and none is written here.
    MSG_WriteBits(&m.msg, 0xFC00, 16);
    MSG_WriteBits(&m.msg, 0, 1);  // powerups
    MSG_WriteBits(&m.msg, 1, 1);  // inventory: all 16 bits, 16 values
    MSG_WriteBits(&m.msg, 0xFFFF, 16);
    // Inventory has 15 entries. A reader that trusted the sixteenth mask bit would store 115 in
    // the word behind the array, which holds 0x1234 to reveal it.
    for (int i = 0; i < 16; i++)
        MSG_WriteBits(&m.msg, 100 + i, 16);

    playerState_s read;
    MSG_BeginReading(&m.msg);
    MSG_ReadDeltaPlayerstate(&m.msg, &from, &read);
    for (int i = 0; i < MAX_INVENTORY; i++)
        EXPECT_EQ(read.inventory[i], 100 + i);
    EXPECT_EQ(read.reserved122[0], 0x1234);
    for (int i = 0; i < MAX_WEAPONS_AMMO; i++)
        EXPECT_EQ(read.ammo[i], 0);
    // 349 bits were written, 44 started bytes; without the last value 333 are read, which is 42.
    EXPECT_EQ(m.msg.readcount, m.msg.cursize - 2);  // the sixteenth value is left unread
}

// The delta's bits as the written format lays them out, read with the oracle:
// per row a change flag, then for an integer a non-zero flag and the value,
// for a float a non-zero flag, a whole-number flag and 13 biased bits or all
// 32; per array a flag, a 16-bit mask and the changed entries.
TEST(MsgPlayerstate, WireBitsFollowTheWrittenFormat) {
    struct Array {
        int offset, count, bits;
    };
    // The order of this table is the order of the arrays in the message, and a negative width
    // again means signed entries.
    const Array arrays[] = {
        {static_cast<int>(offsetof(playerState_s, stats)), MAX_STATS, 32},
        {static_cast<int>(offsetof(playerState_s, persistant)), MAX_PERSISTANT, -16},
        {static_cast<int>(offsetof(playerState_s, ammo)), MAX_WEAPONS_AMMO, -16},
        {static_cast<int>(offsetof(playerState_s, powerups)), MAX_POWERUPS, 32},
        {static_cast<int>(offsetof(playerState_s, inventory)), MAX_INVENTORY, 16},
    };
    playerState_s full = FullState(), few = full;
    few.commandTime += 50;
    few.origin[0] = 0;
    few.velocity[1] = 120.0f;
    few.viewangles[1] = 91.5f;
    few.weapon = 0;
    few.ammo[9] = -7;
    // Three situations: everything against a null base, a few changes against a full state, and no
    // change at all.
    const playerState_s *pairs[][2] = {{nullptr, &full}, {&full, &few}, {&few, &few}};
    for (const auto &pair : pairs) {
        playerState_s from = pair[0] ? *pair[0] : playerState_s{}, expect = from;
        Message m;
        MSG_WriteDeltaPlayerstate(&m.msg, pair[0], pair[1]);
        int pos = 0;
        // Takes the next bits through the oracle and moves on. MSG_ReadBits is left out on
        // purpose: a mistake that writer and reader share would cancel out in a round trip but not
        // here.
        auto take = [&](int bits) {
            long long v = OracleBits(m.buffer, pos, bits);
            pos += bits < 0 ? -bits : bits;
            return static_cast<int>(v);
        };
        for (const netField_t &field : playerStateFields) {
            if (!take(1))
                continue;
            // Zero is the result when the non-zero flag is clear; the same word is integer 0 and
            // float 0.0.
            int word = 0;
            if (field.bits == 0) {
                if (take(1)) {
                    bool full = take(1);
                    // The 13 bits hold the number plus 4096, so 120 is sent as 4216.
                    float whole = full ? 0 : static_cast<float>(take(13) - 4096);
                    // The expected state is filled word by word, so the float's bits are copied
                    // and its value is not converted to an integer.
                    memcpy(&word, &whole, 4);
                    if (full)
                        word = take(32);
                }
            } else if (take(1)) {
                word = take(field.bits);
            }
            SetWord(&expect, field.offset, word);
        }
        for (const Array &a : arrays) {
            if (!take(1))
                continue;
            // The mask is 16 bits wide for every array, even for ammo with its ten entries.
            int mask = take(16);
            for (int i = 0; i < a.count; i++)
                if (mask & (1 << i))
                    SetWord(&expect, a.offset + 4 * i, take(a.bits));
        }
        // The walk must end exactly at the last written bit, which rules out extra bits after the
        // inventory.
        EXPECT_EQ(pos, WrittenBits(m.msg));
        EXPECT_EQ(memcmp(&expect, pair[1], sizeof(expect)), 0);
    }
}

TEST(MsgPlayerstate, ChangeFlagsStopAtTheSameRoomAsOtherWrites) {
    playerState_s full = FullState();
    // With so little room the first rows already run out. A change flag is a single bit but must
    // obey the four-byte rule too, and the filler byte just behind the message must stay as it
    // was.
    for (int size : {4, 5, 6, 9}) {
        Message m(size);
        MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &full);
        EXPECT_TRUE(m.msg.overflowed) << size;
        EXPECT_LE(m.msg.cursize, size) << size;
        EXPECT_EQ(m.buffer[size], 0xAA) << size;
    }
}

TEST(MsgPlayerstate, TruncatedMessageReadsMinusOnes) {
    playerState_s sent = FullState();
    Message m;
    MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &sent);
    // The buffer still holds the full delta, so the reader has to go by cursize. 24 bits remain,
    // while commandTime alone needs 1 + 1 + 32 = 34. From there on flags read as -1, which counts
    // as set.
    m.msg.cursize = 3;
    playerState_s read;
    MSG_BeginReading(&m.msg);
    MSG_ReadDeltaPlayerstate(&m.msg, nullptr, &read);
    EXPECT_GT(m.msg.readcount, m.msg.cursize);
    EXPECT_EQ(read.commandTime, -1);    // its 32 bits run past the end
    EXPECT_EQ(read.inventory[14], -1);  // a mask of -1 and entries of -1
}

TEST(MsgPlayerstate, TraceLevelPrintsFieldsAndBitCount) {
    // cl_shownet is a global pointer that other tests share, so the old one is kept and put back
    // at the end.
    cvar_t *saved = cl_shownet;
    cl_shownet = Cvar_Get("cl_shownet", "0", 0);
    Cvar_Set("cl_shownet", "4");
    playerState_s from{}, to{};
    to.commandTime = 77;
    to.origin[0] = 2.5f;
    to.stats[1] = 3;
    Message m;
    MSG_WriteBits(&m.msg, 0, 8);
    MSG_WriteDeltaPlayerstate(&m.msg, &from, &to);
    MSG_BeginReading(&m.msg);
    MSG_ReadBits(&m.msg, 8);
    playerState_s read;
    PrintCapture capture;
    MSG_ReadDeltaPlayerstate(&m.msg, &from, &read);
    std::string printed = capture.Text();
    // 61 flags + 33 for commandTime (non-zero bit and 32) + 34 for 2.5 + 48 for the stats (mask
    // and one entry) = 176. The 8 bits read beforehand are not counted.
    EXPECT_EQ(printed, "  1: playerstate commandTime:77 origin[0]:2.500000 PS_STATS  (176 bits)\n");
    Cvar_Set("cl_shownet", "0");
    cl_shownet = saved;
}

// --- Entity records ----------------------------------------------------------------------

class MsgEntity : public testing::Test {
protected:
    entityState_s ring[512];
    void SetUp() override {
        memset(ring, 0, sizeof(ring));
        // Writer and reader both find the ring through the global svs, so an index written by one
        // can be resolved by the other.
        svs.snapshotEntities = ring;
        svs.numSnapshotEntities = 512;
    }
    void TearDown() override {
        // The ring is a member of the fixture and goes away with it, so the global must not keep
        // pointing there.
        svs.snapshotEntities = nullptr;
        svs.numSnapshotEntities = 0;
    }
};

TEST_F(MsgEntity, RecordsCarryTheRingIndexAndCopyTheWholeState) {
    // Every word of the record gets its own value, so a member that is not copied shows. Float
    // members receive integer patterns, which is why the check compares bytes and not numbers.
    for (int i = 0; i < 69; i++)
        reinterpret_cast<int *>(&ring[300])[i] = i * 7 + 1;
    // The loop also overwrote number, so it is set again to match the one written.
    ring[300].number = 42;

    Message m;
    MSG_WriteEntity(&m.msg, &ring[300], 42);
    // 10 bits of entity number, 1 flag and a 32-bit ring index: the state itself does not travel.
    // A null state ends after the flag, which makes 11.
    EXPECT_EQ(WrittenBits(m.msg), 43);
    MSG_WriteEntity(&m.msg, nullptr, 17);
    EXPECT_EQ(WrittenBits(m.msg), 43 + 11);
    MSG_WriteBits(&m.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);

    MSG_BeginReading(&m.msg);
    entityState_s state;
    // The number belongs to the caller: it is read first, and MSG_ReadEntity goes on from the
    // flag. That lets the caller see ENTITYNUM_NONE and stop, since no record follows it.
    EXPECT_EQ(MSG_ReadBits(&m.msg, GENTITYNUM_BITS), 42);
    MSG_ReadEntity(&m.msg, &state);
    EXPECT_EQ(memcmp(&state, &ring[300], sizeof(state)), 0);
    EXPECT_EQ(MSG_ReadBits(&m.msg, GENTITYNUM_BITS), 17);
    MSG_ReadEntity(&m.msg, &state);
    EXPECT_EQ(state.number, ENTITYNUM_NONE);
    EXPECT_EQ(state.origin[0], 0.0f);
    EXPECT_EQ(MSG_ReadBits(&m.msg, GENTITYNUM_BITS), ENTITYNUM_NONE);
}

TEST_F(MsgEntity, IndexOutsideTheRingIsADrop) {
    // 512 is the first index behind the ring. A negative index and the largest int must be refused
    // before they are used to form an address.
    for (int index : {512, -2, 0x7FFFFFFF}) {
        Message m;
        // A clear flag announces that an index follows.
        MSG_WriteBits(&m.msg, 0, 1);
        MSG_WriteBits(&m.msg, index, 32);
        MSG_BeginReading(&m.msg);
        entityState_s state;
        EXPECT_EQ(CatchDrop([&] { MSG_ReadEntity(&m.msg, &state); }),
                  "MSG_ReadEntity: bad snapshot entity index " + std::to_string(index));
    }
    Message m;  // the index cut off by the end of the message
    MSG_WriteBits(&m.msg, 0, 1);
    // Just 7 of the index's 32 bits are there, so the read gives -1. The range check turns that
    // down as well, and a cut-off message needs no test of its own.
    MSG_WriteBits(&m.msg, 5, 7);
    MSG_BeginReading(&m.msg);
    entityState_s state;
    EXPECT_EQ(CatchDrop([&] { MSG_ReadEntity(&m.msg, &state); }), "MSG_ReadEntity: bad snapshot entity index -1");
}

TEST_F(MsgEntity, NoRingIsADrop) {
    // The entry count stays at 512, so index 0 passes the range check; the null ring has to be
    // noticed separately.
    svs.snapshotEntities = nullptr;
    Message m;
    MSG_WriteBits(&m.msg, 0, 1);
    MSG_WriteBits(&m.msg, 0, 32);
    MSG_BeginReading(&m.msg);
    entityState_s state;
    EXPECT_EQ(CatchDrop([&] { MSG_ReadEntity(&m.msg, &state); }), "MSG_ReadEntity: bad snapshot entity index 0");
}

using MsgEntityDeathTest = MsgEntity;

TEST_F(MsgEntityDeathTest, StateOutsideTheRingIsFatal) {
    // A state outside the ring has no index to send. On the writing side this ends the program,
    // while a bad index in a received message is a drop error.
    entityState_s stray{};
    Message m;
    EXPECT_EXIT((PrintToStderr(), MSG_WriteEntity(&m.msg, &stray, 1)), testing::ExitedWithCode(3),
                "MSG_WriteEntity: state is not in the snapshot entity ring");
}

}  // namespace
