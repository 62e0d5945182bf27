// The sound table, WAV loading and resampling, the language folders of voices
// and the sound memory (eviction, the zone's recovery and the level-end purge).
// Fixture: sox-made tones and hand-built broken WAV files in a scratch game directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_model.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

// The tests write files under the scratch directory, register them through S_RegisterSound, then
// check the entry in s_knownSfx, its samples or the printed text. A failed registration gives
// handle 0 and is remembered by name, so each test uses file names of its own. Loading depends on
// shared globals: the ring's speed, the cvars, the clock `now` that gives sounds their age, and
// the level number that the purge compares. Tests change these before they register a sound,
// because the load itself reads them. The memory tests share one helper, whose second call for a
// name registers the sound again without rewriting its file.
const char *const MONO22 = "-r 22050 -n -b 16 -c 1";

// The handle is used as an index with no range check, and the 0 of a failed load quietly gives
// entry 0. Tests that read a length therefore check the handle first.
sfx_t &Sfx(sfxHandle_t h) { return s_knownSfx[h]; }

// A mono 16-bit WAV whose samples are all `value`.
std::string FlatWav(int samples, int value, int rate = 22050) {
    std::string data;
    for (int i = 0; i < samples; i++)
        data += Le16(value);
    return WavBytes({{"fmt ", WavFmt(1, 1, rate, 16)}, {"data", data}});
}

class SoundTable : public SoundTest {};

TEST_F(SoundTable, ExtensionAndCaseDoNotMakeAnotherSound) {
    SndSox("sound/reg/a.wav", MONO22, "synth 0.05 sine 440");
    sfxHandle_t h = S_RegisterSound("sound/reg/a.wav");
    EXPECT_GT(h, 0);
    // The file on disk is a.wav, yet the name in other case and with .MP3 finds the same entry:
    // the table's key is the lower-case name with its extension cut off, as the next check shows.
    EXPECT_EQ(S_RegisterSound("SOUND/REG/A.MP3"), h);
    EXPECT_STREQ(Sfx(h).sSoundName, "sound/reg/a");
}

TEST_F(SoundTable, NamesUpTo63CharactersRegister) {
    // The limit applies to the whole path with its extension: 10 characters of folder, 49 of name
    // and 4 of ".wav" make 63. One more letter makes 64, which is refused before an entry is
    // added, so s_numSfx stays the same.
    std::string name63 = "sound/reg/" + std::string(49, 'n') + ".wav";
    ASSERT_EQ(name63.size(), 63u);
    SndWriteFile(name63, FlatWav(100, 1000));
    EXPECT_GT(S_RegisterSound(name63.c_str()), 0);

    std::string name64 = "sound/reg/" + std::string(50, 'n') + ".wav";
    int before = s_numSfx;
    PrintCapture print;
    EXPECT_EQ(S_RegisterSound(name64.c_str()), 0);
    EXPECT_EQ(print.Text(), "^1Sound name exceeds MAX_YPATH - " + name64 + "\n");
    EXPECT_EQ(s_numSfx, before);
}

TEST_F(SoundTable, MissingFileIsLookedForOnceOnly) {
    EXPECT_EQ(S_RegisterSound("sound/reg/late.wav"), 0);
    // The file now exists and is valid, so only the remembered failure can make the second
    // registration return 0.
    SndWriteFile("sound/reg/late.wav", FlatWav(100, 1000));
    EXPECT_EQ(S_RegisterSound("sound/reg/late.wav"), 0) << "a default sound is never loaded again";
    // The returned handle is 0 and cannot lead to the failed entry, so its index is worked out
    // from the pointer that the lookup by name gives.
    EXPECT_TRUE(Sfx(SND_LookupName("sound/reg/late") - s_knownSfx).bDefaultSound);
}

TEST_F(SoundTable, StereoWavIsRefused) {
    SndSox("sound/reg/stereo.wav", "-r 22050 -n -b 16 -c 2", "synth 0.05 sine 440");
    PrintCapture print;
    EXPECT_EQ(S_RegisterSound("sound/reg/stereo.wav"), 0);
    EXPECT_EQ(print.Text(), "sound/reg/stereo.wav is a stereo wav file\n");
}

TEST_F(SoundTable, WavWithoutFmtPrintsOnlyThat) {
    SndWriteFile("sound/reg/nofmt.wav", WavBytes({{"data", std::string(200, '\0')}}));
    PrintCapture print;
    EXPECT_EQ(S_RegisterSound("sound/reg/nofmt.wav"), 0);
    EXPECT_EQ(print.Text(), "Missing fmt chunk\n");
}

