// The RoQ decoder: colour tables, ffmpeg-made videos decoded plane by plane and
// their DPCM sound sample by sample, codebook counts, packets, motion, and broken streams.
// Fixture: ffmpeg's lavfi test videos with its own decodes, and streams built byte by byte (support/cl_roq_fixture).
#include <cstring>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/client/support/cl_roq_fixture.h"

namespace {

// The four bytes of a pixel in memory order.
std::string Bytes(unsigned pixel) { return std::string(reinterpret_cast<const char *>(&pixel), 4); }
std::string Rgba(int r, int g, int b, int a) {
    return std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
}

class RoqTest : public ::testing::Test {
protected:
    void TearDown() override {
        roq_yuvPixels = 0;
        for (int handle : opened)
            if (cinTable[handle].fileName[0]) {
                cinTable[handle].status = CIN_PLAYING;  // a test that stepped the decoder ends it as a run does
                Finish(handle);
            }
        ClRestoreClock();
        for (const std::string &name : written)
            ClRemoveGameFile(name);
        Cvar_Set("developer", "0");
    }

    // Plays a hand-built stream as "video/<name>.roq".
    int Play(const std::string &name, const std::string &bytes, int flags = 0) {
        ClWriteGameFile("video/" + name + ".roq", bytes);
        written.push_back("video/" + name + ".roq");
        return Open(name, flags);
    }
    int Open(const std::string &name, int flags = 0) {
        int handle = CIN_PlayCinematic(name.c_str(), 0, 0, 640, 480, flags, nullptr);
        if (handle >= 0)
            opened.push_back(handle);
        return handle;
    }
    // Runs the video with a clock far ahead: every frame is due, so it plays
    // to its end in this one run, which frees the slot.
    static int Finish(int handle) {
        // The geometry chunk restarts the clock: the second run has every frame due.
        static int now;
        Sys_SetMillisecondsSource([] { return now; });
        now = 1 << 29;
        int status = CIN_RunCinematic(handle);
        now = 1 << 30;
        if (status == CIN_PLAYING)
            status = CIN_RunCinematic(handle);
        ClRestoreClock();
        return status;
    }
    std::vector<int> opened;
    std::vector<std::string> written;
};

// --- Colour --------------------------------------------------------------------------

TEST_F(RoqTest, ColourTablesFollowTheJpegCoefficients) {
    RoQ_SetupTables();
    EXPECT_EQ(ROQ_UB_tab[0], -14555);  // 57.204 x -255 + 32
    EXPECT_EQ(ROQ_VR_tab[128], 77);
    EXPECT_EQ(ROQ_UG_tab[128], -11);
    EXPECT_EQ(ROQ_VG_tab[128], 8);
    EXPECT_EQ(ROQ_YY_tab[255], 255 << 6 | 63);
    struct Case {
        int y, u, v;
        std::string rgba;
    };
    const Case cases[] = {
        {0, 128, 128, Rgba(1, 0, 1, 255)},
        {255, 128, 128, Rgba(255, 255, 255, 255)},
        {100, 0, 255, Rgba(255, 53, 0, 255)},  // red and blue clamp
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(Bytes(RoQ_YUVToPixel(c.y, c.u, c.v)), c.rgba);
    }
}

// --- ffmpeg's videos -----------------------------------------------------------------

// Every frame of the 64 x 64 test video against ffmpeg's decode: the Y, U and
// V planes exactly (pixels kept unconverted), then the RGB within 3 (ffmpeg's
// conversion rounds differently from the tables).
TEST_F(RoqTest, FfmpegVideoDecodesAsFfmpegDoes) {
    std::string why;
    ASSERT_TRUE(ClMakeFfmpegVideo("video/test64.roq", 64, 64, 30, 1.5, 1, &why)) << why;
    const std::string planes = ClFfmpegDecode("video/test64.roq", "yuvj444p");
    const std::string rgb = ClFfmpegDecode("video/test64.roq", "rgb24");
    const int area = 64 * 64;
    ASSERT_EQ(planes.size() % (3 * area), 0u);
    const int frames = static_cast<int>(planes.size() / (3 * area));
    ASSERT_EQ(frames, 45);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(frames * 3 * area));

    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass ? "RGB" : "planes");
        roq_yuvPixels = pass == 0;
        int handle = Open("test64");
        ASSERT_GE(handle, 0);
        cinSlot_t &slot = cinTable[handle];
        currentHandle = handle;
        int compared = 0;
        for (int step = 0; step < 500 && slot.status == CIN_PLAYING; step++) {
            int before = slot.numQuads;
            RoQInterrupt();
            if (slot.numQuads == before || slot.numQuads <= 0)
                continue;
            ASSERT_EQ(slot.xsize, 64);
            ASSERT_EQ(slot.ysize, 64);
            const int frame = slot.numQuads - 1;
            ASSERT_LT(frame, frames);
            int worst = 0, wrong = 0;
            for (int i = 0; i < area; i++) {
                const byte *px = slot.buf + i * 4;
                for (int c = 0; c < 3; c++) {
                    int expected = pass == 0 ? static_cast<byte>(planes[frame * 3 * area + c * area + i])
                                             : static_cast<byte>(rgb[(frame * area + i) * 3 + c]);
                    int difference = abs(px[c] - expected);
                    worst = difference > worst ? difference : worst;
                    wrong += difference != 0;
                }
            }
            if (pass == 0)
                EXPECT_EQ(wrong, 0) << "frame " << frame;
            else
                EXPECT_LE(worst, 3) << "frame " << frame;
            compared++;
        }
        EXPECT_EQ(compared, frames);
        EXPECT_EQ(slot.status, CIN_ENDED) << "the end of the file";
        slot.status = CIN_PLAYING;  // as inside a run, which then frees the slot
        EXPECT_EQ(Finish(handle), CIN_IDLE);
        EXPECT_EQ(slot.fileName[0], 0);
    }
}

