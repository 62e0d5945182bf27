// The decoder interface: the one-shot functions' checks and sizes, the
// stream functions' set-up, decoding and restarts, the current-stream
// pointer, and broken or truncated files. Fixture: layer I files from the
// test helpers' frame builder, cut or damaged in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"

namespace {

Layer1Spec Stereo44() { return Layer1Spec(); }

Layer1Spec Mono44() {
    Layer1Spec spec;
    spec.mode = 3;
    spec.bitrate_index = 8;
    return spec;
}

// Frames enough for at least size bytes, cut to exactly size bytes.
std::vector<byte> FileOfSize(const Layer1Spec &spec, size_t size) {
    const int frame = static_cast<int>(Mp3Layer1Frame(spec, 0).size());
    std::vector<byte> file = Mp3Layer1File(spec, 1, static_cast<int>(size / frame) + 1);
    file.resize(size);
    return file;
}

std::unique_ptr<byte[]> Exact(const std::vector<byte> &data) {
    std::unique_ptr<byte[]> copy(new byte[data.size()]);
    if (!data.empty()) {
        memcpy(copy.get(), data.data(), data.size());
    }
    return copy;
}

TEST(Mp3Interface, StereoSizeRule) {
    struct SizeCase {
        size_t size;
        const char *result;
    };
    const SizeCase cases[] = {
        {98000, nullptr},   {98001, "MP3ERR: Sound file is stereo!"},   {1050023, "MP3ERR: Sound file is stereo!"},
        {1050024, nullptr}, {1050025, "MP3ERR: Sound file is stereo!"},
    };
    for (const SizeCase &c : cases) {
        const std::vector<byte> file = FileOfSize(Stereo44(), c.size);
        const char *result = C_MP3_IsValid(file.data(), static_cast<int>(file.size()), 0);
        EXPECT_STREQ(result, c.result) << c.size;
        EXPECT_EQ(C_MP3_IsValid(file.data(), static_cast<int>(file.size()), 1), nullptr) << c.size;
    }
    const std::vector<byte> mono = FileOfSize(Mono44(), 200000);
    EXPECT_EQ(C_MP3_IsValid(mono.data(), static_cast<int>(mono.size()), 0), nullptr);
}

TEST(Mp3Interface, ValidityChecks) {
    const std::vector<byte> mono = Mp3Layer1File(Mono44(), 1, 20);
    EXPECT_STREQ(C_MP3_IsValid(mono.data(), static_cast<int>(mono.size()), 1), "MP3ERR: Source file is not stereo!");

    Layer1Spec at48 = Stereo44();
    at48.sampling = 1;
    const std::vector<byte> file48 = Mp3Layer1File(at48, 1, 20);
    EXPECT_STREQ(C_MP3_IsValid(file48.data(), static_cast<int>(file48.size()), 1),
                 "MP3ERR: Source file is not sampled @ 44100!");

    std::vector<byte> refused = Mp3Layer1File(Stereo44(), 1, 20);
    refused[1] = 0xFD;  // layer II, 80 kbit/s: not allowed for two channels
    refused[2] = 0x50;
    EXPECT_STREQ(C_MP3_IsValid(refused.data(), static_cast<int>(refused.size()), 1),
                 "MP3ERR: Decoder failed to initialise");

    const std::vector<byte> noise(5000, 0x11);
    EXPECT_STREQ(C_MP3_IsValid(noise.data(), 5000, 1), "MP3ERR: Bad or unsupported file!");
    int size = 0;
    EXPECT_STREQ(C_MP3_GetUnpackedSize(noise.data(), 5000, &size, 1), "MP3ERR: Bad or Unsupported MP3 file!");

    // The first header lies beyond the first half: no header.
    std::vector<byte> late(3000, 0x00);
    const std::vector<byte> frames = Mp3Layer1File(Stereo44(), 1, 4);
    late.insert(late.end(), frames.begin(), frames.end());
    EXPECT_STREQ(C_MP3_IsValid(late.data(), static_cast<int>(late.size()), 1), "MP3ERR: Bad or unsupported file!");
}

TEST(Mp3Interface, HeaderData) {
    const std::vector<byte> file = Mp3Layer1File(Stereo44(), 1, 10);
    int rate = 0, width = 0, channels = 0;
    ASSERT_EQ(C_MP3_GetHeaderData(file.data(), static_cast<int>(file.size()), &rate, &width, &channels, 1), nullptr);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(C_MP3_GetHeaderData(file.data(), static_cast<int>(file.size()), &rate, &width, &channels, 0), nullptr);
    EXPECT_EQ(channels, 1);
}

TEST(Mp3Interface, UnpackWritesExactlyTheReportedSize) {
    for (const Layer1Spec &spec : {Stereo44(), Mono44()}) {
        for (int stereo : {0, 1}) {
            std::vector<byte> file = Mp3Layer1File(spec, 3, 25);
            file.resize(file.size() - 100);  // the last frame is cut short
            int size = -1;
            ASSERT_EQ(C_MP3_GetUnpackedSize(file.data(), static_cast<int>(file.size()), &size, stereo), nullptr);
            const int channels = spec.mode == 3 || !stereo ? 1 : 2;
            EXPECT_EQ(size, 24 * 384 * 2 * channels);
            std::unique_ptr<byte[]> buffer(new byte[size]);
            int written = -1;
            ASSERT_EQ(C_MP3_UnpackRawPCM(file.data(), static_cast<int>(file.size()), &written, buffer.get(), stereo),
                      nullptr);
            EXPECT_EQ(written, size);
        }
    }
}

TEST(Mp3Interface, TrailingTag) {
    std::vector<byte> file = Mp3Layer1File(Stereo44(), 1, 10);
    std::vector<byte> tag(128, ' ');
    memcpy(tag.data(), "TAG", 3);
    file.insert(file.end(), tag.begin(), tag.end());
    int size = 0;
    ASSERT_EQ(C_MP3_GetUnpackedSize(file.data(), static_cast<int>(file.size()), &size, 1), nullptr);
    EXPECT_EQ(size, 10 * 1536);

    MP3STREAM stream;
    ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), 44100, 16, 0), nullptr);
    EXPECT_EQ(stream.bytes_left, static_cast<int>(file.size()) - 128);
    int frames = 0;
    while (C_MP3Stream_Decode(&stream, 0) > 0) {
        frames++;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(stream.bytes_left, 0);

    // Set up for two channels the stream counts the tag and stops at it.
    ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), 44100, 16, 1), nullptr);
    EXPECT_EQ(stream.bytes_left, static_cast<int>(file.size()));
    frames = 0;
    while (C_MP3Stream_Decode(&stream, 0) > 0) {
        frames++;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(stream.bytes_left, 128);
    EXPECT_EQ(C_MP3Stream_Decode(&stream, 0), 0);
    EXPECT_EQ(stream.read_offset, 10 * static_cast<int>(Mp3Layer1Frame(Stereo44(), 0).size()));
}

