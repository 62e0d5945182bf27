// Background music: starting tracks (MP3 streamed or whole, WAV), feeding the
// raw-sample stream, deferred starts and restarts; the dynamic-music driver
// with a replaced clock: state changes, cross-fades, death and silence.
// Fixture: lame-made stereo tracks, hand-built WAV files and a small dms.dat in a scratch game directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "sound/snd_music.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

// Input side of SndLame's arguments: nothing is read from disk, the effects synthesise 16-bit
// stereo at 44.1 kHz.
const char *const STEREO44 = "-r 44100 -n -b 16 -c 2";

// lame writes an Info frame (no audio, the stream's length and seek table)
// first; `tagged` false leaves it out ("-t"), all else byte for byte the same.
std::string MakeTrack(const std::string &gamePath, const std::string &effects, bool tagged = true) {
    // A file already there is reused whatever `effects` and `tagged` say, so one path must stand
    // for one recipe. The tests that make music/a.mp3 pass the same effects for that reason.
    if (!HostFileExists(SndBaseDir() + "/" + gamePath))
        SndLame(gamePath, STEREO44, effects, std::string(tagged ? "" : "-t ") + "-b 128 --resample 44.1 -m s");
    return SndReadFile(gamePath);
}

// The decoder's whole-file decode, two channels, at full rate.
std::vector<short> DecodeStereo(const std::string &bytes) {
    // `size` counts bytes in both calls: the first fills it in, the second receives it by address
    // again.
    int size = 0;
    EXPECT_EQ(C_MP3_GetUnpackedSize(bytes.data(), static_cast<int>(bytes.size()), &size, 1), nullptr);
    // Two bytes to a short, left and right in turn, so a frame takes two entries of the vector.
    std::vector<short> pcm(size / 2);
    EXPECT_EQ(C_MP3_UnpackRawPCM(bytes.data(), static_cast<int>(bytes.size()), &size, pcm.data(), 1), nullptr);
    return pcm;
}

// An ID3v2.3 tag of `length` bytes in all: the header and zero padding.
std::string Id3v2(int length) {
    // The size field leaves out the ten-byte header, so a tag of 12,288 bytes declares 12,278.
    int body = length - 10;
    std::string tag = "ID3";
    // Version 3, revision 0 and no flags. The bytes are added one at a time because a zero inside
    // a string literal would end it.
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    // The size is stored seven bits to a byte, highest first, with the top bit clear. For 12,278
    // the bytes are 0, 0, 95 and 118, as 95 * 128 + 118 = 12,278.
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((body >> shift) & 0x7f);
    return tag + std::string(body, '\0');
}

// The dynamic-music request (configstring 1065) as the client's game state
// holds it; null leaves it unset.
void SetMusicRequest(const char *text) {
    // With the whole state zeroed, string 1065 has offset 0, where the first byte is a terminator,
    // so an unset request reads as an empty string.
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    if (!text)
        return;
    // The text goes one byte in, as offset 0 has to stay the empty string that the other entries
    // point to. The copy below therefore has one byte less of room.
    cl.gameState.stringOffsets[1065] = 1;
    Y_strncpyz(cl.gameState.stringData + 1, text, MAX_GAMESTATE_CHARS - 1);
}

// Drives the music in two ways. Feed calls the update of one slot directly and reads the raw
// stream, for exact comparison of samples. Frame moves the clock and the play position and runs
// the whole S_Update, for whatever depends on time, on the request or on the mixed ring.
class Music : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // `cl` is global and outlives a test, so a request left by an earlier one is cleared
        // before any update can read it.
        SetMusicRequest(nullptr);
        Cvar_Set("s_musicvolume", "1");
    }
    void TearDown() override {
        SetMusicRequest(nullptr);
        // Cvars outlive the test as well. The second one is changed by a single test, but putting
        // it back here covers an early exit from that test too.
        Cvar_Set("s_musicvolume", "0.25");
        Cvar_Set("s_allowDynamicMusic", "1");
        SoundTest::TearDown();
    }

    // Feeds a slot at full volume as if the device played everything fed so
    // far, and returns the frames written into the raw stream (left, right).
    std::vector<int> Feed(MusicInfo_t &slot, int frames) {
        // The result can be longer than asked for, since an update writes as much as it likes, and
        // shorter if the feed stops. Callers check its size before indexing it.
        std::vector<int> out;
        while (static_cast<int>(out.size()) < 2 * frames) {
            // Pinned again before each update, so that smoothing cannot scale the samples and each
            // value comes out as the decoded sample times 256.
            slot.smoothedVolume = 1.0f;
            int from = s_rawend;
            // With the play position moved up to the end of what was fed, the stream looks drained
            // and the update has room to write again.
            s_soundtime = s_rawend;
            S_UpdateBackgroundTrack_Actual(&slot, true, 1.0f);
            // An update that wrote nothing ends the loop, which would otherwise never finish for a
            // closed or refused track.
            if (s_rawend == from)
                break;
            for (int t = from; t < s_rawend; t++) {
                // The raw stream is a ring indexed by an ever-growing time, and the mask stands in
                // for a modulo. That works because MAX_RAW_SAMPLES is a power of two.
                out.push_back(s_rawsamples[t & (MAX_RAW_SAMPLES - 1)].left);
                out.push_back(s_rawsamples[t & (MAX_RAW_SAMPLES - 1)].right);
            }
        }
        return out;
    }

    // One frame of `ms` milliseconds: the clock and the play position move on.
    void Frame(int ms) {
        now += ms;
        // Whole frames only: at 22,050 Hz, 20 ms are 441 frames and 5 ms are 110, the quarter
        // frame being dropped.
        playedFrames += ms * testRing.speed / 1000;
        // The device position counts single samples, two to a frame, and wraps at the ring's end,
        // while `playedFrames` keeps growing.
        testRing.position = (playedFrames * 2) % testRing.samples;
        S_Update();
    }
    // Starts at 0 in each test, because GoogleTest builds a new fixture object for every one.
    int playedFrames = 0;
};

