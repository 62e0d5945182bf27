// The sound tests' world: the test's own output ring behind the SNDDMA_
// calls, the scratch game directory with its sounds, and the fixture that
// starts and stops the sound system around each test.
#include "tests/sound/support/snd_fixture.h"

#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"

// Stands in for the sound device and the game's install directory so that the sound system can run
// in a test. SetUp makes the scratch directory once per process, points the file system at it,
// resets testRing and starts the sound system. SNDDMA_Init then copies the ring's settings into
// dma, so a test that changes them must call Restart. The file helpers all write below SndBaseDir,
// and RingLeft and RingRight read back what was mixed.
TestRing testRing;
dmaInfo_t dma;

// --- The ring of the test's own --------------------------------------------------

int SNDDMA_Init() {
    if (testRing.fail)
        return 0;
    // Sizes the ring in bytes and silences it: 32768 samples of 16 bits give 65536 bytes.
    // dma.buffer points into this vector, so resizing the vector while the sound system runs would
    // leave that pointer stale.
    testRing.memory.assign(static_cast<size_t>(testRing.samples) * testRing.samplebits / 8, 0);
    dma.channels = testRing.channels;
    dma.samples = testRing.samples;
    dma.submission_chunk = testRing.submissionChunk;
    dma.samplebits = testRing.samplebits;
    dma.speed = testRing.speed;
    dma.buffer = testRing.memory.data();
    return 1;
}

void SNDDMA_Shutdown() { memset(&dma, 0, sizeof(dma)); }
int SNDDMA_GetDMAPos() { return testRing.position; }
void SNDDMA_BeginPainting() { testRing.begins++; }
void SNDDMA_Submit() { testRing.submits++; }

// A stereo frame takes 4 bytes, left value first: frame 3 has its left value at byte 12 and its
// right at byte 14.
int RingLeft(int frame) {
    short v;
    memcpy(&v, testRing.memory.data() + 4 * frame, 2);
    return v;
}

int RingRight(int frame) {
    short v;
    memcpy(&v, testRing.memory.data() + 4 * frame + 2, 2);
    return v;
}

// --- Files -----------------------------------------------------------------------

namespace {

std::string root;

void RemoveRoot() { RemoveTempDir(root); }

}  // namespace

std::string SndBaseDir() {
    if (root.empty()) {
        root = MakeTempDir("snd");
        // Registered once, when the directory is made, so it outlives single tests and goes when
        // the process exits.
        atexit(RemoveRoot);
        WriteHostFile(root + "/install/base/default.cfg", "// defaults\n");
    }
    return root + "/install/base";
}

void SndSox(const std::string &gamePath, const std::string &input, const std::string &effects) {
    std::string path = SndBaseDir() + "/" + gamePath;
    MakeParentDirs(path);
    // Both output streams are captured and -V1 keeps sox quiet unless it fails, so any text at all
    // means failure. -D turns dithering off, which keeps the samples repeatable.
    std::string out = RunCommand("sox -D -V1 " + input + " '" + path + "' " + effects + " 2>&1");
    ASSERT_EQ(out, "") << "sox failed for " << gamePath;
}

void SndWriteFile(const std::string &gamePath, const std::string &bytes) {
    WriteHostFile(SndBaseDir() + "/" + gamePath, bytes);
}

void SndLame(const std::string &gamePath, const std::string &input, const std::string &effects,
             const std::string &lameArgs) {
    std::string path = SndBaseDir() + "/" + gamePath;
    MakeParentDirs(path);
    std::string wav = path + ".source.wav";
    std::string out = RunCommand("sox -D -V1 " + input + " '" + wav + "' " + effects + " 2>&1 && lame --quiet " +
                                 lameArgs + " '" + wav + "' '" + path + "' 2>&1");
    // Removed before the assertion, which returns on failure and would leave the intermediate WAV
    // behind.
    remove(wav.c_str());
    ASSERT_EQ(out, "") << "sox or lame failed for " << gamePath;
}

std::string SndReadFile(const std::string &gamePath) { return ReadHostFile(SndBaseDir() + "/" + gamePath); }

void SndRemoveFile(const std::string &gamePath) { remove((SndBaseDir() + "/" + gamePath).c_str()); }

std::string Le16(int v) { return std::string{static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
// Masking after the shift drops the copied sign bits, so negative values work too: -1 becomes four
// 0xff bytes.
std::string Le32(int v) { return Le16(v & 0xffff) + Le16((v >> 16) & 0xffff); }

std::string WavFmt(int format, int channels, int rate, int bits) {
    // For 16-bit stereo at 22050 the block is 4 bytes and the byte rate 88200.
    int blockAlign = channels * bits / 8;
    return Le16(format) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits);
}

std::string WavBytes(const std::vector<WavChunk> &chunks, const std::string &form) {
    std::string body = form;
    for (const WavChunk &c : chunks) {
        int length = c.declaredLength == -1 ? static_cast<int>(c.body.size()) : static_cast<int>(c.declaredLength);
        body += c.id + Le32(length) + c.body;
        // The pad byte follows the real body size, not the declared one, and is not counted in the
        // chunk's length field.
        if (c.body.size() & 1)
            body += '\0';
    }
    return "RIFF" + Le32(static_cast<int>(body.size())) + body;
}

// --- The fixture -----------------------------------------------------------------

int SoundTest::now = 1000;

static int TestClock() { return SoundTest::now; }

void SoundTest::SetUp() {
    // Must come first, because it fills root, which the paths below are built from.
    std::string base = SndBaseDir();
    if (!FS_Initialized()) {
        Cvar_Set("fs_basepath", (root + "/install").c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();
    }
    // Clock and ring are set before S_Init so that start-up already sees the test's time and
    // default ring settings.
    Sys_SetMillisecondsSource(TestClock);
    testRing = TestRing();
    S_Init();
    S_BeginRegistration();
    Cvar_Set("s_soundpoolmegs", "25");
}

void SoundTest::TearDown() {
    S_Shutdown();
    Sys_SetMillisecondsSource(nullptr);
    // Puts changed settings back so that one test's values do not reach the next.
    for (const char *name : {"s_volume", "s_volumeVoice", "s_separation", "s_mixahead", "s_mixPreStep", "s_show",
                             "s_testsound", "s_language", "s_initsound", "developer"})
        Cvar_ForceReset(name);
}

void SoundTest::Restart() {
    S_Shutdown();
    S_Init();
    S_BeginRegistration();
}
