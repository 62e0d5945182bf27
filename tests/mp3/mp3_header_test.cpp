// Frame headers, the first-header search, free-format measurement and the
// decoder set-up: limits, output format, member choice and refusals.
// Fixture: header words and short frame runs written in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"

namespace {

// A four-byte header: sync 0xFFF (or 0xFFE), then the fields.
std::vector<byte> Header(int id, int layer, int protection, int bitrate, int sampling, int padding, int mode,
                         int sync = 0xF) {
    return {0xFF, static_cast<byte>(sync << 4 | id << 3 | layer << 1 | protection),
            static_cast<byte>(bitrate << 4 | sampling << 2 | padding << 1), static_cast<byte>(mode << 6)};
}

// The data on the heap at exactly its size, so that a read past it faults
// under AddressSanitizer.
std::unique_ptr<byte[]> Exact(const std::vector<byte> &data) {
    std::unique_ptr<byte[]> copy(new byte[data.size()]);
    if (!data.empty()) {
        memcpy(copy.get(), data.data(), data.size());
    }
    return copy;
}

struct LengthCase {
    const char *what;
    std::vector<byte> header;
    int length;
};

TEST(Mp3Header, FrameLengths) {
    const LengthCase cases[] = {
        {"MPEG-1 layer III 128 kbit/s 44.1 kHz", Header(1, 1, 1, 9, 0, 0, 0), 417},
        {"the same, padded (length without padding)", Header(1, 1, 1, 9, 0, 1, 0), 417},
        {"MPEG-1 layer I 384 kbit/s 48 kHz", Header(1, 3, 1, 12, 1, 0, 0), 384},
        {"layer III 64 kbit/s 22.05 kHz", Header(0, 1, 1, 8, 0, 0, 0), 208},
        {"the same bits after the 11-bit sync (11.025 kHz)", Header(0, 1, 1, 8, 0, 0, 0, 0xE), 417},
        {"MPEG-1 layer II 192 kbit/s 44.1 kHz", Header(1, 2, 1, 10, 0, 0, 0), 626},
        {"layer code 0", Header(1, 0, 1, 9, 0, 0, 0), 0},
        {"forbidden bit-rate index 15", Header(1, 2, 1, 15, 0, 0, 0), 0},
        {"reserved sampling index: negative", Header(1, 2, 1, 9, 3, 0, 0), 2880 * 160 / -999},
    };
    for (const LengthCase &c : cases) {
        MP3HEADER h;
        const std::unique_ptr<byte[]> data = Exact(c.header);
        EXPECT_EQ(head_info(data.get(), 4, &h), c.length) << c.what;
    }
    // 417 bytes plus the padding byte make the whole padded frame.
    MP3HEADER h;
    const std::vector<byte> padded = Header(1, 1, 1, 9, 0, 1, 0);
    EXPECT_EQ(head_info(padded.data(), 4, &h) + h.padding_bit, 418);
}

TEST(Mp3Header, FieldsInStandardOrder) {
    const std::vector<byte> data = {0xFF, 0xFC, 0x9A, 0x6D};
    MP3HEADER h;
    head_info(data.data(), 4, &h);
    EXPECT_EQ(h.sync_kind, 1);
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.layer_code, 2);
    EXPECT_EQ(h.protection_bit, 0);
    EXPECT_EQ(h.bitrate_index, 9);
    EXPECT_EQ(h.sampling_frequency, 2);
    EXPECT_EQ(h.padding_bit, 1);
    EXPECT_EQ(h.private_bit, 0);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_extension, 2);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 1);
}

TEST(Mp3Header, SearchStopsAtTheFirstSyncPair) {
    // 0xFF and a byte with its three high bits set, but layer code 0; a
    // valid header follows and is not looked for.
    std::vector<byte> data = {0x00, 0xFF, 0xF1, 0x90, 0x00};
    const std::vector<byte> valid = Header(1, 2, 1, 10, 0, 0, 0);
    data.insert(data.end(), valid.begin(), valid.end());
    MP3HEADER h;
    int offset = -1;
    EXPECT_EQ(head_info3(data.data(), static_cast<int>(data.size()), &h, &offset), 0);
    EXPECT_EQ(offset, 1);
}