// The reference is the whole-file decode of the same audio without its Info
// frame, which the stream skips: that frame would be 1,152 samples of silence.
TEST_F(Music, StreamedMp3GivesThePcmOfAWholeFileDecode) {
    // A ring at the track's own rate, so that no frame is dropped or repeated by rate conversion
    // and fed and decoded samples can be compared one to one.
    testRing.speed = 44100;
    Restart();
    std::string track = MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    std::vector<short> reference =
        DecodeStereo(MakeTrack("music/a_untagged.mp3", "synth 2 sine 300 sine 500 vol 0.5", false));
    // Compares the tail of the tagged file with the whole untagged one. If the audio bytes
    // differed, the reference would be the decode of another stream.
    ASSERT_EQ(track.compare(track.size() - SndReadFile("music/a_untagged.mp3").size(), std::string::npos,
                            SndReadFile("music/a_untagged.mp3")),
              0)
        << "the tagged file is the untagged one behind an Info frame";
    // At least a second of stereo must have been decoded from the two-second track; an empty
    // reference would let the comparison below pass without comparing anything.
    ASSERT_GT(reference.size(), 44100u * 2);
    // Tags of none, 12 KB (more than the first read) and 50 KB (more than the window).
    for (int tagBytes : {0, 12 * 1024, 50 * 1024}) {
        std::string name = "music/tagged" + std::to_string(tagBytes) + ".mp3";
        SndWriteFile(name, (tagBytes ? Id3v2(tagBytes) : "") + track);
        Cmd_ExecuteString(("music " + name).c_str());
        MusicInfo_t &slot = tMusic_Info[eBGRNDTRACK_NONDYNAMIC];
        ASSERT_NE(slot.file, 0) << tagBytes;
        ASSERT_EQ(slot.isMp3, 1);
        // `reference` holds two values per frame while Feed takes frames, hence the half.
        std::vector<int> fed = Feed(slot, static_cast<int>(reference.size() / 2));
        ASSERT_GE(fed.size(), reference.size()) << tagBytes;
        int mismatches = 0;
        // Mismatches are counted rather than expected one by one, so a failure gives one number
        // instead of many thousand lines. The factor 256 is full volume in the raw stream.
        for (size_t i = 0; i < reference.size(); i++)
            mismatches += fed[i] != reference[i] * 256;
        EXPECT_EQ(mismatches, 0) << tagBytes << "-byte tag";
    }
    Cmd_ExecuteString("stopmusic");
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].file, 0);
}

