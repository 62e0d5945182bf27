// The subband synthesis family: window routines on known rings, the sample
// conversions, ring positions, the members' channel layouts, both layer III
// channels in one call, and the wide twins against the portable members.
// Fixture: rings and subband rows filled in the test, sums worked out here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mp3/mp3_decoder.h"

namespace {

// Runs f with pMP3Stream at a freshly set-up stream of its own.
class Mp3Synth : public testing::Test {
protected:
    // Points the global pMP3Stream at the fixture's own zeroed stream before sbt_init runs, so
    // ring positions and ring contents start fresh for each test.
    void SetUp() override {
        memset(&stream_, 0, sizeof(stream_));
        pMP3Stream = &stream_;
        sbt_init();
    }
    // The fixture's stream goes away with the fixture, so the global pointer has to be put back on
    // _MP3Stream.
    void TearDown() override { pMP3Stream = &_MP3Stream; }
    MP3STREAM stream_;
};

TEST(Mp3Window, KnownRings) {
    std::vector<float> ring(512, 0.0f);
    short pcm[32];
    byte pcm8[32];

    // A lone nonzero ring entry makes each output one window coefficient times 1000000, cut to an
    // integer. Entry 24 reaches outputs 8 and 24 at full rate. In 8 bits, 30 falls in the same
    // step as silence (128), while -198 shifts down to -1 and gives 127.
    ring[24] = 1000000.0f;
    window(ring.data(), 0, pcm);
    windowB(ring.data(), 0, pcm8);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(pcm[i], i == 8 ? 30 : i == 24 ? -198 : 0) << i;
        EXPECT_EQ(pcm8[i], i == 24 ? 127 : 128) << i;
    }

    // The earlier impulse is cleared first, so that each expected value still comes from a single
    // ring entry.
    ring[24] = 0.0f;
    ring[32] = 1000000.0f;
    window(ring.data(), 0, pcm);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(pcm[i], i == 16 ? -1586 : 0) << i;
    }

    ring[32] = 0.0f;
    ring[24] = 1000000.0f;
    // The same entry 24 that reached two outputs at full rate reaches just sample 0 of the 16 at
    // half rate.
    window16(ring.data(), 0, pcm);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(pcm[i], i == 0 ? -442 : 0) << i;
    }
}

TEST(Mp3Window, DualRoutinesWriteEveryOtherSample) {
    std::vector<float> ring(512, 0.0f);
    ring[24] = 1000000.0f;
    short pcm[64];
    // 777 marks samples that were not written. The dual routines store at a stride of two, leaving
    // the gaps for the other channel.
    for (short &v : pcm) {
        v = 777;
    }
    window_dual(ring.data(), 0, pcm);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(pcm[2 * i], i == 8 ? 30 : i == 24 ? -198 : 0);
        EXPECT_EQ(pcm[2 * i + 1], 777);
    }
    // Room for 8 samples of two interleaved channels. The odd bytes must keep their 7.
    byte pcm8[16];
    memset(pcm8, 7, sizeof(pcm8));
    windowB8_dual(ring.data(), 0, pcm8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pcm8[2 * i + 1], 7);
    }
}

TEST(Mp3Window, Conversions) {
    struct Conversion {
        float sum;
        short pcm16;
        byte pcm8;
    };
    // The sum is clamped to the 16-bit range and cut toward zero, so -0.9 gives 0 and -1.5 gives
    // -1. The 8-bit value is the high byte of that result, moved up by 128: -257 shifts down to -2
    // and gives 126, while 255.9 becomes 255, shifts to 0 and gives 128.
    const Conversion cases[] = {
        {32767.9f, 32767, 255}, {40000.0f, 32767, 255}, {1e9f, 32767, 255}, {-0.9f, 0, 128},
        {-32768.5f, -32768, 0}, {-1e9f, -32768, 0},     {255.9f, 255, 128}, {256.0f, 256, 129},
        {-1.5f, -1, 127},       {-257.0f, -257, 126},   {0.0f, 0, 128},     {32767.0f, 32767, 255},
    };
    for (const Conversion &c : cases) {
        EXPECT_EQ(mp3_sample16(c.sum), c.pcm16) << c.sum;
        EXPECT_EQ(mp3_sample8(c.sum), c.pcm8) << c.sum;
    }
}

