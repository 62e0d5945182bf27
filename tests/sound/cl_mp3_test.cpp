// MP3 sounds: the keep-compressed rule, the decode window of a channel, the
// volume tag and the "mp3_calcvols" command that writes it.
// Fixture: sox signals encoded by lame in a scratch game directory; tags read back by Python.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

// The -n input has no file behind it, so the sox effects alone make the signal; -r sets its rate,
// -b and -c the bits and channels of the output.
const char *const MONO44 = "-r 44100 -n -b 16 -c 1";

class Mp3Sound : public SoundTest {
protected:
    // A 3-second 44.1 kHz mono voice at 128 kbit/s: about 48,000 bytes.
    std::string Voice(const std::string &gamePath) {
        if (!HostFileExists(SndBaseDir() + "/" + gamePath))
            SndLame(gamePath, MONO44, "synth 3 sine 300 sine 440 vol 0.6", "-b 128 --resample 44.1 -m m");
        return SndReadFile(gamePath);
    }
    // One second of 44.1 kHz stereo.
    std::string Stereo(const std::string &gamePath) {
        if (!HostFileExists(SndBaseDir() + "/" + gamePath))
            SndLame(gamePath, "-r 44100 -n -b 16 -c 2", "synth 1 sine 300 sine 500 vol 0.5",
                    "-b 128 --resample 44.1 -m s");
        return SndReadFile(gamePath);
    }
};

// The decoder's own whole-file decode, mono.
std::vector<short> Decode(std::string bytes) {
    // Two passes: the first gives the size in bytes, which is needed to make the buffer of size /
    // 2 samples. Both calls report success as a null pointer. The checks are EXPECT because
    // gtest's ASSERT macros cannot stand in a function that returns a value.
    int size = 0;
    EXPECT_EQ(C_MP3_GetUnpackedSize(bytes.data(), static_cast<int>(bytes.size()), &size, 0), nullptr);
    std::vector<short> pcm(size / 2);
    EXPECT_EQ(C_MP3_UnpackRawPCM(bytes.data(), static_cast<int>(bytes.size()), &size, pcm.data(), 0), nullptr);
    return pcm;
}

// The rule is a strict comparison: the MP3 size plus 31,756 must be below the decoded size. The
// last two cases sit on either side of that edge: 48,000 + 31,756 = 79,756 is refused at 79,756
// and accepted at 79,757.
TEST_F(Mp3Sound, KeepsAVoiceCompressedOnlyWhenThatSavesMoreThanTheOverhead) {
    std::string voice = Voice("sound/chars/k/voice.mp3");
    ASSERT_GE(voice.size(), 48000u);
    struct Case {
        int size, unpacked;
        bool kept;
    } cases[] = {
        {48000, 264600 + 2304, true},   // 48,000 + 31,756 < 266,904
        {5000, 26460 + 2304, false},    // a 0.3-second voice
        {48000, 48000 + 31756, false},  // saving exactly the overhead is not enough
        {48000, 48000 + 31757, true},
    };
    for (const Case &c : cases) {
        sfx_t sfx;
        memset(&sfx, 0, sizeof(sfx));
        int kept =
            MP3Stream_InitFromFile(&sfx, reinterpret_cast<byte *>(voice.data()), c.size, "voice.mp3", c.unpacked, 0);
        EXPECT_EQ(kept != 0, c.kept) << c.size << " bytes, " << c.unpacked << " decoded";
        EXPECT_EQ(sfx.pMP3StreamHeader != nullptr, c.kept);
        // A kept sound owns two blocks, its data and its stream header. Both are freed here
        // because this sound is a local variable outside s_knownSfx.
        if (kept) {
            EXPECT_EQ(sfx.eSoundCompressionMethod, ct_MP3);
            EXPECT_EQ(sfx.fVolRange, 128.0f) << "no tag: maximum volume 128";
            Z_Free(sfx.pSoundData);
            Z_Free(sfx.pMP3StreamHeader);
        }
    }
    // At 22,050 Hz: (266,904 / 2) / (44,100 / 22,050).
    sfx_t sfx;
    memset(&sfx, 0, sizeof(sfx));
    ASSERT_TRUE(MP3Stream_InitFromFile(&sfx, reinterpret_cast<byte *>(voice.data()), 48000, "v", 266904, 0));
    EXPECT_EQ(sfx.iSoundLengthInSamples, 66726);
    Z_Free(sfx.pSoundData);
    Z_Free(sfx.pMP3StreamHeader);
}