// An ID3v2 tag: "ID3", version, flags, the body's size in four 7-bit bytes,
// a body that holds frame syncs (UTF-16's byte-order mark FF FE, and FF FB),
// and with flag bit 4 a 10-byte footer ("3DI" and the same fields).
std::vector<byte> Id3v2Tag(int version, int flags, int size) {
    std::vector<byte> tag = {'I',
                             'D',
                             '3',
                             static_cast<byte>(version),
                             0,
                             static_cast<byte>(flags),
                             static_cast<byte>((size >> 21) & 0x7F),
                             static_cast<byte>((size >> 14) & 0x7F),
                             static_cast<byte>((size >> 7) & 0x7F),
                             static_cast<byte>(size & 0x7F)};
    for (int i = 0; i < size; i++) {
        static const byte body[] = {0xFF, 0xFE, 'Z', 0, 0xFF, 0xFB, 0x90, 0x44};
        tag.push_back(body[i % sizeof(body)]);
    }
    if (flags & 0x10) {
        tag.insert(tag.end(), {'3', 'D', 'I', static_cast<byte>(version), 0, static_cast<byte>(flags)});
        const std::vector<byte> sizeBytes(tag.begin() + 6, tag.begin() + 10);
        tag.insert(tag.end(), sizeBytes.begin(), sizeBytes.end());
    }
    return tag;
}

