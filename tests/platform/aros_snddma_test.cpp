// The audio output ring: its size and format from "s_khz" on devices of any rate, the play position, failures and
// shutdown. Fixture: SDL's dummy audio driver, its disk driver writing a scratch file (also at 48 kHz), a bogus driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "platform/host/host_ahi_probe.h"
#include "tests/support/test_support.h"

namespace {

bool DmaIsZero() {
    return dma.channels == 0 && dma.samples == 0 && dma.submission_chunk == 0 && dma.samplebits == 0 &&
           dma.speed == 0 && dma.buffer == nullptr;
}

class AudioDriver {
public:
    explicit AudioDriver(const char *driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    ~AudioDriver() {
        SNDDMA_Shutdown();
        unsetenv("SDL_AUDIODRIVER");
        host_ahiDeviceRate = 0;
    }
};

struct RingCase {
    const char *khz;
    int deviceRate;  // 0: the rate asked for
    int bytes;
    int speed;
};

// Ring bytes: 32,768 for each 11,025 Hz of the rate asked for, whatever rate the device itself runs at: the
// audio mixes at the rate asked for and SDL converts.
const RingCase ringCases[] = {
    {"44", 0, 131072, 44100},   {"22", 0, 65536, 22050},      {"16", 0, 65536, 22050},     {"11", 0, 32768, 11025},
    {"22", 8000, 65536, 22050}, {"44", 33075, 131072, 44100}, {"22", 48000, 65536, 22050}, {"44", 48000, 131072, 44100},
};

TEST(SnddmaDevice, RingSizeAndRateFollowTheRateAskedFor) {
    for (const RingCase &c : ringCases) {
        SCOPED_TRACE(std::string("s_khz ") + c.khz + " device " + std::to_string(c.deviceRate));
        AudioDriver driver("dummy");
        host_ahiDeviceRate = c.deviceRate;
        Cvar_Set("s_khz", c.khz);
        PrintCapture capture;
        ASSERT_EQ(SNDDMA_Init(), 1);
        EXPECT_EQ(dma.samples, c.bytes / 2);
        EXPECT_EQ(dma.channels, 2);
        EXPECT_EQ(dma.samplebits, 16);
        EXPECT_EQ(dma.submission_chunk, 1);
        EXPECT_EQ(dma.speed, c.speed);
        ASSERT_NE(dma.buffer, nullptr);
        for (int i = 0; i < c.bytes; i++)
            ASSERT_EQ(dma.buffer[i], 0) << "byte " << i;
        EXPECT_NE(capture.Text().find("Using AHI mode \"SDL dummy\" for audio output\n"), std::string::npos);
        EXPECT_NE(capture.Text().find("Channels: 2 bits: 16 frequency: " + std::to_string(c.speed) + "\n"),
                  std::string::npos);
    }
}

TEST(SnddmaDevice, PlayPositionStaysInTheRingIsEvenAndAdvances) {
    AudioDriver driver("dummy");
    Cvar_Set("s_khz", "22");
    ASSERT_EQ(SNDDMA_Init(), 1);
    int first = SNDDMA_GetDMAPos();
    int moves = 0;
    int last = first;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A 65,536-byte ring at 22,050 Hz loops in about 0.74 s: watch it come round.
    while (moves < 50 && std::chrono::steady_clock::now() < until) {
        int pos = SNDDMA_GetDMAPos();
        ASSERT_GE(pos, 0);
        ASSERT_LT(pos, dma.samples);
        ASSERT_EQ(pos % 2, 0);
        if (pos != last)
            moves++;
        last = pos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(moves, 10);
}

TEST(SnddmaDevice, TheDiskDriverWritesWhatTheRingHolds) {
    std::string dir = MakeTempDir("snddma");
    std::string file = dir + "/out.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        AudioDriver driver("disk");
        Cvar_Set("s_khz", "44");
        ASSERT_EQ(SNDDMA_Init(), 1);
        ASSERT_EQ(dma.samples, 65536);
        // Each frame names itself: left = frame + 1 (never 0), right = its complement.
        int16_t *ring = reinterpret_cast<int16_t *>(dma.buffer);
        for (int frame = 0; frame < dma.samples / 2; frame++) {
            ring[frame * 2] = static_cast<int16_t>(frame + 1);
            ring[frame * 2 + 1] = static_cast<int16_t>(~frame);
        }
        // The disk driver runs in real time: 32,768 frames at 44,100 Hz are 0.74 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        SNDDMA_Shutdown();
    }
    unsetenv("SDL_DISKAUDIOFILE");
    std::string out = ReadHostFile(file);
    RemoveTempDir(dir);
    const size_t ringBytes = 131072;
    size_t start = 0;
    while (start < out.size() && out[start] == 0)
        start++;
    start &= ~size_t(3);  // the first frame whose left value is non-zero
    // Silence may precede the first loop, which can also have been cut by the filling; check from the second loop on.
    ASSERT_GE(out.size(), start + 2 * ringBytes) << "the driver wrote too little";
    int16_t firstLeft;
    memcpy(&firstLeft, out.data() + start, 2);
    ASSERT_GE(firstLeft, 1);
    size_t ringOffset = (static_cast<uint16_t>(firstLeft) - 1) * 4;
    const char *ring = nullptr;
    std::string expected(ringBytes, '\0');
    for (int frame = 0; frame < 32768; frame++) {
        int16_t lr[2] = {static_cast<int16_t>(frame + 1), static_cast<int16_t>(~frame)};
        memcpy(&expected[frame * 4], lr, 4);
    }
    ring = expected.data();
    size_t end = out.size() & ~size_t(3);
    size_t mismatches = 0;
    for (size_t i = start + ringBytes; i < end; i++)
        if (out[i] != ring[(ringOffset + (i - start)) % ringBytes])
            mismatches++;
    EXPECT_EQ(mismatches, 0u) << "of " << end - start - ringBytes << " bytes checked";
}

// The left channel's frequency in a 16-bit stereo recording at `rate`, from
// the spacings of its rising zero crossings, the mean of their middle half:
// on a loaded machine the driver's thread may fall behind and the recording
// then holds a few gaps of silence, which lengthen some spacings but leave the
// middle ones as they were.
double LeftFrequency(const std::string &bytes, int rate) {
    const size_t frames = bytes.size() / 4;
    std::vector<size_t> spacings;
    size_t lastRise = 0;
    bool risen = false;
    int16_t previous = 0;
    for (size_t i = 0; i < frames; i++) {
        int16_t left;
        memcpy(&left, bytes.data() + 4 * i, 2);
        if (previous < 0 && left >= 0) {
            if (risen)
                spacings.push_back(i - lastRise);
            lastRise = i;
            risen = true;
        }
        previous = left;
    }
    if (spacings.size() < 4)
        return 0;
    std::sort(spacings.begin(), spacings.end());
    double sum = 0;
    const size_t from = spacings.size() / 4, to = spacings.size() - spacings.size() / 4;
    for (size_t i = from; i < to; i++)
        sum += static_cast<double>(spacings[i]);
    return static_cast<double>(rate) * static_cast<double>(to - from) / sum;
}

TEST(SnddmaDevice, A48kHzDeviceStillPlaysTheRingAtTheRateAskedFor) {
    std::string dir = MakeTempDir("snddma48");
    std::string file = dir + "/out.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        AudioDriver driver("disk");
        host_ahiDeviceRate = 48000;
        Cvar_Set("s_khz", "22");
        ASSERT_EQ(SNDDMA_Init(), 1);
        EXPECT_EQ(dma.speed, 22050);
        ASSERT_EQ(dma.samples, 32768);
        // A tone of 64 frames a period, which the 16,384-frame ring repeats
        // seamlessly: 22,050 / 64 = 344.5 Hz when played at the rate asked for
        // (750 Hz if the device played the ring at its own 48 kHz).
        int16_t *ring = reinterpret_cast<int16_t *>(dma.buffer);
        for (int frame = 0; frame < dma.samples / 2; frame++)
            ring[frame * 2] = ring[frame * 2 + 1] =
                static_cast<int16_t>(10000 * std::sin(2 * 3.14159265358979 * frame / 64));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        SNDDMA_Shutdown();
    }
    unsetenv("SDL_DISKAUDIOFILE");
    std::string out = ReadHostFile(file);
    RemoveTempDir(dir);
    ASSERT_GE(out.size(), 48000u * 4 / 2) << "the driver wrote too little";
    EXPECT_NEAR(LeftFrequency(out, 48000), 22050.0 / 64, 2.0);
}

TEST(Snddma, AFailedOpenPrintsItsMessageAndLeavesDmaZero) {
    AudioDriver driver("no-such-driver");
    Cvar_Set("s_khz", "22");
    PrintCapture capture;
    EXPECT_EQ(SNDDMA_Init(), 0);
    EXPECT_EQ(capture.Text(), "Can't open ahi.device version 4\n");
    EXPECT_TRUE(DmaIsZero());
    EXPECT_EQ(SNDDMA_GetDMAPos(), 0);
}

TEST(Snddma, ShutdownBeforeAnyStartIsHarmless) {
    SNDDMA_Shutdown();
    SNDDMA_Shutdown();
    EXPECT_TRUE(DmaIsZero());
}

TEST(SnddmaDevice, TwoShutdownsThenARestart) {
    {
        AudioDriver driver("dummy");
        ASSERT_EQ(SNDDMA_Init(), 1);
        SNDDMA_Shutdown();
        SNDDMA_Shutdown();
        EXPECT_TRUE(DmaIsZero());
        ASSERT_EQ(SNDDMA_Init(), 1);
        EXPECT_NE(dma.buffer, nullptr);
    }
    EXPECT_TRUE(DmaIsZero());
}

}  // namespace