// Each loop restarts the track: without its Info frame skipped, every loop
// began with 1,152 samples of silence. The frame's length follows its bit
// rate and padding; a variable-rate file names it "Xing".
TEST_F(Music, ALoopingTrackRepeatsWithoutSilenceBetween) {
    // The byte counts are 144 * bit rate / sample rate, cut to a whole number: 144 * 128000 /
    // 44100 gives 417, 112000 gives 365 and 320000 gives 1,044. A padded frame is one byte longer.
    const struct {
        const char *name;
        int rate, channels;
        const char *lame;
    } formats[] = {
        {"l128", 44100, 2, "-b 128 --resample 44.1 -m s"},  // "Info", 417 bytes
        {"l112", 44100, 2, "-b 112 --resample 44.1 -m j"},  // frames of 365 bytes and, padded, 366
        {"l320", 44100, 2, "-b 320 --resample 44.1 -m s"},  // 1,044 bytes
        {"lvbr", 44100, 2, "-V 4 --resample 44.1 -m j"},    // variable rate: the tag reads "Xing"
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        // The ring takes the rate of the format under test, so the samples again pass through
        // unconverted.
        testRing.speed = f.rate;
        Restart();
        const std::string input = "-r " + std::to_string(f.rate) + " -n -b 16 -c " + std::to_string(f.channels);
        const std::string tagged = std::string("music/") + f.name + ".mp3";
        const std::string untagged = std::string("music/") + f.name + "_untagged.mp3";
        SndLame(tagged, input, "synth 0.5 sine 300 sine 500 vol 0.5", f.lame);
        SndLame(untagged, input, "synth 0.5 sine 300 sine 500 vol 0.5", std::string("-t ") + f.lame);
        // One pass of the audio alone, from the file without the Info frame. The tagged file has
        // to give exactly this, over and over.
        std::vector<short> once = DecodeStereo(SndReadFile(untagged));
        ASSERT_FALSE(once.empty());
        Cmd_ExecuteString(("music " + tagged).c_str());
        MusicInfo_t &slot = tMusic_Info[eBGRNDTRACK_NONDYNAMIC];
        ASSERT_NE(slot.file, 0);
        // `once.size()` counts values of both channels but is passed as a number of frames, so
        // twice as many values come back: two full passes of the track.
        std::vector<int> fed = Feed(slot, static_cast<int>(once.size()));
        ASSERT_GE(fed.size(), 2 * once.size());
        int mismatches = 0;
        // The index wraps at the end of the pass, so the first sample of the second loop must
        // follow the last one of the first directly.
        for (size_t i = 0; i < 2 * once.size(); i++)
            mismatches += fed[i] != once[i % once.size()] * 256;
        EXPECT_EQ(mismatches, 0) << "of two loops of " << once.size() / 2 << " frames";
        Cmd_ExecuteString("stopmusic");
    }
}

// A name that cannot take its ".mp3" within a game path is refused, not cut
// (which ended the engine when the extension no longer fitted).
TEST_F(Music, NamesTooLongForAGamePathAreRefused) {
    const std::string fits = "music/" + std::string(53, 'x');  // 59 characters, 63 with ".mp3"
    // `name` is the one the warning must quote. In the last case the first name fits and the loop
    // name, at 66 characters, is the one refused.
    const struct {
        std::string command;
        bool refused;
        std::string name;
    } cases[] = {
        {"music music/" + std::string(100, 'x') + ".mp3", true, "music/" + std::string(100, 'x') + ".mp3"},
        {"music " + fits + "x", true, fits + "x"},
        {"music " + fits + "x.mp3", true, fits + "x.mp3"},
        {"music " + fits, false, ""},
        {"music " + fits + " music/" + std::string(60, 'y'), true, "music/" + std::string(60, 'y')},
    };
    for (const auto &c : cases) {
        // A new capture per case, so that one command's output cannot satisfy the next.
        PrintCapture print;
        Cmd_ExecuteString(c.command.c_str());
        const std::string warning = "^3WARNING: music name \"" + c.name + "\" is too long\n";
        // The name that fits belongs to no file here, so other messages may appear; only the
        // complaint about length must be absent.
        if (c.refused)
            EXPECT_EQ(print.Text(), warning) << c.command;
        else
            EXPECT_EQ(print.Text().find("too long"), std::string::npos) << c.command;
    }
    PrintCapture print;
    // The same refusal when the function is called directly, without the console command in
    // between.
    S_StartBackgroundTrack(("music/" + std::string(100, 'z')).c_str(), "", 0);
    EXPECT_EQ(print.Text(), "^3WARNING: music name \"music/" + std::string(100, 'z') + "\" is too long\n");
}

// The track's first sample is the first one mixed, at the music's volume:
// the stream used to start at the play position while the mix starts its
// pre-step ahead, and the slot's volume used to rise from 0.
TEST_F(Music, ATrackStartsAtItsVolumeWithItsFirstSamplesHeard) {
    // Each frame carries its own number, from 1 up, positive on the left and negative on the
    // right. A value in the ring thus tells which frame landed there, and swapped channels would
    // show as a wrong sign.
    std::string pcm;
    for (int i = 0; i < 20000; i++)
        pcm += Le16(i + 1) + Le16(-(i + 1));
    SndWriteFile("music/count.wav", WavBytes({{"fmt ", WavFmt(1, 2, 22050, 16)}, {"data", pcm}}));
    // Moves the play position off 0 before the track starts, so a stream wrongly begun at time 0
    // would be noticed.
    Frame(20);
    Cmd_ExecuteString("music music/count.wav");
    Frame(20);
    // The mix began at the play position plus s_mixPreStep (0.05 s: 1,102 frames at 22,050 Hz).
    const int ringFrames = testRing.samples / 2;
    // Read after the update that mixed the track, so s_soundtime is still the position that mix
    // started from.
    const int first = s_soundtime + 1102;
    int mismatches = 0;
    // Frame k of the track holds k + 1. The ring index wraps, as the 3,000 frames may run over the
    // ring's end.
    for (int k = 0; k < 3000; k++)
        mismatches += RingLeft((first + k) % ringFrames) != k + 1 || RingRight((first + k) % ringFrames) != -(k + 1);
    EXPECT_EQ(mismatches, 0) << "first mixed frame holds " << RingLeft(first % ringFrames);
    // One frame earlier must still be silent, or the track would have begun too soon.
    EXPECT_EQ(RingLeft((first - 1) % ringFrames), 0) << "nothing before the track";
}