struct BrokenWav {
    const char *what;
    std::string bytes;
    const char *message;
};

TEST_F(SoundTable, BrokenWavFilesFailCleanly) {
    const std::string fmt16 = WavFmt(1, 1, 22050, 16);
    const std::string data = std::string(200, '\x10');
    const std::string good = WavBytes({{"fmt ", fmt16}, {"data", data}});
    // Cut files are prefixes of `good`, measured by its layout: 12 bytes of RIFF header, 24 of fmt
    // chunk (8 of header and 16 of body), then the data chunk's 8-byte header. So 12 + 8 + 10 ends
    // inside the fmt body and 12 + 24 + 6 inside the data header. A third value in a chunk is the
    // length written in its header in place of the real one. At rate 1 the output would need
    // 100,000 * 22,050 = 2,205,000,000 samples, more than an int's 2,147,483,647.
    const BrokenWav cases[] = {
        {"zero bits", WavBytes({{"fmt ", WavFmt(1, 1, 22050, 0)}, {"data", data}}), "has 0 bits per sample"},
        {"4-bit", WavBytes({{"fmt ", WavFmt(1, 1, 22050, 4)}, {"data", data}}), "has 4 bits per sample"},
        {"24-bit", WavBytes({{"fmt ", WavFmt(1, 1, 22050, 24)}, {"data", data}}), "has 24 bits per sample"},
        {"no channels", WavBytes({{"fmt ", WavFmt(1, 0, 22050, 16)}, {"data", data}}), "has no channels"},
        {"rate 0", WavBytes({{"fmt ", WavFmt(1, 1, 0, 16)}, {"data", data}}), "has a sample rate of 0"},
        {"fmt of 14 bytes", WavBytes({{"fmt ", fmt16.substr(0, 14)}, {"data", data}}), "broken fmt chunk (14 bytes)"},
        {"fmt past the end", good.substr(0, 12 + 8 + 10), "broken fmt chunk (16 bytes)"},
        {"chunk header cut", good.substr(0, 12 + 5), "Missing fmt chunk"},
        {"negative chunk length", WavBytes({{"fmt ", fmt16, -16}, {"data", data}}), "Missing fmt chunk"},
        {"header only", good.substr(0, 10), "Missing RIFF/WAVE chunks"},
        {"not WAVE", WavBytes({{"fmt ", fmt16}, {"data", data}}, "AVI "), "Missing RIFF/WAVE chunks"},
        {"float format", WavBytes({{"fmt ", WavFmt(3, 1, 22050, 16)}, {"data", data}}), "Microsoft PCM format only"},
        {"no data", WavBytes({{"fmt ", fmt16}}), "Missing data chunk"},
        {"data header cut", good.substr(0, 12 + 24 + 6), "Missing data chunk"},
        {"huge chunk before data", WavBytes({{"fmt ", fmt16}, {"LIST", "abcd", 0x7ffffff0}, {"data", data}}),
         "Missing data chunk"},
        // 100,000 samples at 1 Hz are 2.2 thousand million at the mixer's rate.
        {"rate 1", WavBytes({{"fmt ", WavFmt(1, 1, 1, 16)}, {"data", std::string(200000, '\x10')}}),
         "is too long: 100000 samples at 1 Hz"},
    };
    int n = 0;
    for (const BrokenWav &c : cases) {
        // Every case needs a new name: a name that failed once is not read from disk again, so a
        // shared one would test only the first file.
        std::string name = "sound/broken/b" + std::to_string(n++) + ".wav";
        SndWriteFile(name, c.bytes);
        PrintCapture print;
        EXPECT_EQ(S_RegisterSound(name.c_str()), 0) << c.what;
        std::string text = print.Text();
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": one line only";
    }
}

TEST_F(SoundTable, DataChunkLongerThanTheFileKeepsWhatIsThere) {
    // The header claims 100,000 bytes but 300 follow, so the length must come from the bytes
    // present: 300 / 2 = 150 samples.
    std::string bytes = WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", std::string(300, '\x01'), 100000}});
    SndWriteFile("sound/broken/long.wav", bytes);
    sfxHandle_t h = S_RegisterSound("sound/broken/long.wav");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Sfx(h).iSoundLengthInSamples, 150);
}

