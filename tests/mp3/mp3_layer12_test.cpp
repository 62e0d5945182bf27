// Layer I and II frames built bit by bit: the forbidden allocation, the
// check word and frames that ask for more bits than they hold. Fixture:
// frames from the test helpers' layer I builder and layer II frames written
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"

namespace {

std::vector<byte> Decode(const std::vector<byte> &file, int rate = 44100) { return Mp3DecodeStream(file, rate, 16, 1); }

// The allocation code 15, which the standard forbids, decodes as no samples.
TEST(Mp3Layer1, ForbiddenAllocationDecodesAsZero) {
    for (int entry : {0, 7, 20, 41, 59}) {
        Layer1Spec spec;
        spec.forbidden_at = entry;
        std::vector<byte> forbidden = Mp3Layer1File(spec, 4, 3);
        std::vector<byte> zero = forbidden;
        const size_t frame = forbidden.size() / 3;
        for (size_t start = 0; start < zero.size(); start += frame) {
            byte &b = zero[start + 4 + entry / 2];  // 4-bit codes after the 4 header bytes
            b &= entry % 2 ? 0xF0 : 0x0F;
        }
        ASSERT_NE(forbidden, zero);
        const std::vector<byte> a = Decode(forbidden);
        ASSERT_EQ(a.size(), 3u * 1536);
        EXPECT_EQ(a, Decode(zero)) << entry;
    }
}

TEST(Mp3Layer1, CheckWordIsSkipped) {
    for (int mode : {0, 1, 3}) {
        Layer1Spec spec;
        spec.mode = mode;
        spec.max_bits = 3;  // small enough that the check word's bits never bind
        const std::vector<byte> plain = Mp3Layer1File(spec, 9, 4);
        spec.crc = true;
        const std::vector<byte> checked = Mp3Layer1File(spec, 9, 4);
        ASSERT_NE(plain, checked);
        EXPECT_EQ(Decode(plain), Decode(checked)) << mode;
    }
}

// Frames whose allocation asks for more bits than they hold: the reader
// gives zeros past the frame, and nothing outside the data is read.
TEST(Mp3Layer12, GreedyFramesStayInsideTheData) {
    struct GreedyCase {
        byte second;  // layer and protection
        byte third;   // bit rate, sampling, padding
        byte fourth;  // mode
        int frame_bytes;
    };
    const GreedyCase cases[] = {
        {0xFF, 0x14, 0xC0, 32},   // layer I, 32 kbit/s, 48 kHz, mono
        {0xFE, 0x14, 0x00, 32},   // the same, stereo, with a check word
        {0xFD, 0x14, 0xC0, 96},   // layer II, 32 kbit/s, 48 kHz, mono: table B.2c
        {0xFD, 0x44, 0x40, 192},  // layer II, 64 kbit/s, 48 kHz, joint stereo
        {0xF5, 0x10, 0x00, 52},   // lower sampling frequencies, layer II 8 kbit/s
    };
    for (const GreedyCase &c : cases) {
        std::vector<byte> frames;
        for (int i = 0; i < 3; i++) {
            std::vector<byte> frame(c.frame_bytes, 0xFF);
            frame[1] = c.second;
            frame[2] = c.third;
            frame[3] = c.fourth;
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        std::unique_ptr<byte[]> exact(new byte[frames.size()]);
        memcpy(exact.get(), frames.data(), frames.size());
        const int len = static_cast<int>(frames.size());
        int rate = 0, width = 0, channels = 0;
        ASSERT_EQ(C_MP3_GetHeaderData(exact.get(), len, &rate, &width, &channels, 1), nullptr);
        MP3STREAM stream;
        ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, exact.get(), len, rate, 16, 1), nullptr);
        ASSERT_EQ(stream.frame_size, c.frame_bytes);
        int decoded = 0;
        while (C_MP3Stream_Decode(&stream, 0) > 0) {
            decoded++;
        }
        EXPECT_EQ(decoded, 3) << std::hex << int(c.second);
    }
}

// A frame whose allocation asks for more bits than it holds reads zeros past
// its end, whatever bytes follow it in the data: its samples are the same
// with the next frame's payload of noise or of zeros. The payloads are noise
// from a fixed generator, so the allocations, scale factors and samples vary.
TEST(Mp3Layer12, GreedyFrameIgnoresTheBytesAfterIt) {
    struct FollowCase {
        byte second;  // version, layer and protection
        byte third;   // bit rate, sampling, padding
        byte fourth;  // mode
        int frame_bytes;
    };
    const FollowCase cases[] = {
        {0xF5, 0x10, 0x00, 52},  // lower sampling frequencies, layer II 8 kbit/s, stereo
        {0xF5, 0x10, 0x40, 52},  // the same, joint stereo
        {0xFD, 0x14, 0xC0, 96},  // layer II, 32 kbit/s, 48 kHz, mono
    };
    for (const FollowCase &c : cases) {
        std::vector<short> first[2];
        for (int follow = 0; follow < 2; follow++) {
            std::vector<byte> frames(2 * c.frame_bytes);
            unsigned int noise = 12345;
            for (byte &b : frames) {
                noise = noise * 1103515245u + 12345u;
                b = static_cast<byte>(noise >> 24);
            }
            for (int i = 0; i < 2; i++) {
                frames[i * c.frame_bytes] = 0xFF;
                frames[i * c.frame_bytes + 1] = c.second;
                frames[i * c.frame_bytes + 2] = c.third;
                frames[i * c.frame_bytes + 3] = c.fourth;
            }
            if (follow) {
                std::fill(frames.begin() + c.frame_bytes + 4, frames.end(), 0);
            }
            MP3STREAM stream;
            const int len = static_cast<int>(frames.size());
            int rate = 0, width = 0, channels = 0;
            ASSERT_EQ(C_MP3_GetHeaderData(frames.data(), len, &rate, &width, &channels, 1), nullptr);
            ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, frames.data(), len, rate, 16, 1), nullptr);
            const int bytes = C_MP3Stream_Decode(&stream, 0);
            ASSERT_GT(bytes, 0);
            const short *pcm = reinterpret_cast<const short *>(stream.pcm);
            first[follow].assign(pcm, pcm + bytes / 2);
        }
        EXPECT_NE(std::count(first[0].begin(), first[0].end(), 0), static_cast<long>(first[0].size()));
        EXPECT_EQ(first[0], first[1]) << std::hex << int(c.fourth);
    }
}

}  // namespace