// A streamed track holds an open file handle, which the shutdown has to give back.
TEST_F(Music, ShutdownClosesTheStreamedFile) {
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    Cmd_ExecuteString("music music/a.mp3");
    ASSERT_GT(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].file, 0);
    S_Shutdown();
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].file, 0);
    // Brings the sound system up again before the fixture's TearDown runs.
    Restart();
}

// Stopping has two effects to check: the handle is released, and what was already fed but not yet
// played is dropped.
TEST_F(Music, StoppingTheBackgroundTrackClosesItsFileAndTheRawStream) {
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    Cmd_ExecuteString("music music/a.mp3");
    ASSERT_GT(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].file, 0);
    // Something has to be fed first, or an s_rawend of 0 after the stop would say nothing.
    Feed(tMusic_Info[eBGRNDTRACK_NONDYNAMIC], 100);
    ASSERT_GT(s_rawend, 0) << "the track has been fed into the raw stream";
    S_StopBackgroundTrack();
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].file, 0);
    EXPECT_EQ(s_rawend, 0);
}

// What "soundinfo" prints after the output description: the music lines first.
std::string MusicInfo() {
    PrintCapture print;
    Cmd_ExecuteString("soundinfo");
    std::string text = print.Text();
    // The searched text is 12 characters long, newline included, which is the 12 skipped below. If
    // it is missing, the whole output is returned and appears in the failure message.
    size_t from = text.find(" dma buffer\n");
    return from == std::string::npos ? text : text.substr(from + 12);
}

TEST_F(Music, SoundInfoNamesTheBackgroundTrack) {
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    Cmd_ExecuteString("music music/a.mp3");
    // rfind with position 0 can match only at the start, so this tests for a prefix; whatever
    // soundinfo prints after the music lines is ignored.
    EXPECT_EQ(MusicInfo().rfind("Background file: music/a.mp3\n", 0), 0u) << MusicInfo();
    Cmd_ExecuteString("stopmusic");
    EXPECT_EQ(MusicInfo().rfind("No background file.\n", 0), 0u) << MusicInfo();
}

// Three inputs that start nothing: an unknown name is reported with the extension added, an empty
// name passes without a word, and a missing one prints the usage.
TEST_F(Music, NamesThatAreNeitherTrackNorSet) {
    // Without the file, "nothing" cannot be found as a dynamic set, whatever an earlier test
    // wrote.
    SndRemoveFile("ext_data/dms.dat");
    PrintCapture print;
    Cmd_ExecuteString("music nothing");
    // Searched for rather than compared whole, as the failed look-up of the set may print lines of
    // its own.
    EXPECT_NE(print.Text().find("^1Unable to find music \"nothing.mp3\" as explicit track or dynamic music entry!\n"),
              std::string::npos)
        << print.Text();
    print.Clear();
    Cmd_ExecuteString("music \"\"");
    EXPECT_EQ(print.Text(), "");
    Cmd_ExecuteString("music");
    EXPECT_EQ(print.Text(), "music <musicfile> [loopfile]\n");
}