TEST(Mp3Interface, LeadingId3v2TagIsSkippedByItsLength) {
    struct TagCase {
        int version, flags, size;
        int length;  // the whole tag: 10 + size, and 10 more with a footer
    };
    // 200 = 1 * 128 + 72 needs two of the size bytes.
    const TagCase cases[] = {{3, 0, 300, 310}, {3, 0, 200, 210}, {4, 0x10, 200, 220}, {4, 0, 0, 10}};
    const std::vector<byte> frames = Mp3Layer1File(Stereo44(), 1, 10);
    for (const TagCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " flags " << c.flags << " size " << c.size);
        std::vector<byte> file = Id3v2Tag(c.version, c.flags, c.size);
        ASSERT_EQ(static_cast<int>(file.size()), c.length);
        file.insert(file.end(), frames.begin(), frames.end());
        const int len = static_cast<int>(file.size());

        EXPECT_EQ(C_MP3_IsValid(file.data(), len, 1), nullptr);
        int size = 0;
        ASSERT_EQ(C_MP3_GetUnpackedSize(file.data(), len, &size, 1), nullptr);
        EXPECT_EQ(size, 10 * 1536);
        std::vector<byte> pcm(size);
        int written = 0;
        ASSERT_EQ(C_MP3_UnpackRawPCM(file.data(), len, &written, pcm.data(), 1), nullptr);
        EXPECT_EQ(written, size);

        for (int stereo : {0, 1}) {
            MP3STREAM stream;
            ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, file.data(), len, 44100, 16, stereo), nullptr);
            EXPECT_EQ(stream.read_offset, c.length);
            std::vector<byte> streamed;
            for (int produced; (produced = C_MP3Stream_Decode(&stream, 0)) > 0;) {
                streamed.insert(streamed.end(), stream.pcm, stream.pcm + produced);
            }
            if (stereo) {
                EXPECT_EQ(streamed, pcm) << "the stream decodes what the whole-file path does";
            } else {
                EXPECT_EQ(streamed.size(), pcm.size() / 2);
            }
        }
    }
}

TEST(Mp3Interface, Id3v2TagRunningPastTheDataIsRefused) {
    const std::vector<byte> frames = Mp3Layer1File(Stereo44(), 1, 10);
    std::vector<byte> file = Id3v2Tag(3, 0, 300);
    file.insert(file.end(), frames.begin(), frames.end());
    file[6] = 0x7F;  // a body of more than 254 MB
    std::vector<byte> cut = {'I', 'D', '3', 3, 0};
    for (const std::vector<byte> *data : {&file, &cut}) {
        const int len = static_cast<int>(data->size());
        EXPECT_STREQ(C_MP3_IsValid(data->data(), len, 1), "MP3ERR: Bad or unsupported file!");
        int rate, width, channels, size;
        EXPECT_STREQ(C_MP3_GetHeaderData(data->data(), len, &rate, &width, &channels, 1),
                     "MP3ERR: Bad or unsupported file!");
        EXPECT_STREQ(C_MP3_GetUnpackedSize(data->data(), len, &size, 1), "MP3ERR: Bad or Unsupported MP3 file!");
        EXPECT_STREQ(C_MP3_UnpackRawPCM(data->data(), len, &size, nullptr, 1), "MP3ERR: Bad or Unsupported MP3 file!");
        MP3STREAM stream;
        EXPECT_STREQ(C_MP3Stream_DecodeInit(&stream, data->data(), len, 44100, 16, 0),
                     "MP3ERR: Errr.... something's broken with this MP3 file");
        EXPECT_EQ(pMP3Stream, &_MP3Stream);
    }
}

TEST(Mp3Stream, RatesAndWidths) {
    const std::vector<byte> file = Mp3Layer1File(Stereo44(), 1, 10);
    const int len = static_cast<int>(file.size());
    struct RateCase {
        int rate, bits, stereo;
        const char *result;
        int reduction, out_bytes;
    };
    const RateCase cases[] = {
        {44100, 16, 1, nullptr, 0, 1536},
        {22050, 16, 1, nullptr, 1, 768},
        {11025, 16, 1, nullptr, 2, 384},
        {22050, 8, 0, nullptr, 1, 192},
        {44100, 8, 1, nullptr, 0, 768},
        {32000, 16, 1, "MP3ERR: Decoder unable to convert to current game audio settings", 0, 1536},
        {44100, 12, 1, "MP3ERR: Decoder unable to convert to current game audio settings", 0, 1536},
    };
    for (const RateCase &c : cases) {
        MP3STREAM stream;
        EXPECT_STREQ(C_MP3Stream_DecodeInit(&stream, file.data(), len, c.rate, c.bits, c.stereo), c.result)
            << c.rate << " " << c.bits;
        EXPECT_EQ(pMP3Stream, &_MP3Stream);
        EXPECT_EQ(stream.reduction, c.reduction) << c.rate;
        EXPECT_EQ(stream.out_bytes, c.out_bytes) << c.rate << " " << c.bits;
        if (!c.result) {
            EXPECT_EQ(C_MP3Stream_Decode(&stream, 0), c.out_bytes);
            EXPECT_EQ(pMP3Stream, &_MP3Stream);
            EXPECT_EQ(stream.bytes_out_total, c.out_bytes);
        }
    }
    MP3STREAM stream;
    const std::vector<byte> noise(4000, 0x22);
    EXPECT_STREQ(C_MP3Stream_DecodeInit(&stream, noise.data(), 4000, 44100, 16, 1),
                 "MP3ERR: Errr.... something's broken with this MP3 file");
    EXPECT_EQ(pMP3Stream, &_MP3Stream);
}