TEST_F(Mp3Synth, SilenceAndRingPositions) {
    std::vector<float> rows(36 * 64, 0.0f);
    std::vector<short> pcm(2304, 1);
    sbt_dual(rows.data(), pcm.data(), 36);
    for (short v : pcm) {
        ASSERT_EQ(v, 0);
    }
    // Each slot moves the position back by 32 within 512 entries, so 36 slots end at -1152 & 511 =
    // 384.
    EXPECT_EQ(stream_.ring_pos, (0 - 36 * 32) & 511);

    struct Position {
        SBT_FUNCTION member;
        int after_one;
    };
    // One step back from 0 wraps to the ring size less the slot length: 512 - 32 = 480, 256 - 16 =
    // 240 and 128 - 8 = 120.
    for (const Position &p : {Position{sbt_mono, 480}, Position{sbt16_mono, 240}, Position{sbt8_mono, 120}}) {
        sbt_init();
        std::vector<byte> out(64, 0);
        p.member(rows.data(), out.data(), 1);
        EXPECT_EQ(stream_.ring_pos, p.after_one);
        // Starts at 1 because one slot is already done. Every call reuses the same 64 bytes, which
        // hold one slot of 32 shorts.
        for (int i = 1; i < 16; i++) {
            p.member(rows.data(), out.data(), 1);
        }
        EXPECT_EQ(stream_.ring_pos, 0) << "16 slots go round the ring";
    }

    sbt_init();
    std::vector<byte> pcm8(1152, 1);
    sbtB_mono(rows.data(), pcm8.data(), 36);
    for (byte v : pcm8) {
        ASSERT_EQ(v, 128);
    }
}

TEST_F(Mp3Synth, NoSlotsWriteNothing) {
    // The rows are loud, so a slot processed by mistake could show up in the output as well as in
    // the ring position.
    std::vector<float> rows(64, 1000.0f);
    short pcm[64] = {};
    for (int n : {0, -1}) {
        sbt_dual(rows.data(), pcm, n);
        EXPECT_EQ(stream_.ring_pos, 0);
    }
    for (short v : pcm) {
        EXPECT_EQ(v, 0);
    }
}

// The ring holds 16 slots, so an input slot affects the output until the 17th slot overwrites it.
// From then on the samples must be exactly 0, with no residue left behind.
TEST_F(Mp3Synth, ImpulseLastsSixteenSlots) {
    std::vector<float> rows(36 * 64, 0.0f);
    rows[3] = 20000.0f;  // subband 3 of the first slot
    std::vector<short> pcm(36 * 32);
    sbt_mono(rows.data(), pcm.data(), 36);
    // Without this check, a member that put out nothing but zeros would pass the loop below.
    bool heard = false;
    for (int i = 0; i < 16 * 32; i++) {
        heard |= pcm[i] != 0;
    }
    EXPECT_TRUE(heard);
    for (int i = 16 * 32; i < 36 * 32; i++) {
        ASSERT_EQ(pcm[i], 0) << "sample " << i;
    }
}

// Random rows for the channel-layout comparisons.
std::vector<float> RandomRows(int slots) {
    std::vector<float> rows(slots * 64);
    unsigned state = 99;
    for (float &v : rows) {
        // The fixed start value makes every run see the same rows. The upper 16 bits are reduced
        // to -2000..2000: 5000 % 4001 - 2000 = -1001.
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 16) % 4001 - 2000);
    }
    return rows;
}

TEST_F(Mp3Synth, LeftAndRightMembersMatchTheDualOne) {
    const std::vector<float> input = RandomRows(36);
    struct Layout {
        SBT_FUNCTION dual, left, right;
        int n;
    };
    for (const Layout &l : {Layout{sbt_dual, sbt_dual_left, sbt_dual_right, 32},
                            Layout{sbt16_dual, sbt16_dual_left, sbt16_dual_right, 16},
                            Layout{sbt8_dual, sbt8_dual_left, sbt8_dual_right, 8}}) {
        std::vector<float> rows = input;
        std::vector<short> both(2 * 36 * l.n), left(36 * l.n), right(36 * l.n);
        // The rings carry history from one call to the next, so each member has to start from
        // silent rings or its first 16 slots would differ.
        sbt_init();
        l.dual(rows.data(), both.data(), 36);
        sbt_init();
        l.left(rows.data(), left.data(), 36);
        sbt_init();
        l.right(rows.data(), right.data(), 36);
        for (int i = 0; i < 36 * l.n; i++) {
            ASSERT_EQ(left[i], both[2 * i]) << l.n << " " << i;
            ASSERT_EQ(right[i], both[2 * i + 1]) << l.n << " " << i;
        }
    }
}

TEST_F(Mp3Synth, EightBitIsTheHighByteOfSixteen) {
    std::vector<float> rows = RandomRows(36);
    std::vector<short> pcm16(2304);
    std::vector<byte> pcm8(2304);
    sbt_dual(rows.data(), pcm16.data(), 36);
    sbt_init();
    sbtB_dual(rows.data(), pcm8.data(), 36);
    for (int i = 0; i < 2304; i++) {
        // Flipping the top bit turns the signed high byte into an unsigned one centred on 128:
        // -198 >> 8 is -1, and the flip and mask give 127.
        ASSERT_EQ(pcm8[i], ((pcm16[i] >> 8) ^ 0x80) & 0xFF) << i;
    }
}