// The sound chunks of a file as the format lays them out, decoded one by one.
std::vector<short> DecodeFileSound(const std::string &file, int *chunks) {
    std::vector<short> samples;
    *chunks = 0;
    for (size_t pos = 8; pos + 8 <= file.size();) {
        const byte *h = reinterpret_cast<const byte *>(file.data() + pos);
        int id = h[0] | h[1] << 8;
        size_t size = h[2] | h[3] << 8 | h[4] << 16 | static_cast<size_t>(h[5]) << 24;
        int argument = h[6] | h[7] << 8;
        if (pos + 8 + size > file.size())
            break;
        if (id == 0x1020 || id == 0x1021) {
            std::vector<short> out(size);
            RoQ_DecodeSound(h + 8, static_cast<int>(size), argument, id == 0x1021, out.data());
            samples.insert(samples.end(), out.begin(), out.end());
            ++*chunks;
        }
        pos += 8 + size;
    }
    return samples;
}

TEST_F(RoqTest, DpcmSoundEqualsFfmpegsDecodeExactly) {
    RoQ_SetupTables();
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::string name = channels == 1 ? "video/sound1.roq" : "video/sound2.roq";
        std::string why;
        ASSERT_TRUE(ClMakeFfmpegVideo(name, 64, 64, 30, 1, channels, &why)) << why;
        std::string reference = ClFfmpegDecode(name, "");
        int chunks = 0;
        std::vector<short> samples =
            DecodeFileSound(ReadHostFile(std::string(Cvar_VariableString("fs_basepath")) + "/base/" + name), &chunks);
        EXPECT_GT(chunks, 10);
        ASSERT_EQ(samples.size() * 2, reference.size());
        size_t differing = 0;
        for (size_t i = 0; i < samples.size(); i++) {
            const byte *r = reinterpret_cast<const byte *>(reference.data() + 2 * i);
            differing += samples[i] != static_cast<short>(r[0] | r[1] << 8);
        }
        EXPECT_EQ(differing, 0u);
    }
}