// 2^24 + 3 samples is not a float: the output length must not round up to
// one sample more than the file holds (the data chunk runs to the end).
TEST_F(SoundTable, LengthAboveFloatPrecisionReadsNoSamplePastTheData) {
    // This is 16,777,219. Floats of this size are 2 apart, so it would round to 16,777,220. The
    // file has the ring's own rate, which makes the step 1 and the expected length exactly the
    // file's.
    const int samples = (1 << 24) + 3;
    std::string data(static_cast<size_t>(samples) * 2, '\0');
    for (int i = 0; i < samples; i++)
        data[2 * i] = 0x10;
    SndWriteFile("sound/reg/huge.wav", WavBytes({{"fmt ", WavFmt(1, 1, testRing.speed, 16)}, {"data", data}}));
    Cvar_Set("s_soundpoolmegs", "0");
    sfxHandle_t h = S_RegisterSound("sound/reg/huge.wav");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Sfx(h).iSoundLengthInSamples, samples);
}

// Run in a child, which may fill the table: the first sound that failed to
// load (after entry 0) is taken back for a new name.
TEST_F(SoundTable, FullTableReusesTheFirstFailedEntry) {
    // The expected index is the first failed entry from 1 up. If there is none yet, the search
    // stops at s_numSfx, the place that the first missing file then takes. Once MAX_SFX entries
    // exist, the new sound must get that index, its old name must no longer be found, and the
    // count must not grow. The child reports through its exit code; the line on stderr only helps
    // to read a failure.
    EXPECT_EXIT(
        {
            int reused = 1;
            while (reused < s_numSfx && !s_knownSfx[reused].bDefaultSound)
                reused++;
            for (int i = 0; s_numSfx < MAX_SFX; i++)
                S_RegisterSound(("sound/full/missing" + std::to_string(i) + ".wav").c_str());
            std::string oldName = s_knownSfx[reused].sSoundName;
            SndWriteFile("sound/full/new.wav", FlatWav(100, 1000));
            sfxHandle_t h = S_RegisterSound("sound/full/new.wav");
            bool ok = h == reused && !SND_LookupName(oldName.c_str()) && Sfx(h).pSoundData &&
                      SND_LookupName("sound/full/new") == &Sfx(h) && s_numSfx == MAX_SFX;
            fprintf(stderr, "handle %d, expected %d (was %s)\n", h, reused, oldName.c_str());
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- Resampling ------------------------------------------------------------------

// The data chunk's bytes, found by walking the chunks as the RIFF layout says.
std::string DataChunk(const std::string &wav) {
    // Chunks start after the 12 bytes of "RIFF", size and "WAVE". The condition leaves room for a
    // whole 8-byte chunk header, so the four length bytes can be read.
    for (size_t at = 12; at + 8 <= wav.size();) {
        // WAV lengths are little-endian whatever the host's byte order.
        const auto *p = reinterpret_cast<const unsigned char *>(wav.data() + at + 4);
        // The top byte is widened before the shift, since a byte of 128 or more shifted by 24
        // would not fit a signed int.
        const uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (!wav.compare(at, 4, "data"))
            return wav.substr(at + 8, length);
        // Chunks are padded to an even size and the pad byte is not counted in the length: a chunk
        // of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    // With no data chunk the caller's check of the size fails, before any sample is compared.
    return "";
}

// The expected length is fileSamples divided by fileRate / ringSpeed, with the fraction dropped.
struct ResampleCase {
    int ringSpeed;
    int fileRate;
    int bits;
    int fileSamples;
    int expectedLength;
};

TEST_F(SoundTable, ResamplingFollowsTheFixedPointStep) {
    const ResampleCase cases[] = {
        {44100, 22050, 16, 1000, 2000},
        {22050, 11025, 8, 1000, 2000},
        {22050, 44100, 16, 1000, 500},
        {22050, 16000, 16, 1000, 1378},  // 1000 / 0.725624 truncated
    };
    int n = 0;
    for (const ResampleCase &c : cases) {
        testRing.speed = c.ringSpeed;
        // The ring's size in values grows with its speed, so it holds the same time at either
        // rate: 32,768 values at 22,050 Hz and 65,536 at 44,100 Hz. Restart comes after both
        // settings so that the sound system starts with them.
        testRing.samples = (c.ringSpeed / 11025) * 16384;
        Restart();
        std::string name = "sound/rate/r" + std::to_string(n++) + ".wav";
        // The "s" after the number makes sox count samples, not seconds. The tone sweeps from 300
        // to 2000 Hz, so reading a neighbouring source sample mostly gives another value.
        SndSox(name, "-r " + std::to_string(c.fileRate) + " -n -b " + std::to_string(c.bits) + " -c 1",
               "synth " + std::to_string(c.fileSamples) + "s sine 300:2000 vol 0.8");
        std::string source = DataChunk(ReadHostFile(SndBaseDir() + "/" + name));
        ASSERT_EQ(source.size(), static_cast<size_t>(c.fileSamples * c.bits / 8));

        sfxHandle_t h = S_RegisterSound(name.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(Sfx(h).iSoundLengthInSamples, c.expectedLength) << name;
        // Output sample i reads source sample (i * (int)(step * 256)) >> 8.
        const float step = static_cast<float>(c.fileRate) / static_cast<float>(c.ringSpeed);
        // The step is cut to 8 fraction bits. From 16,000 to 22,050 Hz it is 0.725624 * 256 =
        // 185.76, so 185, and output sample 1000 reads source sample 185,000 >> 8 = 722. The cut
        // makes the reading lag a little, so the last output, 1377, reads sample 995 and stays
        // inside the 1000.
        const unsigned fracstep = static_cast<unsigned>(step * 256);
        int peak = 0;
        for (int i = 0; i < c.expectedLength; i++) {
            unsigned src = (i * fracstep) >> 8;
            // 16-bit samples are put together low byte first and the cast to short restores the
            // sign. 8-bit samples are unsigned around 128, so 128 becomes 0 and 0 becomes -32768.
            int expected = c.bits == 16 ? static_cast<short>(static_cast<byte>(source[2 * src]) |
                                                             (static_cast<byte>(source[2 * src + 1]) << 8))
                                        : (static_cast<byte>(source[src]) - 128) * 256;
            ASSERT_EQ(Sfx(h).pSoundData[i], expected) << name << " sample " << i;
            // The volume range is the largest high byte of an absolute sample, taken over the
            // resampled output and not over the file.
            peak = std::max(peak, std::abs(expected) >> 8);
        }
        EXPECT_EQ(Sfx(h).fVolRange, peak);
    }
}

// --- Voices in other languages ---------------------------------------------------

struct VoiceCase {
    const char *name;
    // The first two say which files exist in the French folder chr_f, the last two which exist in
    // chars, the folder named in the registration.
    bool frWav, frMp3, wav, mp3;
    int expectedSamples;     // the WAV read, by its length; 0 when an MP3 is offered
    const char *mp3Offered;  // the MP3 the loader reached, or ""
};

// The MP3 file that the decoder refused, from its message "...(<file>)".
std::string RefusedMp3(const std::string &printed) {
    // Both searches for brackets may run into npos; find from npos gives npos again, so one test
    // at the end covers both. An empty result means that no MP3 reached the decoder.
    size_t open = printed.find("MP3ERR: ");
    if (open == std::string::npos)
        return "";
    open = printed.find('(', open);
    size_t close = printed.find(')', open);
    return open == std::string::npos || close == std::string::npos ? "" : printed.substr(open + 1, close - open - 1);
}

TEST_F(SoundTable, FrenchVoicesAreLookedForInTheirFolderFirst) {
    Cvar_Set("s_language", "FRANCAIS");
    // The order proved is French WAV, French MP3, own WAV, own MP3. The two WAV lengths, 111 and
    // 333, tell which folder was read. In v2 the French MP3 is tried although a WAV exists in
    // chars, and its refusal does not lead back to that WAV.
    const VoiceCase cases[] = {
        {"v1", true, true, true, true, 111, ""},
        {"v2", false, true, true, true, 0, "sound/chr_f/lang/v2.mp3"},
        {"v3", false, false, true, true, 333, ""},
        {"v4", false, false, false, true, 0, "sound/chars/lang/v4.mp3"},
    };
    for (const VoiceCase &c : cases) {
        std::string fr = std::string("sound/chr_f/lang/") + c.name, own = std::string("sound/chars/lang/") + c.name;
        if (c.frWav)
            SndWriteFile(fr + ".wav", FlatWav(111, 500));
        if (c.frMp3)
            SndWriteFile(fr + ".mp3", "not really an mp3");
        if (c.wav)
            SndWriteFile(own + ".wav", FlatWav(333, 500));
        if (c.mp3)
            SndWriteFile(own + ".mp3", "not really an mp3");
        PrintCapture print;
        sfxHandle_t h = S_RegisterSound((own + ".wav").c_str());
        EXPECT_EQ(RefusedMp3(print.Text()), c.mp3Offered) << c.name;
        // A failed load gives handle 0, which counts as 0 samples here instead of reading entry 0.
        EXPECT_EQ(h ? Sfx(h).iSoundLengthInSamples : 0, c.expectedSamples) << c.name;
    }
}

// --- Sound memory ----------------------------------------------------------------

// 200,000 samples: 400,000 bytes of sound memory at 22,050 Hz.
sfxHandle_t BigSound(const char *name) {
    // The file is written once, so later calls with the same name only register the sound again.
    // The tests use that to reload a sound or to mark it for a new level.
    std::string path = std::string("sound/mem/") + name + ".wav";
    if (!HostFileExists(SndBaseDir() + "/" + path))
        SndWriteFile(path, FlatWav(200000, 300));
    return S_RegisterSound(path.c_str());
}

const vec3_t here = {0, 0, 0};

TEST_F(SoundTable, NegativePoolEvictsTheOldestSoundsThatDoNotPlay) {
    Cvar_Set("s_soundpoolmegs", "-1");
    sfxHandle_t a = BigSound("a");
    // The clock moves between loads so that no two sounds have the same age; with equal times "the
    // oldest" would not be decided.
    now += 10;
    sfxHandle_t b = BigSound("b");
    now += 10;
    sfxHandle_t c = BigSound("c");
    now += 10;
    S_StartSound(here, 1, CHAN_AUTO, a);  // the oldest, but playing
    now += 10;
    sfxHandle_t d = BigSound("d");
    EXPECT_TRUE(Sfx(a).bInMemory);
    EXPECT_FALSE(Sfx(b).bInMemory);
    EXPECT_FALSE(Sfx(c).bInMemory);
    EXPECT_TRUE(Sfx(d).bInMemory && Sfx(d).pSoundData) << "the sound being loaded stays";
    // Two sounds of 400,000 bytes fit in the one megabyte of 1,048,576 bytes and a third does not,
    // so only the playing `a` and the new `d` can remain.
    EXPECT_LE(SND_MemUsed(), 1 << 20);
    now += 10;
    EXPECT_EQ(BigSound("b"), b) << "an evicted sound keeps its handle and loads again";
    EXPECT_TRUE(Sfx(b).pSoundData);
}

// The heap refuses once a block larger than the sounds: the zone frees the
// oldest sounds that are not playing until the block would fit.
TEST_F(SoundTable, ZoneOutOfMemoryFreesTheOldestSoundsUntilTheBlockFits) {
    sfxHandle_t a = BigSound("za");
    now += 10;
    sfxHandle_t b = BigSound("zb");
    now += 10;
    sfxHandle_t c = BigSound("zc");
    now += 10;
    sfxHandle_t d = BigSound("zd");
    now += 10;
    S_StartSound(here, 1, CHAN_AUTO, a);
    // The counter is static because the lambda captures nothing. The size is tested first, so
    // smaller requests do not use up the one refusal.
    static int refusals;
    refusals = 1;
    Z_SetHeap([](size_t size) -> void * { return size > 500000 && refusals-- > 0 ? nullptr : malloc(size); }, nullptr);
    void *block = Z_Malloc(500001, TAG_TEMP_WORKSPACE);
    Z_SetHeap(nullptr, nullptr);
    Z_Free(block);
    EXPECT_TRUE(Sfx(a).bInMemory) << "playing";
    EXPECT_FALSE(Sfx(b).bInMemory);
    EXPECT_FALSE(Sfx(c).bInMemory);
    // The block needs 500,001 bytes. Freeing `b` gives 400,000, which is too little; with `c` it
    // is 800,000, and the freeing stops before `d`.
    EXPECT_TRUE(Sfx(d).bInMemory) << "two sounds' 800,000 bytes were enough";
}

TEST_F(SoundTable, OutOfMemoryDuringALoadFreesNoSound) {
    BigSound("la");
    now += 10;
    // The sound "la" is loaded first so that there is something that could be freed. The heap then
    // refuses each request of 400,000 bytes or more, so the load of "lb" must end the process with
    // code 3. Messages go to stderr because that is the only output the pattern is matched
    // against, and (.|\n)* lets it reach over several lines.
    EXPECT_EXIT(
        {
            PrintToStderr();
            Cvar_Set("developer", "1");
            Z_SetHeap([](size_t size) -> void * { return size >= 400000 ? nullptr : malloc(size); }, nullptr);
            BigSound("lb");
        },
        ::testing::ExitedWithCode(3),
        "\\(Inside S_LoadSound \\(z_malloc recovery\\?\\), exiting...\n(.|\n)*Failed to alloc 4000[0-9]+ bytes");
}

TEST_F(SoundTable, LevelEndPurgeFreesSoundsOfEarlierLevelsAndKeepsTheirHandles) {
    Cvar_Set("s_soundpoolmegs", "0");
    giRegisterMedia_CurrentLevel = 1;
    sfxHandle_t a = BigSound("pa");
    sfxHandle_t b = BigSound("pb");
    giRegisterMedia_CurrentLevel = 2;
    // Registering "pa" again under level 2 moves it to the new level; "pb" keeps level 1 and
    // becomes the only sound to purge.
    EXPECT_EQ(BigSound("pa"), a);
    sfxHandle_t c = BigSound("pc");
    EXPECT_TRUE(SND_RegisterAudio_LevelLoadEnd(0));
    EXPECT_TRUE(Sfx(a).pSoundData);
    EXPECT_FALSE(Sfx(b).bInMemory || Sfx(b).pSoundData);
    EXPECT_TRUE(Sfx(c).pSoundData);
    EXPECT_FALSE(SND_RegisterAudio_LevelLoadEnd(0)) << "nothing more to free";
    EXPECT_EQ(BigSound("pb"), b);
    EXPECT_TRUE(Sfx(b).pSoundData);
    // The level number is a global that outlives the test, so it goes back to 0 for those that
    // follow.
    giRegisterMedia_CurrentLevel = 0;
}

// The purge never pulls samples from under a channel that plays them.
TEST_F(SoundTable, LevelEndPurgeSparesPlayingSounds) {
    Cvar_Set("s_soundpoolmegs", "0");
    giRegisterMedia_CurrentLevel = 1;
    sfxHandle_t a = BigSound("qa");
    S_StartSound(here, 1, CHAN_AUTO, a);
    // The sound is not registered again for level 2, so only its playing channel protects it. Once
    // the channels are stopped, the same call frees it.
    giRegisterMedia_CurrentLevel = 2;
    SND_RegisterAudio_LevelLoadEnd(1);
    EXPECT_TRUE(Sfx(a).pSoundData);
    S_StopAllSounds();
    EXPECT_TRUE(SND_RegisterAudio_LevelLoadEnd(1));
    EXPECT_FALSE(Sfx(a).pSoundData);
    giRegisterMedia_CurrentLevel = 0;
}

TEST_F(SoundTable, LengthInMillisecondsWhileStartedAndNot) {
    // 2205 samples at 22,050 Hz last exactly 100 ms.
    SndWriteFile("sound/reg/len.wav", FlatWav(2205, 100));
    sfxHandle_t h = S_RegisterSound("sound/reg/len.wav");
    EXPECT_FLOAT_EQ(S_GetSampleLengthInMilliSeconds(h), 100.0f);
    // The first handle past the table gives 0 while the system runs. After the shutdown a good
    // handle and a negative one both give 512,000.
    EXPECT_EQ(S_GetSampleLengthInMilliSeconds(s_numSfx), 0.0f);
    S_Shutdown();
    EXPECT_EQ(S_GetSampleLengthInMilliSeconds(h), 512000.0f);
    EXPECT_EQ(S_GetSampleLengthInMilliSeconds(-5), 512000.0f);
}

TEST_F(SoundTable, RestartKeepsHandlesAndReloadsTheLevelsSounds) {
    SndWriteFile("sound/reg/keep.wav", FlatWav(500, 100));
    sfxHandle_t h = S_RegisterSound("sound/reg/keep.wav");
    Restart();
    // The restart drops the samples but leaves the entry in the table, which is why the old handle
    // is still good once the reload has run.
    EXPECT_FALSE(Sfx(h).pSoundData);
    S_ReloadAllUsedSounds();
    EXPECT_TRUE(Sfx(h).pSoundData);
    EXPECT_EQ(S_RegisterSound("sound/reg/keep.wav"), h);
}

}  // namespace