// The same bytes are stored under two paths, and the path decides the form: the copy below
// sound/chars stays MP3, the other is unpacked on loading. The unpacked copy, once checked against
// the decoder's own output, is the reference for the streamed samples.
TEST_F(Mp3Sound, CompressedVoiceGivesTheSamplesOfItsUnpackedCopy) {
    // The speed takes effect through Restart, so it is set first. At 44,100 Hz the ring matches
    // the file, no samples are dropped on loading, and a position means the same in both copies.
    testRing.speed = 44100;
    Restart();
    std::string voice = Voice("sound/chars/k/voice.mp3");
    SndWriteFile("sound/k/copy.mp3", voice);
    sfxHandle_t compressed = S_RegisterSound("sound/chars/k/voice.mp3");
    sfxHandle_t unpacked = S_RegisterSound("sound/k/copy.mp3");
    ASSERT_GT(compressed, 0);
    ASSERT_GT(unpacked, 0);
    sfx_t &c = s_knownSfx[compressed], &u = s_knownSfx[unpacked];
    ASSERT_EQ(c.eSoundCompressionMethod, ct_MP3);
    ASSERT_EQ(u.eSoundCompressionMethod, ct_16);
    std::vector<short> reference = Decode(voice);
    ASSERT_EQ(u.iSoundLengthInSamples, static_cast<int>(reference.size()));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), u.pSoundData));

    // The channel is set up by hand, without the mixer. It gets the stream header by value, since
    // MP3Stream_GetSamples and MP3Stream_Rewind work on the state of a channel, not of the sound.
    channel_t *ch = &s_channels[0];
    S_ClearChannel(ch);
    ch->thesfx = &c;
    ch->MP3StreamHeader = *c.pMP3StreamHeader;
    // In the mixer's steps of 1024 samples.
    std::vector<short> step(1024);
    int mismatches = 0;
    for (int at = 0; at + 1024 <= u.iSoundLengthInSamples; at += 1024) {
        MP3Stream_GetSamples(ch, at, 1024, step.data(), 0);
        mismatches += !std::equal(step.begin(), step.end(), u.pSoundData + at);
    }
    EXPECT_EQ(mismatches, 0);
    // The window never moves back: an earlier start is silence and 0.
    EXPECT_EQ(MP3Stream_GetSamples(ch, 0, 1024, step.data(), 0), 0);
    EXPECT_TRUE(std::all_of(step.begin(), step.end(), [](short v) { return v == 0; }));

    // One request larger than the window comes in pieces, still exact.
    MP3Stream_Rewind(ch);
    // Without the rewind this request would start behind the window and give silence. It begins
    // 1,000 samples in, so the decoder has to pass over the start first.
    std::vector<short> big(60000);
    EXPECT_EQ(MP3Stream_GetSamples(ch, 1000, 60000, big.data(), 0), 1);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), u.pSoundData + 1000));
    // Past the end: the decoded rest, then silence, and 0.
    std::vector<short> tail(4000, 7);
    // 1,000 samples are left of the 4,000 asked for, so 3,000 must become silence. The buffer was
    // filled with 7 to show that the zeros are written by the call.
    int last = u.iSoundLengthInSamples - 1000;
    EXPECT_EQ(MP3Stream_GetSamples(ch, last, 4000, tail.data(), 0), 0);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 1000, u.pSoundData + last));
    EXPECT_TRUE(std::all_of(tail.begin() + 1000, tail.end(), [](short v) { return v == 0; }));
    S_ClearChannel(ch);
}

// The decoded size stands at byte 63 of the 128, behind #UNCOMP, and the volume at byte 97, behind
// #MAXVOL. The result is 1 when both are found; with the volume alone it is 0, yet the volume is
// still delivered, as the last case shows.
TEST_F(Mp3Sound, TagIsReadOnlyFromFilesThatCanHoldOne) {
    struct Case {
        std::string bytes;
        int result, uncompressed;
        float maxVol;
    } cases[] = {
        {"TAG", 0, -1, -1},  // shorter than a tag
        {std::string(128, 'x'), 0, -1, -1},
        {"TAG" + std::string(60, ' ') + "#UNCOMP 1234" + std::string(22, '\0') + "#MAXVOL 77.5" + std::string(19, '\0'),
         1, 1234, 77.5f},
        {"TAG" + std::string(94, '\0') + "#MAXVOL 9" + std::string(22, '\0'), 0, -1, 9.0f},
    };
    for (const Case &c : cases) {
        std::string bytes = c.bytes;
        int uncompressed = -1;
        float maxVol = -1;
        byte *tag = nullptr;
        EXPECT_EQ(MP3_ReadSpecialTagInfo(reinterpret_cast<byte *>(bytes.data()), static_cast<int>(bytes.size()), &tag,
                                         &uncompressed, &maxVol),
                  c.result);
        EXPECT_EQ(uncompressed, c.uncompressed);
        EXPECT_EQ(maxVol, c.maxVol);
    }
}