TEST_F(Mp3Synth, LayerThreeStereoFillsOneChannelPerCall) {
    std::vector<float> granule = RandomRows(9);  // 18 slots of 32
    std::vector<short> pcm(2 * 576, 555);
    // For the layer III members the last argument is the channel, not a slot count. One call takes
    // 18 slots of 32 values and fills 576 samples, here the even ones.
    sbt_dual_L3(granule.data(), pcm.data(), 0);
    for (int i = 0; i < 576; i++) {
        ASSERT_EQ(pcm[2 * i + 1], 555) << i;
    }
    // Each channel has its own ring position, so the second one must not have moved yet.
    EXPECT_EQ(stream_.ring2_pos, 0);
    sbt_dual_L3(granule.data(), pcm.data(), 1);
    EXPECT_EQ(stream_.ring_pos, stream_.ring2_pos);
    // Both channels got the same granule from silent rings: same output.
    for (int i = 0; i < 576; i++) {
        ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << i;
    }
    // The single-output member equals the first channel.
    std::vector<short> mono(576);
    sbt_init();
    // Passed channel 1 here, the single-output member must still write its samples side by side
    // from the start of the buffer.
    sbt_mono_L3(granule.data(), mono.data(), 1);
    for (int i = 0; i < 576; i++) {
        ASSERT_EQ(mono[i], pcm[2 * i]) << i;
    }
}

// Granules of both channels, the second 576 floats after the first, as
// layer III hands them over.
std::vector<float> RandomGranules(int granules, unsigned seed) {
    std::vector<float> rows(granules * 2 * 576);
    // The scale is 40 when bits 8 and 9 of the seed are both clear, one pattern in four, which
    // stretches those values to as much as 80000 either way.
    for (float &v : rows) {
        seed = seed * 1664525u + 1013904223u;
        // Some values far beyond the 16-bit range, so that clamping is met.
        v = static_cast<float>(static_cast<int>(seed >> 16) % 4001 - 2000) * ((seed & 0x300) ? 1.0f : 40.0f);
    }
    return rows;
}

// Runs a stereo layer III member over all granules, by one call per granule or by one call per
// channel. T must be the sample type the member writes, and n its samples per slot and channel,
// because the output buffer and the step between granules are sized from them.
template <typename T>
std::vector<T> StereoGranules(SBT_FUNCTION member, const std::vector<float> &input, int n, bool both) {
    std::vector<float> rows = input;
    const int granules = static_cast<int>(rows.size() / 1152);
    std::vector<T> pcm(granules * 2 * 18 * n);
    // Set up once, not per granule, so that history carried across granule borders is compared
    // too.
    sbt_init();
    for (int g = 0; g < granules; g++) {
        float *y = rows.data() + 1152 * g;
        T *out = pcm.data() + g * 2 * 18 * n;
        if (both) {
            member(y, out, SBT_L3_BOTH);
        } else {
            member(y, out, 0);
            // The input moves on to the second channel's 576 values, but out stays the same: the
            // member itself picks the odd samples for channel 1.
            member(y + 576, out, 1);
        }
    }
    return pcm;
}

TEST_F(Mp3Synth, LayerThreeBothChannelsInOneCallMatchTwoCalls) {
    const std::vector<float> rows = RandomGranules(5, 7);
    for (int r = 0; r < 3; r++) {
        const int n = 32 >> r;
        // Odd table entries are the stereo members, two entries per rate, with the 8-bit ones from
        // 6 on. For r = 1 that gives entry 3 with n = 16. Either argument may be evaluated first,
        // which is harmless because each run sets up the rings itself.
        EXPECT_EQ(StereoGranules<short>(sbt_table_L3[2 * r + 1], rows, n, true),
                  StereoGranules<short>(sbt_table_L3[2 * r + 1], rows, n, false))
            << n;
        EXPECT_EQ(StereoGranules<byte>(sbt_table_L3[6 + 2 * r + 1], rows, n, true),
                  StereoGranules<byte>(sbt_table_L3[6 + 2 * r + 1], rows, n, false))
            << n;
    }
    EXPECT_EQ(stream_.ring_pos, stream_.ring2_pos);
}