TEST(Mp3Header, SearchNeverReadsPastItsBytes) {
    // A sync pair in the last two bytes, and one followed by only one more
    // byte: too short for a header, and nothing past the end is read.
    for (const std::vector<byte> &bytes : {std::vector<byte>{0x00, 0x00, 0xFF, 0xFB},
                                           std::vector<byte>{0x00, 0xFF, 0xFB, 0x90}, std::vector<byte>{0xFF}}) {
        const std::unique_ptr<byte[]> data = Exact(bytes);
        MP3HEADER h;
        int offset = -1;
        EXPECT_EQ(head_info3(data.get(), static_cast<int>(bytes.size()), &h, &offset), 0);
    }
    MP3HEADER h;
    int offset = 7;
    EXPECT_EQ(head_info3(nullptr, 0, &h, &offset), 0);
    EXPECT_EQ(offset, 7) << "no header leaves the offset alone";
}

TEST(Mp3Header, FreeFormatMeasuresTheGapLessThePadding) {
    // Layer I free format: frames of 420 bytes, the first one padded (424).
    std::vector<byte> data;
    for (int frame = 0; frame < 6; frame++) {
        std::vector<byte> bytes(frame == 0 ? 424 : 420, 0);
        const std::vector<byte> h = Header(1, 3, 1, 0, 0, frame == 0, 0);
        std::copy(h.begin(), h.end(), bytes.begin());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    MP3HEADER h;
    const std::unique_ptr<byte[]> exact = Exact(data);
    EXPECT_EQ(head_info(exact.get(), static_cast<int>(data.size()), &h), 420);

    // A candidate that the following frames do not confirm gives way to the
    // next match: with the third header gone, the fourth is 1264 bytes on.
    std::vector<byte> broken = data;
    broken[424 + 420] = 0x00;
    EXPECT_EQ(head_info(broken.data(), static_cast<int>(broken.size()), &h), 1260);
    for (int frame = 2; frame < 5; frame++) {
        broken[424 + frame * 420] = 0x00;
    }
    EXPECT_EQ(head_info(broken.data(), static_cast<int>(broken.size()), &h), 0) << "no confirmed length";
}

TEST(Mp3Header, FreeFormatLayerTwo) {
    std::vector<byte> data;
    for (int frame = 0; frame < 8; frame++) {
        const bool pad = frame % 3 == 1;
        std::vector<byte> bytes(600 + pad, 0x55);
        const std::vector<byte> h = Header(1, 2, 1, 0, 0, pad, 0);
        std::copy(h.begin(), h.end(), bytes.begin());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    MP3HEADER h;
    EXPECT_EQ(head_info(data.data(), static_cast<int>(data.size()), &h), 600);
    EXPECT_EQ(head_info(data.data(), 24, &h), 0) << "too short to measure";
}

// Sets the default record up and returns the set-up result.
int SetUpStream(const std::vector<byte> &header, int reduction, int convert, int freq_limit) {
    MP3HEADER h;
    const int length = head_info(header.data(), 4, &h);
    memset(&_MP3Stream, 0, sizeof(_MP3Stream));
    return audio_decode_init(&h, length, reduction, convert, freq_limit);
}

struct LimitCase {
    std::vector<byte> header;
    int reduction;
    int convert;
    int freq_limit;
    int limit_entries;
    int rate;
    int channels;
    int out_values;
    SBT_FUNCTION member;
};

TEST(Mp3Setup, LimitsFormatAndMember) {
    const std::vector<byte> l1_mono = Header(1, 3, 1, 14, 0, 0, 3);
    const std::vector<byte> l1_stereo = Header(1, 3, 1, 14, 0, 0, 0);
    const std::vector<byte> l2_stereo = Header(1, 2, 1, 10, 0, 0, 0);  // table B.2b, 30 subbands
    const std::vector<byte> l2_low = Header(1, 2, 1, 4, 2, 0, 0);      // 64 kbit/s 32 kHz: B.2d, 12
    const LimitCase cases[] = {
        {l1_mono, 0, 0, 24000, 31, 44100, 1, 384, sbt_mono},
        {l1_mono, 1, 0, 24000, 15, 22050, 1, 192, sbt16_mono},
        {l1_mono, 2, 0, 24000, 8, 11025, 1, 96, sbt8_mono},
        {l1_mono, 5, 0, 24000, 8, 11025, 1, 96, sbt8_mono},
        {l1_mono, -1, 0, 24000, 31, 44100, 1, 384, sbt_mono},
        {l1_mono, 0, 0, 500, 1, 44100, 1, 384, sbt_mono},  // 500 Hz counts as 1000 Hz
        {l1_mono, 0, 0, 8000, 12, 44100, 1, 384, sbt_mono},
        {l1_stereo, 0, 0, 24000, 62, 44100, 2, 768, sbt_dual},
        {l1_stereo, 0, 1, 24000, 62, 44100, 1, 384, sbt_dual_mono},
        {l1_stereo, 0, 2, 24000, 62, 44100, 1, 384, sbt_dual_left},
        {l1_stereo, 0, 3, 24000, 62, 44100, 1, 384, sbt_dual_right},
        {l1_stereo, 1, 8, 24000, 30, 22050, 2, 384, sbtB16_dual},
        {l1_stereo, 2, 9, 24000, 16, 11025, 1, 96, sbtB8_dual_mono},
        {l2_stereo, 0, 0, 24000, 60, 44100, 2, 2304, sbt_dual},
        {l2_stereo, 1, 1, 24000, 30, 22050, 1, 576, sbt16_dual_mono},
        {l2_low, 0, 0, 24000, 24, 32000, 2, 2304, sbt_dual},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const LimitCase &c = cases[i];
        ASSERT_EQ(SetUpStream(c.header, c.reduction, c.convert, c.freq_limit), 1) << "case " << i;
        MP3DECINFO info;
        audio_decode_info(&info);
        EXPECT_EQ(_MP3Stream.limit_entries, c.limit_entries) << "case " << i;
        EXPECT_EQ(info.samprate, c.rate) << "case " << i;
        EXPECT_EQ(info.channels, c.channels) << "case " << i;
        EXPECT_EQ(info.outvalues, c.out_values) << "case " << i;
        EXPECT_EQ(info.bits, (c.convert & 8) ? 8 : 16) << "case " << i;
        EXPECT_EQ(_MP3Stream.out_bytes, (c.convert & 8) ? c.out_values : 2 * c.out_values) << "case " << i;
        EXPECT_EQ(_MP3Stream.synth_routine, sbt_member(c.member)) << "case " << i;
        EXPECT_EQ(_MP3Stream.layer_routine, ((c.header[1] >> 1) & 3) == 3 ? L1audio_decode : L2audio_decode)
            << "case " << i;
    }
}

TEST(Mp3Setup, LayerTwoTableChoice) {
    struct TableCase {
        std::vector<byte> header;
        int entry_count;
    };
    const TableCase cases[] = {
        {Header(1, 2, 1, 8, 0, 0, 3), 30},  // mono 128 kbit/s 44.1 kHz: B.2b
        {Header(1, 2, 1, 8, 1, 0, 3), 27},  // the same at 48 kHz: B.2a
        {Header(1, 2, 1, 4, 2, 0, 0), 24},  // two channels 64 kbit/s 32 kHz: B.2d, 12 subbands
        {Header(1, 2, 1, 4, 0, 0, 1), 16},  // joint 64 kbit/s 44.1 kHz: B.2c, 8 subbands
        {Header(0, 2, 1, 8, 0, 0, 0), 60},  // lower sampling frequencies: 30 subbands
        {Header(1, 2, 1, 0, 1, 0, 0), 54},  // free format at 48 kHz: B.2a
    };
    for (const TableCase &c : cases) {
        ASSERT_EQ(SetUpStream(c.header, 0, 0, 24000), 1);
        EXPECT_EQ(_MP3Stream.l12.entry_count, c.entry_count);
    }
}

TEST(Mp3Setup, Refusals) {
    EXPECT_EQ(SetUpStream(Header(1, 2, 1, 5, 0, 0, 0), 0, 0, 24000), 0) << "80 kbit/s is not allowed for two channels";
    EXPECT_EQ(SetUpStream(Header(1, 2, 1, 12, 0, 0, 3), 0, 0, 24000), 0) << "256 kbit/s is not allowed for one channel";
    EXPECT_EQ(SetUpStream(Header(1, 2, 1, 9, 3, 0, 0), 0, 0, 24000), 0) << "reserved sampling index, layer II";
    EXPECT_EQ(SetUpStream(Header(1, 3, 1, 9, 3, 0, 0), 0, 0, 24000), 0) << "reserved sampling index, layer I";
    EXPECT_EQ(SetUpStream(Header(0, 3, 1, 9, 3, 0, 3), 0, 0, 24000), 0) << "reserved sampling index, lower rates";
    EXPECT_EQ(SetUpStream(Header(1, 0, 1, 9, 0, 0, 0), 0, 0, 24000), 0) << "layer code 0";
}

TEST(Mp3Setup, ClearsTheSynthesisState) {
    memset(&_MP3Stream, 0x7F, sizeof(_MP3Stream));
    MP3HEADER h;
    const std::vector<byte> header = Header(1, 3, 1, 14, 0, 0, 0);
    ASSERT_EQ(audio_decode_init(&h, head_info(header.data(), 4, &h), 0, 0, 24000), 1);
    EXPECT_EQ(_MP3Stream.ring_pos, 0);
    for (float v : _MP3Stream.synth_ring2) {
        ASSERT_EQ(v, 0.0f);
    }
}

}  // namespace