// --- "mp3_calcvols" -------------------------------------------------------------------

// The ID3 version 1.1 fields as Python reads the last 128 bytes, one per line.
std::string PythonTag(const std::string &hostPath) {
    // Prints nine fields on one line, joined by '|', each text field cut at its first zero byte.
    // The doubled backslash reaches the shell as a single one, which it leaves alone before a 0
    // inside double quotes, so Python gets a zero byte to split at.
    return RunCommand("python3 -c \"import sys\nd = open(sys.argv[1], 'rb').read()[-128:]\n"
                      "f = lambda a, b: d[a:b].split(b'\\0')[0].decode()\n"
                      "print(d[:3].decode(), f(3, 33), f(33, 63), f(63, 93), d[93:97].decode(), f(97, 125), "
                      "d[125], d[126], d[127], sep='|')\" '" +
                      hostPath + "'");
}

std::string HomePath(const std::string &gamePath) {
    // The base directory must end in "/install/base", since that many characters are cut off
    // unchecked: /x/install/base becomes /x/home/base, where the command writes its results.
    std::string base = SndBaseDir();
    return base.substr(0, base.size() - strlen("/install/base")) + "/home/base/" + gamePath;
}

void CalcVols(const std::string &args) { Cmd_ExecuteString(("mp3_calcvols " + args).c_str()); }

TEST_F(Mp3Sound, CalcVolsWritesTheSizeAndTheMaximumVolumeIntoAValidTag) {
    std::string voice = Voice("sound/cv1/line.mp3");
    std::vector<short> pcm = Decode(voice);
    // The loudest sample of the sound as it loads at 22,050 Hz: every other one, >> 8.
    int peak = 0;
    // Half the count keeps 2 * i inside the vector. The absolute value is taken before the shift:
    // 19,660 and -19,660 both give 76, whereas shifting the negative one first would give -77.
    for (size_t i = 0; i < pcm.size() / 2; i++)
        peak = std::max(peak, std::abs(static_cast<int>(pcm[2 * i])) >> 8);

    PrintCapture print;
    CalcVols("sound/cv1");
    EXPECT_NE(print.Text().find("Found file: sound/cv1\\line.mp3 ( Updating )\n"), std::string::npos) << print.Text();
    EXPECT_NE(print.Text().find("\n1 files found/scanned, 1 files updated      ( 0 errors total)\n"),
              std::string::npos);
    std::string written = ReadHostFile(HomePath("sound/cv1/line.mp3"));
    ASSERT_EQ(written.size(), voice.size() + 128);
    EXPECT_EQ(written.substr(0, voice.size()), voice);
    EXPECT_EQ(PythonTag(HomePath("sound/cv1/line.mp3")), "TAG|line|Droma Software|#UNCOMP " +
                                                             std::to_string(pcm.size() * 2) + "|2002|#MAXVOL " +
                                                             std::to_string(peak) + "|0|0|0\n");

    // A second run finds the tag complete.
    print.Clear();
    CalcVols("sound/cv1");
    EXPECT_NE(print.Text().find("line.mp3 ( OK )\n"), std::string::npos);
}

// With -stereo the volume is a fixed 128, the same maximum that an untagged MP3 gets, and not the
// peak of the signal.
TEST_F(Mp3Sound, CalcVolsStereoWritesVolume128WithoutDecoding) {
    std::string music = Stereo("sound/cv5/theme.mp3");
    CalcVols("-stereo sound/cv5");
    std::string written = ReadHostFile(HomePath("sound/cv5/theme.mp3"));
    EXPECT_EQ(written.size(), music.size() + 128);
    int size = 0;
    // The last argument is 1 here and 0 in Decode; it has to agree with the command's -stereo for
    // the two sizes to match.
    ASSERT_EQ(C_MP3_GetUnpackedSize(music.data(), static_cast<int>(music.size()), &size, 1), nullptr);
    EXPECT_EQ(PythonTag(HomePath("sound/cv5/theme.mp3")),
              "TAG|theme|Droma Software|#UNCOMP " + std::to_string(size) + "|2002|#MAXVOL 128|0|0|0\n");
}