TEST_F(Mp3Synth, LayerThreeBothChannelsAfterTheRingsPartedTakeOneAtATime) {
    // A granule of the first channel alone (a one-channel frame) leaves the
    // rings apart; both channels then still go to their own rings.
    const std::vector<float> rows = RandomGranules(2, 11);
    std::vector<float> a = rows, b = rows;
    std::vector<short> split(2 * 576 * 2), joined(2 * 576 * 2);
    sbt_init();
    sbt_dual_L3(a.data(), split.data(), 0);
    sbt_dual_L3(a.data() + 1152, split.data() + 1152, 0);
    sbt_dual_L3(a.data() + 1152 + 576, split.data() + 1152, 1);
    sbt_init();
    sbt_dual_L3(b.data(), joined.data(), 0);
    // Confirms the precondition: after 18 slots the first ring stands at -576 & 511 = 448, the
    // second still at 0.
    ASSERT_NE(stream_.ring_pos, stream_.ring2_pos);
    sbt_dual_L3(b.data() + 1152, joined.data() + 1152, SBT_L3_BOTH);
    // The second channel of the first granule is written in neither run, so those samples compare
    // equal as the zeros the vectors began with.
    EXPECT_EQ(split, joined);
}

TEST(Mp3SynthTables, MemberChoice) {
    // The switch is global and other tests depend on it. The checks in between are EXPECTs, which
    // carry on after a failure, so the restoring line is still reached.
    const int saved = mp3_wide_synthesis;
    mp3_wide_synthesis = 0;
    for (SBT_FUNCTION f : sbt_table) {
        EXPECT_EQ(sbt_member(f), f);
    }
    for (SBT_FUNCTION f : sbt_table_L3) {
        EXPECT_EQ(sbt_member(f), f);
    }
    mp3_wide_synthesis = 1;
    // The full-rate 16-bit members have twins; no other member does.
    for (int i = 0; i < 30; i++) {
        // Without wide vectors on the processor the right side is false for every entry, so
        // sbt_member must hand back the portable member even with the switch on.
        EXPECT_EQ(sbt_member(sbt_table[i]) != sbt_table[i], i < 5 && mp3_wide_synthesis_available()) << i;
    }
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(sbt_member(sbt_table_L3[i]) != sbt_table_L3[i], i < 2 && mp3_wide_synthesis_available()) << i;
    }
    mp3_wide_synthesis = saved;
}

TEST_F(Mp3Synth, WideTwinsGiveThePortableOutput) {
    if (!mp3_wide_synthesis_available()) {
        GTEST_SKIP() << "the processor has no wide vectors";
    }
    const int saved = mp3_wide_synthesis;
    mp3_wide_synthesis = 1;
    const std::vector<float> granules = RandomGranules(5, 3);
    for (int both = 0; both < 2; both++) {
        EXPECT_EQ(StereoGranules<short>(sbt_member(sbt_dual_L3), granules, 32, both),
                  StereoGranules<short>(sbt_dual_L3, granules, 32, both));
    }
    for (SBT_FUNCTION mono : {sbt_mono_L3}) {
        std::vector<float> a = granules, b = granules;
        std::vector<short> portable(576 * 5), wide(576 * 5);
        sbt_init();
        for (int g = 0; g < 5; g++) {
            // The input steps by 1152 floats to skip the second channel, while the output steps by
            // the 576 samples of one channel.
            mono(a.data() + 1152 * g, portable.data() + 576 * g, 0);
        }
        sbt_init();
        for (int g = 0; g < 5; g++) {
            sbt_member(mono)(b.data() + 1152 * g, wide.data() + 576 * g, 0);
        }
        EXPECT_EQ(portable, wide);
    }
    // Two granules of 1152 floats are the same 2304 values as 36 slots of 64, so the generator
    // with the loud values serves here too.
    const std::vector<float> input = RandomGranules(2, 5);  // 36 slots of 64
    for (int i = 0; i < 5; i++) {
        std::vector<float> a(input.begin(), input.begin() + 36 * 64), b = a;
        // Sized for two channels. A one-channel member fills the first half and the rest stays
        // zero in both buffers.
        std::vector<short> portable(2 * 36 * 32), wide(2 * 36 * 32);
        sbt_init();
        sbt_table[i](a.data(), portable.data(), 36);
        sbt_init();
        sbt_member(sbt_table[i])(b.data(), wide.data(), 36);
        EXPECT_EQ(portable, wide) << "member " << i;
    }
    mp3_wide_synthesis = saved;
}

// Pins the layout that index arithmetic relies on: 15 entries per sample size, 5 per rate, then
// the channel form, so 22 = 15 + 5 + 2. In the layer III table, 11 = 6 + 2 * 2 + 1.
TEST(Mp3SynthTables, MemberOrder) {
    EXPECT_EQ(sbt_table[22], sbtB16_dual_mono);
    EXPECT_EQ(sbt_table[0], sbt_mono);
    EXPECT_EQ(sbt_table[29], sbtB8_dual_right);
    EXPECT_EQ(sbt_table_L3[3], sbt16_dual_L3);
    EXPECT_EQ(sbt_table_L3[11], sbtB8_dual_L3);
}

}  // namespace