// The refused files must each leave the slot closed and print exactly one warning. The last file
// is unusual but playable: it is warned about, opened and converted to the ring's rate.
TEST_F(Music, WavTracks) {
    std::string stereo22;
    for (int i = 0; i < 100; i++)
        stereo22 += Le16(100 * i) + Le16(-100 * i);
    std::string mono44;
    for (int i = 0; i < 200; i++)
        mono44 += Le16(50 * i);
    // The format chunk here has two bytes after the usual fields. The loader does not get past
    // them to the data chunk, and the test pins the warning that follows.
    SndWriteFile("music/w18.wav", WavBytes({{"fmt ", WavFmt(1, 2, 22050, 16) + Le16(0)}, {"data", stereo22}}));
    SndWriteFile("music/w0.wav", WavBytes({{"fmt ", WavFmt(1, 0, 22050, 16)}, {"data", stereo22}}));
    // Format code 2 instead of 1; the sample bytes are those of the other files, so the code alone
    // causes the refusal.
    SndWriteFile("music/wadpcm.wav", WavBytes({{"fmt ", WavFmt(2, 2, 22050, 16)}, {"data", stereo22}}));
    SndWriteFile("music/wnofmt.wav", WavBytes({{"junk", "1234"}, {"data", stereo22}}));
    SndWriteFile("music/w44.wav", WavBytes({{"fmt ", WavFmt(1, 1, 44100, 16)}, {"data", mono44}}));
    struct Case {
        const char *name;
        std::string printed;
    } refused[] = {
        {"music/w18.wav", "^3WARNING: No data chunk in music/w18.wav\n"},
        {"music/w0.wav", "^3WARNING: music file music/w0.wav has 0 channels of 2 bytes at 22050 Hz\n"},
        {"music/wadpcm.wav", "^3WARNING: Not a microsoft PCM format wav: music/wadpcm.wav\n"},
        {"music/wnofmt.wav", "^3WARNING: No fmt chunk in music/wnofmt.wav\n"},
    };
    MusicInfo_t &slot = tMusic_Info[eBGRNDTRACK_NONDYNAMIC];
    for (const Case &c : refused) {
        // Made inside the loop, so the text compared is that of one command.
        PrintCapture print;
        Cmd_ExecuteString((std::string("music ") + c.name).c_str());
        EXPECT_EQ(print.Text(), c.printed);
        EXPECT_EQ(slot.file, 0) << c.name;
    }

    PrintCapture print;
    Cmd_ExecuteString("music music/w44.wav");
    EXPECT_EQ(print.Text(), "^3WARNING: music file music/w44.wav is not 22k stereo\n");
    ASSERT_NE(slot.file, 0);
    EXPECT_EQ(slot.rate, 44100);
    // One channel, so the 200 samples are also 200 frames at the file's own rate.
    EXPECT_EQ(slot.samples, 200);
    // 200 samples at 44.1 kHz are 100 frames at 22,050 Hz: every other sample, in both ears.
    std::vector<int> fed = Feed(slot, 100);
    ASSERT_GE(fed.size(), 200u);
    for (int i = 0; i < 100; i++) {
        // Output frame i takes input sample 2 * i, whose value is 50 * 2 * i = 100 * i, times 256
        // for full volume. Frame 3 takes sample 6, 300, and holds 76,800.
        EXPECT_EQ(fed[2 * i], 100 * i * 256) << i;
        EXPECT_EQ(fed[2 * i + 1], 100 * i * 256) << i;
    }
}

// A last argument of 1 stores the names without opening anything. S_RestartMusic later starts the
// track from the stored names.
TEST_F(Music, DeferredStartIsSilentUntilTheRestart) {
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    S_StartBackgroundTrack("music/a", "", 1);
    MusicInfo_t &slot = tMusic_Info[eBGRNDTRACK_NONDYNAMIC];
    EXPECT_EQ(slot.file, 0);
    for (int i = 0; i < 5; i++)
        Frame(20);
    EXPECT_EQ(s_rawend, 0) << "nothing fed";
    S_RestartMusic();
    EXPECT_NE(slot.file, 0);
    Frame(20);
    EXPECT_GT(s_rawend, s_soundtime);
}

// The request also reaches music that is not dynamic: under "silence" the slot stops being fed but
// keeps its file and place, so it can carry on from there.
TEST_F(Music, OrdinaryMusicReadingSilenceIsMutedNotStopped) {
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    Cmd_ExecuteString("music music/a.mp3");
    MusicInfo_t &slot = tMusic_Info[eBGRNDTRACK_NONDYNAMIC];
    for (int i = 0; i < 5; i++)
        Frame(20);
    // What was fed before plays out: up to 16,384 samples, 0.74 s.
    SetMusicRequest("SILENCE");
    // 400 frames of 5 ms are two seconds, more than enough for the buffered 0.74 s to run out.
    for (int i = 0; i < 400; i++)
        Frame(5);
    // Taken once the buffer has drained. The two longer frames that follow would lower it if the
    // track were still being read.
    int left = slot.samplesLeft;
    Frame(20);
    Frame(20);
    EXPECT_EQ(slot.samplesLeft, left) << "no more is fed";
    EXPECT_NE(slot.file, 0) << "the track stays open";
    // Samples the ring at every hundredth frame, which is enough to find a tone still sounding.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(RingLeft(i * 100), 0);
    SetMusicRequest("silencer");  // the whole text must read "silence"
    Frame(20);
    Frame(20);
    EXPECT_NE(slot.samplesLeft, left) << "the music goes on";
}

// --- Dynamic music ------------------------------------------------------------------