TEST(Mp3Stream, EndCopiesAndRewind) {
    const std::vector<byte> file = Mp3Layer1File(Stereo44(), 5, 12);
    static MP3STREAM stream, saved;
    ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), 44100, 16, 1), nullptr);
    memcpy(&saved, &stream, sizeof(stream));

    std::vector<byte> first;
    for (int n; (n = C_MP3Stream_Decode(&stream, 0)) > 0;) {
        first.insert(first.end(), stream.pcm, stream.pcm + n);
        EXPECT_EQ(pMP3Stream, &_MP3Stream);
    }
    EXPECT_EQ(first.size(), 12u * 1536);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(C_MP3Stream_Decode(&stream, 0), 0) << "after the end";
    }

    // A byte copy of the record saved after set-up decodes the same.
    std::vector<byte> again;
    memcpy(&stream, &saved, sizeof(stream));
    for (int n; (n = C_MP3Stream_Decode(&stream, 1)) > 0;) {
        again.insert(again.end(), stream.pcm, stream.pcm + n);
    }
    EXPECT_EQ(again, first);

    ASSERT_EQ(C_MP3Stream_Rewind(&stream), nullptr);
    EXPECT_EQ(pMP3Stream, &_MP3Stream);
    std::vector<byte> rewound;
    for (int n; (n = C_MP3Stream_Decode(&stream, 0)) > 0;) {
        rewound.insert(rewound.end(), stream.pcm, stream.pcm + n);
    }
    EXPECT_EQ(rewound, first);

    Layer1Spec other = Stereo44();
    other.bitrate_index = 10;
    const std::vector<byte> different = Mp3Layer1File(other, 1, 12);
    stream.src = different.data();
    EXPECT_STREQ(C_MP3Stream_Rewind(&stream), "MP3ERR: Frame bytes mismatch during rewind header-read!");
    EXPECT_EQ(pMP3Stream, &_MP3Stream);
}

// Streams decoded frame by frame in turn give what each gives alone: one
// stream's subband entries never reach another's output.
TEST(Mp3Stream, InterleavedStreamsKeepApart) {
    Layer1Spec stereo = Stereo44();
    stereo.subbands = 32;
    Layer1Spec mono = Mono44();
    mono.subbands = 31;
    const std::vector<byte> a = Mp3Layer1File(stereo, 11, 16);
    const std::vector<byte> b = Mp3Layer1File(mono, 21, 8);
    const std::vector<byte> b_alone = Mp3DecodeStream(b, 44100, 16, 1);
    const std::vector<byte> b_half = Mp3DecodeStream(b, 22050, 16, 1);

    static MP3STREAM sa, sb, sc;
    ASSERT_EQ(C_MP3Stream_DecodeInit(&sa, a.data(), static_cast<int>(a.size()), 44100, 16, 1), nullptr);
    ASSERT_EQ(C_MP3Stream_DecodeInit(&sb, b.data(), static_cast<int>(b.size()), 44100, 16, 1), nullptr);
    ASSERT_EQ(C_MP3Stream_DecodeInit(&sc, b.data(), static_cast<int>(b.size()), 22050, 16, 1), nullptr);
    std::vector<byte> b_full, b_reduced;
    for (int frame = 0; frame < 8; frame++) {
        ASSERT_GT(C_MP3Stream_Decode(&sa, 0), 0);
        const int n = C_MP3Stream_Decode(&sb, 0);
        b_full.insert(b_full.end(), sb.pcm, sb.pcm + n);
        ASSERT_GT(C_MP3Stream_Decode(&sa, 0), 0);
        const int m = C_MP3Stream_Decode(&sc, 0);
        b_reduced.insert(b_reduced.end(), sc.pcm, sc.pcm + m);
    }
    EXPECT_EQ(b_full, b_alone);
    EXPECT_EQ(b_reduced, b_half);
}

// Broken and truncated files: every one decodes (or is refused) without a
// fault, through the one-shot functions and streams at all three rates.
void DecodeEveryWay(const std::vector<byte> &bytes) {
    const std::unique_ptr<byte[]> data = Exact(bytes);
    const int len = static_cast<int>(bytes.size());
    for (int stereo : {0, 1}) {
        C_MP3_IsValid(data.get(), len, stereo);
        int size = 0;
        if (C_MP3_GetUnpackedSize(data.get(), len, &size, stereo) == nullptr) {
            std::unique_ptr<byte[]> buffer(new byte[size]);
            int written = -1;
            ASSERT_EQ(C_MP3_UnpackRawPCM(data.get(), len, &written, buffer.get(), stereo), nullptr);
            ASSERT_EQ(written, size);
        }
        for (int rate : {44100, 22050, 11025, 48000, 24000, 32000}) {
            static MP3STREAM stream;
            if (C_MP3Stream_DecodeInit(&stream, data.get(), len, rate, 16, stereo) == nullptr) {
                for (int frames = 0; C_MP3Stream_Decode(&stream, 0) > 0; frames++) {
                    ASSERT_LT(frames, len);
                }
            }
            ASSERT_EQ(pMP3Stream, &_MP3Stream);
        }
    }
}