// --- Hand-built streams --------------------------------------------------------------

// A codebook of n2 2x2 cells (Y 10 + cell number) and n4 4x4 cells.
std::string Codebook(int argument, int n2, int n4) {
    std::string payload;
    for (int n = 0; n < n2; n++)
        payload += std::string(4, static_cast<char>(10 + n % 200)) + "\x80\x80";
    for (int n = 0; n < n4; n++)
        payload += std::string(4, static_cast<char>(n % n2));
    return RoqChunk(0x1002, argument, payload);
}

TEST_F(RoqTest, CodebookArgumentCountsItsCells) {
    struct Case {
        int argument, twos, fours;
    };
    const Case cases[] = {{0x0000, 256, 256}, {0x0100, 1, 0}, {0x0005, 256, 5}, {0x0302, 3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const unsigned marker = 0x01020304;  // alpha 1: no converted pixel
        for (unsigned &p : vq2)
            p = marker;
        for (unsigned &p : vq4)
            p = marker;
        int handle =
            Play("book", RoqFile(30, {RoqInfo(16, 16), Codebook(c.argument, c.twos, c.fours), RoqInfo(16, 16)}));
        ASSERT_GE(handle, 0);
        currentHandle = handle;
        RoQInterrupt();  // the geometry
        RoQInterrupt();  // the codebook
        EXPECT_EQ(cinTable[handle].status, CIN_PLAYING);
        EXPECT_EQ(Bytes(vq2[(c.twos - 1) * 4])[3], '\xff') << "the last 2x2 cell is converted";
        if (c.twos < 256) {
            EXPECT_EQ(vq2[c.twos * 4], marker);
        }
        if (c.fours) {
            EXPECT_EQ(vq4[(c.fours - 1) * 16], vq2[((c.fours - 1) % c.twos) * 4]);
        }
        if (c.fours < 256) {
            EXPECT_EQ(vq4[c.fours * 16], marker);
        }
        Finish(handle);
    }
}

// The Y of the pixel at (x, y) of the slot's last frame (pixels kept unconverted).
int YAt(const cinSlot_t &slot, int x, int y) { return slot.buf[(y * slot.xsize + x) * 4]; }

TEST_F(RoqTest, PacketChunksComeFromMemory) {
    roq_yuvPixels = 1;
    int handle =
        Play("packet",
             RoqFile(30, {RoqInfo(16, 16), RoqChunk(0x1030, 2, RoqFourColours() + RoqFourBlocks()), RoqInfo(16, 16)}));
    ASSERT_GE(handle, 0);
    currentHandle = handle;
    RoQInterrupt();  // the geometry
    RoQInterrupt();  // the packet with its two chunks
    const cinSlot_t &slot = cinTable[handle];
    ASSERT_EQ(slot.numQuads, 1);
    EXPECT_EQ(YAt(slot, 0, 0), 0);
    EXPECT_EQ(YAt(slot, 15, 0), 60);
    EXPECT_EQ(YAt(slot, 0, 15), 120);
    EXPECT_EQ(YAt(slot, 15, 15), 180);
    EXPECT_EQ(slot.status, CIN_PLAYING);
    EXPECT_EQ(slot.roq_id, 0x1001) << "the chunk after the packet is read from the file";
}

TEST_F(RoqTest, MotionFromOutsideTheFrameKeepsTheBlock) {
    roq_yuvPixels = 1;
    // Frame 2: block 0 moves by motion byte 0x88 (no own motion) with the
    // mean motion, the other blocks keep what they had.
    struct Case {
        const char *name;
        int argument;  // mean x in the high byte, mean y in the low byte
        int expected;  // Y of block 0's top-left pixel
    };
    const Case cases[] = {
        {"inside: from the block on the right", static_cast<int>(static_cast<byte>(-8)) << 8, 60},
        {"inside: from the block below", static_cast<byte>(-8), 120},
        {"left of the frame", 100 << 8, 0},
        {"below the frame", static_cast<byte>(-9), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string moved = RoqChunk(0x1011, c.argument, Le16(0x4000) + "\x88");
        int handle =
            Play("motion", RoqFile(30, {RoqInfo(16, 16), RoqFourColours(), RoqFourBlocks(), moved, RoqInfo(16, 16)}));
        ASSERT_GE(handle, 0);
        currentHandle = handle;
        for (int i = 0; i < 4; i++)
            RoQInterrupt();
        const cinSlot_t &slot = cinTable[handle];
        ASSERT_EQ(slot.numQuads, 2);
        EXPECT_EQ(YAt(slot, 0, 0), c.expected);
        EXPECT_EQ(YAt(slot, 15, 15), 180);
        Finish(handle);
    }
}

// A 64 x 16 frame (four times as wide as high) moves by two pixels a motion
// unit: motion byte 0x48 (4 across, none down) takes block 0 from 8 pixels
// right, the block beside it, where single steps would take it from 4.
TEST_F(RoqTest, AFrameFourTimesAsWideAsHighDoublesTheMotionSteps) {
    roq_yuvPixels = 1;
    std::string first = Le16(0xAAAA) + std::string("\x00\x01\x02\x03\x00\x01\x02\x03", 8);
    first += first;  // sixteen 8 x 8 blocks: each square's quadrants show cells 0 to 3
    std::string moved = Le16(0x4000) + "\x48" + Le16(0);
    int handle = Play("wide4", RoqFile(30, {RoqInfo(64, 16), RoqFourColours(), RoqChunk(0x1011, 0, first),
                                            RoqChunk(0x1011, 0, moved), RoqInfo(64, 16)}));
    ASSERT_GE(handle, 0);
    currentHandle = handle;
    for (int i = 0; i < 4; i++)
        RoQInterrupt();
    const cinSlot_t &slot = cinTable[handle];
    ASSERT_EQ(slot.numQuads, 2);
    EXPECT_EQ(YAt(slot, 0, 0), 60);
    EXPECT_EQ(YAt(slot, 7, 7), 60);
    EXPECT_EQ(YAt(slot, 8, 0), 60) << "the block beside keeps its own";
}

TEST_F(RoqTest, ASecondGeometryChunkRestartsTheFramePairUnlessOneFrameWasDecoded) {
    struct Case {
        int framesBefore;
        int counterAfter;  // after the geometry chunk
    };
    const Case cases[] = {{1, 1}, {2, 0}, {3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.framesBefore);
        std::vector<std::string> chunks = {RoqInfo(16, 16), RoqFourColours()};
        for (int i = 0; i < c.framesBefore; i++)
            chunks.push_back(RoqFourBlocks());
        chunks.push_back(RoqInfo(32, 32));  // its sides are not taken
        chunks.push_back(RoqInfo(16, 16));
        int handle = Play("again", RoqFile(30, chunks));
        ASSERT_GE(handle, 0);
        currentHandle = handle;
        for (int i = 0; i < 2 + c.framesBefore + 1; i++)
            RoQInterrupt();
        EXPECT_EQ(cinTable[handle].numQuads, c.counterAfter);
        EXPECT_EQ(cinTable[handle].xsize, 16);
        Finish(handle);
    }
}

TEST_F(RoqTest, AnOversizedChunkHeaderEndsPlayback) {
    Cvar_Set("developer", "1");
    std::string oversized = Le16(0x1002) + Le16(0x0001) + Le16(0x0001) + Le16(0);  // size 65,537
    int handle = Play("oversized", RoqFile(30, {RoqInfo(16, 16), oversized, std::string(64, '\0')}));
    ASSERT_GE(handle, 0);
    PrintCapture capture;
    currentHandle = handle;
    RoQInterrupt();
    EXPECT_NE(capture.Text().find("roq_size>65536||roq_id==0x1084\n"), std::string::npos) << capture.Text();
    EXPECT_EQ(cinTable[handle].status, CIN_ENDED);
}

TEST_F(RoqTest, BrokenStreamsEndPlaybackCleanly) {
    const std::string info = RoqInfo(16, 16);
    struct Case {
        const char *name;
        std::string stream;
    };
    const Case cases[] = {
        {"frame codes run out", RoqFile(30, {info, RoqFourColours(), RoqChunk(0x1011, 0, "\x00"), info})},
        {"frame operands run out",
         RoqFile(30, {info, RoqFourColours(), RoqChunk(0x1011, 0, Le16(0xAA00) + "\x01"), info})},
        {"codebook shorter than its counts", RoqFile(30, {info, RoqChunk(0x1002, 0, std::string(100, 'x')), info})},
        {"frame beyond the frame pair", RoqFile(30, {RoqInfo(1024, 512), RoqFourColours(), RoqFourBlocks(), info})},
        {"frame of the largest sides", RoqFile(30, {RoqInfo(65535, 65535), RoqFourColours(), RoqFourBlocks(), info})},
        {"geometry without its sides", RoqFile(30, {RoqChunk(0x1001, 0, "\x10"), info})},
        {"packet promising more chunks than it holds", RoqFile(30, {info, RoqChunk(0x1030, 9, RoqFourColours())})},
        {"packet chunk running past the packet",
         RoqFile(30, {info, RoqChunk(0x1030, 1, Le16(0x1002) + Le16(0x4000) + Le16(0) + Le16(0x0404) + "xy")})},
        {"hang chunk with a payload", RoqFile(30, {info, RoqChunk(0x1013, 0, std::string(40, '\xff'))})},
        {"unknown chunk", RoqFile(30, {info, RoqChunk(0x2000, 0, "abc"), info})},
        {"signature inside the stream", RoqFile(30, {info, RoqChunk(0x1084, 0, ""), info})},
        {"frame before any geometry", RoqFile(30, {RoqChunk(0x1012, 0, ""), RoqFourColours(), RoqFourBlocks()})},
        {"frame with sides not multiples of 8",
         RoqFile(30, {RoqInfo(20, 12), RoqFourColours(), RoqChunk(0x1011, 0, std::string(64, '\xff')), info})},
        {"file cut inside a frame",
         RoqFile(30, {info, RoqFourColours(), RoqFourBlocks()}).substr(0, 8 + 16 + 48 + 8 + 3)},
        {"mono sound of 65,536 values", RoqFile(30, {info, RoqChunk(0x1020, 0, std::string(65536, '\x7f'))})},
        {"stereo sound of 65,536 values", RoqFile(30, {info, RoqChunk(0x1021, 0, std::string(65536, '\x81'))})},
        {"odd stereo sound", RoqFile(30, {info, RoqChunk(0x1021, 0x1234, "\x01\x02\x03"), info})},
        {"sound cut by the end of the file",
         RoqFile(30, {info, RoqChunk(0x1020, 0, std::string(500, 'a'))}).substr(0, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int handle = Play("broken", c.stream);
        ASSERT_GE(handle, 0);
        int status = Finish(handle);
        EXPECT_TRUE(status == CIN_ENDED || status == CIN_IDLE) << status;
        EXPECT_EQ(cinTable[handle].fileName[0], 0) << "the slot is free again";
    }
}

TEST_F(RoqTest, AFirstChunkTooLargeForTheBufferEndsAtOnce) {
    std::string first = Le16(0x1001) + Le16(0x0000) + Le16(0x0002) + Le16(0);  // 131,072 bytes
    int handle = Play("first", RoqFile(30, {first, std::string(32, '\0')}));
    ASSERT_GE(handle, 0);
    currentHandle = handle;
    RoQInterrupt();
    EXPECT_EQ(cinTable[handle].status, CIN_ENDED);
    EXPECT_EQ(cinTable[handle].numQuads, -1) << "nothing was read";
}

}  // namespace