class DynamicMusic : public Music {
protected:
    // Builds a set with one explore and one action track, each with a transition, and no boss. The
    // tracks outlast their markers and exits: six seconds for dex and dac, whose latest points are
    // 3.0 and 2.5. A failed assertion in SetUp makes GoogleTest skip the test body.
    void SetUp() override {
        Music::SetUp();
        MakeTrack("music/dyn/dex.mp3", "synth 6 sine 300 vol 0.5");
        MakeTrack("music/dyn/dac.mp3", "synth 6 sine 600 vol 0.5");
        MakeTrack("music/dyn/dac_tr.mp3", "synth 3 sine 900 vol 0.5");
        MakeTrack("music/dyn/dex_tr.mp3", "synth 3 sine 1200 vol 0.5");
        MakeTrack("music/death_music.mp3", "synth 3 sine 200 vol 0.5");
        SndWriteFile("ext_data/dms.dat", R"(musicfiles
{
    dex
    {
        entry
        {
            m0 0.0
            m1 1.0
        }
        exit
        {
            nextfile dex_tr
            time 3.0
        }
    }
    dac
    {
        entry
        {
            a0 0.5
            a1 2.5
        }
        exit
        {
            nextfile dac_tr
            nextmark m1
            time 2.5
        }
    }
}
levelmusic
{
    dyn
    {
        explore dex
        action dac
    }
}
)");
        Cmd_ExecuteString("music dyn");
        ASSERT_TRUE(bMusic_IsDynamic);
    }
    // Total less remaining time is how far the decoder has read, not what is heard. It runs ahead
    // of the ear by whatever is buffered.
    float Elapsed(MusicState_e state) {
        const MP3STREAM *s = &tMusic_Info[state].channel.MP3StreamHeader;
        return MP3Stream_GetPlayingTimeInSeconds(s) - MP3Stream_GetRemainingTimeInSeconds(s);
    }
    // The request is only read during an update, so one frame is run for it to take effect.
    void Request(const char *text) {
        SetMusicRequest(text);
        Frame(20);
    }
};

// Action does not wait for an exit point of the explore track. The explore track moves to the
// fading slot and goes on there while action starts at full volume at one of its markers.
TEST_F(DynamicMusic, ExploreToActionSwitchesAtOnceAtAMarker) {
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_EXPLORE);
    EXPECT_TRUE(tMusic_Info[eBGRNDTRACK_DEATH].available);
    EXPECT_FALSE(tMusic_Info[eBGRNDTRACK_BOSS].available);
    // 200 ms of explore, so the switch happens in the middle of playing and far from dex's exit at
    // 3.0.
    for (int i = 0; i < 10; i++)
        Frame(20);
    Request("action");
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_ACTION);
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_ACTION].fadeVolume, 255) << "at full volume";
    EXPECT_TRUE(tMusic_Info[eBGRNDTRACK_FADE].playing);
    // Entered at a0 (0.5 s) or a1 (2.5 s); fed up to 16,384 samples (0.74 s) past it since.
    float elapsed = Elapsed(eBGRNDTRACK_ACTION);
    // Either marker may be chosen. The accepted ranges, 0.45 to 1.3 and 2.45 to 3.3, do not
    // overlap, so an entry between the markers is caught.
    bool atMarker = (elapsed >= 0.45f && elapsed <= 0.5f + 0.8f) || (elapsed >= 2.45f && elapsed <= 2.5f + 0.8f);
    EXPECT_TRUE(atMarker) << elapsed;
    // Boss is not in the set: the request stays with what is heard.
    Request("boss");
    EXPECT_EQ(eMusic_StateRequest, eBGRNDTRACK_ACTION);
}

// In this direction the action track has to reach its exit at 2.5 s, then plays dac_tr once, and
// only then does explore begin, at the marker the exit names.
TEST_F(DynamicMusic, ActionToExploreWaitsForTheExitThenEntersAtTheMarker) {
    Request("action");
    ASSERT_EQ(eMusic_StateActual, eBGRNDTRACK_ACTION);
    SetMusicRequest("explore");
    MusicState_e seen = eBGRNDTRACK_ACTION;
    float elapsedAtSwitch = -1;
    int frames = 0;
    // At most eight seconds. Entering at 2.5 and just missing the exit costs 3.5 s to the end and
    // 2.5 s more to the exit, six in all.
    for (; frames < 400 && eMusic_StateActual == eBGRNDTRACK_ACTION; frames++) {
        // Read before the frame, because once the switch has happened the action slot no longer
        // tells where the track was left.
        float before = Elapsed(eBGRNDTRACK_ACTION);
        Frame(20);
        if (eMusic_StateActual != eBGRNDTRACK_ACTION)
            elapsedAtSwitch = before;
    }
    seen = eMusic_StateActual;
    EXPECT_EQ(seen, eBGRNDTRACK_ACTIONTRANS0);
    // An exit may be taken up to 0.3 s either side of its time; the other 0.1 allows for the step
    // between two updates.
    EXPECT_NEAR(elapsedAtSwitch, 2.5f, 0.3f + 0.1f) << "left at the exit moment";
    EXPECT_TRUE(tMusic_Info[eBGRNDTRACK_ACTIONTRANS0].switchPending);
    // The time of m1 in dex, carried by the transition slot until the transition ends.
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_ACTIONTRANS0].switchEntryTime, 1.0f);

    for (frames = 0; frames < 400 && eMusic_StateActual == eBGRNDTRACK_ACTIONTRANS0; frames++)
        Frame(20);
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_EXPLORE);
    // The slot was entered in this very frame, so almost nothing has been read beyond the marker
    // yet.
    EXPECT_NEAR(Elapsed(eBGRNDTRACK_EXPLORE), 1.0f, 0.05f) << "entered at m1";
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_EXPLORE].fadeVolume, 0) << "fades in";
}