TEST(Mp3Broken, DecodeWithoutFault) {
    const std::vector<byte> l1 = Mp3Layer1File(Stereo44(), 1, 6);
    std::vector<std::vector<byte>> files;
    for (size_t cut = 1; cut < l1.size(); cut += 97) {
        files.emplace_back(l1.begin(), l1.begin() + cut);
    }
    unsigned state = 5;
    for (int i = 0; i < 40; i++) {
        std::vector<byte> flipped = l1;
        for (int j = 0; j < 1 + i % 7; j++) {
            state = state * 1664525u + 1013904223u;
            flipped[(state >> 8) % flipped.size()] ^= static_cast<byte>(1 << (state % 8));
        }
        files.push_back(flipped);
    }
    // Frames whose headers change what set-up fixed: mode, bit rate, layer,
    // sampling frequency.
    for (byte third : {0x00, 0x04, 0x0C, 0xF0, 0x12}) {
        for (byte fourth : {0x00, 0x40, 0x70, 0xC0, 0xFF}) {
            std::vector<byte> changed = l1;
            const size_t second = Mp3Layer1Frame(Stereo44(), 0).size();
            changed[second + 2] = third;
            changed[second + 3] = fourth;
            files.push_back(changed);
            std::vector<byte> mono = Mp3Layer1File(Mono44(), 2, 4);
            mono[Mp3Layer1Frame(Mono44(), 0).size() + 3] = fourth;
            files.push_back(mono);
        }
    }
    // Headers with nothing behind them, in every layer and mode.
    for (byte second : {0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xE3}) {
        for (byte third : {0x00, 0x10, 0x90, 0xE2, 0xEC}) {
            std::vector<byte> headers;
            for (int i = 0; i < 50; i++) {
                headers.insert(headers.end(), {0xFF, second, third, static_cast<byte>(i * 0x40)});
            }
            files.push_back(headers);
            files.push_back(std::vector<byte>(headers.begin(), headers.begin() + 7));
        }
    }
    // Allocations that ask for far more bits than the frame holds.
    for (byte second : {0xFF, 0xFD, 0xF7, 0xF5}) {
        std::vector<byte> greedy(2000, 0xEE);
        for (size_t pos = 0; pos + 32 <= greedy.size(); pos += 32) {
            greedy[pos] = 0xFF;
            greedy[pos + 1] = second;
            greedy[pos + 2] = 0x14;  // 32 kbit/s, 48 kHz: 32-byte layer I frames
            greedy[pos + 3] = 0xC0;
        }
        files.push_back(greedy);
        files.push_back(std::vector<byte>(greedy.begin(), greedy.begin() + 70));
    }
    files.push_back(std::vector<byte>(3000, 0xFF));
    files.push_back(std::vector<byte>());
    for (const std::vector<byte> &file : files) {
        DecodeEveryWay(file);
    }
}

TEST(Mp3Broken, LayerTwoFromTheEncoder) {
    const std::string missing = Mp3MissingTools({"sox", "twolame"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::string wav = Mp3Signal("broken_l2", "0.3 pinknoise", 44100, 2);
    const std::string mp2 = Mp3Dir() + "/broken_l2.mp2";
    ASSERT_TRUE(Mp3Run("twolame --quiet -m j -p -b 224 " + wav + " " + mp2));
    const std::vector<byte> l2 = Mp3ReadFile(mp2);
    ASSERT_GT(l2.size(), 4000u);
    for (size_t cut = 3; cut < l2.size(); cut += 211) {
        DecodeEveryWay(std::vector<byte>(l2.begin(), l2.begin() + cut));
    }
    unsigned state = 17;
    for (int i = 0; i < 40; i++) {
        std::vector<byte> flipped = l2;
        for (int j = 0; j < 1 + i % 9; j++) {
            state = state * 1664525u + 1013904223u;
            flipped[(state >> 8) % flipped.size()] ^= static_cast<byte>(1 << (state % 8));
        }
        DecodeEveryWay(flipped);
    }
}

}  // namespace