TEST_F(Mp3Sound, CalcVolsUpdatesATagWithOnlyTheVolumeKey) {
    std::string voice = Voice("sound/cv2/line.mp3");
    // 3 + 94 + 10 + 18 bytes reach offset 125, whose zero marks a tag with a track number; track 5
    // and genre 12 follow at 126 and 127.
    std::string tag = "TAG" + std::string(94, '\0') + "#MAXVOL 50" + std::string(18, '\0') + '\0' + '\x05' + '\x0c';
    ASSERT_EQ(tag.size(), 128u);
    SndWriteFile("sound/cv2/sub/old.mp3", voice + tag);
    PrintCapture print;
    CalcVols("sound/cv2");
    EXPECT_NE(print.Text().find("old.mp3 ( Updating )\n"), std::string::npos) << print.Text();
    // The two are line.mp3 from Voice and old.mp3 one directory further down: the scan enters
    // subdirectories, and a tag without #UNCOMP counts as incomplete.
    EXPECT_NE(print.Text().find("2 files found/scanned, 2 files updated"), std::string::npos) << print.Text();
    std::string written = ReadHostFile(HomePath("sound/cv2/sub/old.mp3"));
    EXPECT_EQ(written.size(), voice.size() + 128) << "the old tag is replaced, not kept";
    std::string fields = PythonTag(HomePath("sound/cv2/sub/old.mp3"));
    EXPECT_NE(fields.find("|#UNCOMP "), std::string::npos) << fields;
    EXPECT_EQ(fields.substr(fields.size() - 8), "|0|5|12\n") << "track and genre are kept";
}

TEST_F(Mp3Sound, CalcVolsOptionsAndBadFiles) {
    const std::string usage = "Usage: mp3_calcvols [-rescan] <startdir>\ne.g. mp3_calcvols sound/chars";
    for (const char *args : {"-x sound/cv3", "", "a b c d"}) {
        PrintCapture print;
        CalcVols(args);
        EXPECT_EQ(print.Text(), usage) << args;
    }
    // An MP3 frame starts with the byte 0xFF, which a run of the letter z does not contain. The
    // file is reported where it is met and again in the list at the end.
    SndWriteFile("sound/cv3/bad.mp3", std::string(4000, 'z'));
    PrintCapture print;
    CalcVols("sound/cv3");
    EXPECT_NE(print.Text().find("*********** File was not a valid MP3!: \"sound/cv3\\bad.mp3\"\n"), std::string::npos);
    EXPECT_NE(print.Text().find("( 1 errors total)\n\nBad Files:\nNot game-legal MP3 format: \"sound/cv3\\bad.mp3\"\n"),
              std::string::npos)
        << print.Text();
}

// The new file is built beside the target under a name with .tmp added, so a failed write can be
// provoked there while the finished file from the first run stays in place.
TEST_F(Mp3Sound, CalcVolsThatCannotWriteLeavesTheOldFileIntact) {
    std::string voice = Stereo("sound/cv4/line.mp3");
    CalcVols("-stereo sound/cv4");
    std::string before = ReadHostFile(HomePath("sound/cv4/line.mp3"));
    ASSERT_EQ(before.size(), voice.size() + 128);
    // Every write to the temporary file fails, as on a full disk.
    ASSERT_EQ(symlink("/dev/full", HomePath("sound/cv4/line.mp3.tmp").c_str()), 0);
    PrintCapture print;
    // -rescan is needed because the first run left a complete tag, which an ordinary run would
    // pass as OK.
    CalcVols("-rescan -stereo sound/cv4");
    EXPECT_NE(print.Text().find("*********** Failed write to file \"sound/cv4\\line.mp3\"!\n"), std::string::npos)
        << print.Text();
    EXPECT_NE(print.Text().find("Failed to write: \"sound/cv4\\line.mp3\"\n"), std::string::npos);
    EXPECT_EQ(ReadHostFile(HomePath("sound/cv4/line.mp3")), before);
    remove(HomePath("sound/cv4/line.mp3.tmp").c_str());
}

}  // namespace