TEST_F(DynamicMusic, TheFadingSlotFallsLinearlyOverOneSecond) {
    // 1.2 seconds, past the one-second fade-in, so that the fade-out starts from the full 255.
    for (int i = 0; i < 60; i++)
        Frame(20);
    ASSERT_EQ(tMusic_Info[eBGRNDTRACK_EXPLORE].fadeVolume, 255) << "faded in over the first second";
    Request("action");
    // Request has already run its frame, so `now` is the time the fade began.
    const int switched = now;
    // 255 - t * 255 / 1000 after t ms, integer arithmetic.
    for (int t : {250, 500, 750, 1000}) {
        while (now - switched < t)
            Frame(10);
        // At 250 ms the fall is 63, cut from 63.75, leaving 192; at 500 it is 127, leaving 128; at
        // 1,000 it is 255, leaving 0.
        EXPECT_EQ(tMusic_Info[eBGRNDTRACK_FADE].fadeVolume, 255 - (now - switched) * 255 / 1000) << t;
    }
    // The slot is still marked as playing when the volume reaches 0, so one more frame is run
    // before checking that it was released.
    Frame(10);
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_FADE].fadeVolume, 0);
    EXPECT_FALSE(tMusic_Info[eBGRNDTRACK_FADE].playing);
}

TEST_F(DynamicMusic, TheFadingSlotNeverAddsOntoStaleSamples) {
    for (int i = 0; i < 60; i++)
        Frame(20);
    Request("action");
    // The heard slot feeds nothing now; the fading one feeds at volume 0.5
    // (the smoothing of 0 and 1), so every value it writes is a sample * 128.
    Cvar_Set("s_musicvolume", "0");
    // Smoothing averages the old value with the new: the action slot stays at 0, and the fading
    // slot goes from 1 to 0.5.
    tMusic_Info[eBGRNDTRACK_ACTION].smoothedVolume = 0;
    tMusic_Info[eBGRNDTRACK_FADE].smoothedVolume = 1;
    for (samplePair_t &pair : s_rawsamples)
        pair = {12345, 12345};  // 12345 is not a multiple of 128
    int from = s_rawend;
    Frame(20);
    // Without new samples the loop below would check nothing and pass.
    ASSERT_GT(s_rawend, from);
    int stale = 0;
    // 12345 leaves a remainder of 57 when divided by 128, so a sample added onto it could not be a
    // multiple of 128.
    for (int t = from; t < s_rawend; t++)
        stale += s_rawsamples[t & (MAX_RAW_SAMPLES - 1)].left % 128 != 0;
    EXPECT_EQ(stale, 0);
}

// The death track plays once, fades and leaves silence, and the state stays at death whatever is
// asked for next.
TEST_F(DynamicMusic, DeathFadesAtItsEndAndStaysSilent) {
    Request("death");
    ASSERT_EQ(eMusic_StateActual, eBGRNDTRACK_DEATH);
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_DEATH].fadeVolume, 255);
    // Six seconds, twice the length of the death track, so its end, the fade and the buffered rest
    // are all over.
    for (int i = 0; i < 300; i++)
        Frame(20);
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_DEATH);
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_DEATH].fadeTarget, 0);
    EXPECT_FALSE(tMusic_Info[eBGRNDTRACK_FADE].playing);
    int loud = 0;
    // Walks the whole ring, two samples to a frame, so a leftover anywhere in it is found.
    for (int i = 0; i < testRing.samples / 2; i++)
        loud += RingLeft(i) != 0 || RingRight(i) != 0;
    EXPECT_EQ(loud, 0);
    Request("explore");
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_DEATH) << "death gives way to nothing";
}

// The set's tracks and its description are deleted while it plays, so the restart can succeed only
// from what is held in memory.
TEST_F(DynamicMusic, RestartingWithTheSameNamesReadsNoFile) {
    for (const char *name : {"dex", "dac", "dac_tr", "dex_tr"})
        SndRemoveFile(std::string("music/dyn/") + name + ".mp3");
    SndRemoveFile("ext_data/dms.dat");
    S_RestartMusic();
    EXPECT_TRUE(bMusic_IsDynamic);
    EXPECT_TRUE(tMusic_Info[eBGRNDTRACK_EXPLORE].available);
    EXPECT_TRUE(tMusic_Info[eBGRNDTRACK_ACTION].available);
    // -1 marks a track served from memory; a streamed one has a handle above 0.
    EXPECT_EQ(tMusic_Info[eBGRNDTRACK_EXPLORE].file, -1);
}

TEST_F(DynamicMusic, UncachingFreesTheSetsWholeFilesOnly) {
    ASSERT_NE(tMusic_Info[eBGRNDTRACK_EXPLORE].wholeFile, nullptr) << "the set's tracks are read whole";
    ASSERT_NE(tMusic_Info[eBGRNDTRACK_ACTION].wholeFile, nullptr);
    S_UnCacheDynamicMusic();
    // Covers the slots from explore up to the last transition. Name and length have to be cleared
    // together with the data they describe.
    for (int i = 0; i <= eBGRNDTRACK_EXPLORETRANS3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tMusic_Info[i].wholeFile, nullptr);
        EXPECT_EQ(tMusic_Info[i].wholeFileName[0], 0);
        EXPECT_EQ(tMusic_Info[i].fileLength, 0);
    }
}

// The second name of the command may be a dynamic set. The command ends the set started by SetUp,
// and the new one begins when the intro is over.
TEST_F(DynamicMusic, AnIntroHandsOverToTheDynamicSetNamedAsItsLoop) {
    MakeTrack("music/intro.mp3", "synth 0.5 sine 700 vol 0.5");
    Cmd_ExecuteString("music music/intro.mp3 dyn");
    EXPECT_FALSE(bMusic_IsDynamic);
    // Two seconds at most for an intro of half a second; the loop ends as soon as the set takes
    // over.
    for (int i = 0; i < 100 && !bMusic_IsDynamic; i++)
        Frame(20);
    EXPECT_TRUE(bMusic_IsDynamic) << "the intro played once, then the set";
    EXPECT_EQ(eMusic_StateActual, eBGRNDTRACK_EXPLORE);
}

// The cases run in order and share the request: "boss" is refused and leaves action standing, and
// "loud" prints the usage and leaves death. No frame runs in between, so the state heard is still
// explore in the usage text.
TEST_F(DynamicMusic, TheDynamicCommand) {
    struct Case {
        const char *args;
        std::string printed;
        MusicState_e request;
    } cases[] = {
        {"action", "", eBGRNDTRACK_ACTION},
        {"boss", "No 'boss' music defined in current dynamic set\n", eBGRNDTRACK_ACTION},
        {"SILENCE", "", eBGRNDTRACK_SILENCE},
        {"death", "", eBGRNDTRACK_DEATH},
        {"loud",
         "Usage: s_dynamic <explore/action/silence/boss/death>\n( Dynamic music ON, request state: "
         "'death'(3), actual: 'explore' (0) )\n",
         eBGRNDTRACK_DEATH},
    };
    for (const Case &c : cases) {
        PrintCapture print;
        Cmd_ExecuteString((std::string("s_dynamic ") + c.args).c_str());
        EXPECT_EQ(print.Text(), c.printed) << c.args;
        EXPECT_EQ(eMusic_StateRequest, c.request) << c.args;
    }
    // An ordinary track turns the dynamic driver off, after which even a valid argument only gets
    // the status line.
    MakeTrack("music/a.mp3", "synth 2 sine 300 sine 500 vol 0.5");
    Cmd_ExecuteString("music music/a.mp3");
    PrintCapture print;
    Cmd_ExecuteString("s_dynamic action");
    EXPECT_EQ(print.Text(), "( Dynamic music OFF )\n");
}

// The status lines have to come first; the comparison stops after the set's name, so what is
// printed per track is left open.
TEST_F(DynamicMusic, SoundInfoDescribesTheSet) {
    std::string info = MusicInfo();
    EXPECT_EQ(info.rfind("( Dynamic music ON, request state: 'explore'(0), actual: 'explore' (0) )\n"
                         "( Dynamic music set name: \"dyn\" )\n",
                         0),
              0u)
        << info;
}

// With the cvar off, the set's name is still looked up, but its explore track goes into the slot
// for ordinary music.
TEST_F(DynamicMusic, WithoutDynamicMusicTheExploreTrackLoops) {
    Cvar_Set("s_allowDynamicMusic", "0");
    Cmd_ExecuteString("music dyn");
    EXPECT_FALSE(bMusic_IsDynamic);
    EXPECT_STREQ(tMusic_Info[eBGRNDTRACK_NONDYNAMIC].sound.sSoundName, "music/dyn/dex.mp3");
}

}  // namespace
