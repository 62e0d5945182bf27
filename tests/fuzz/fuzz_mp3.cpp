// Fuzzes the MP3 decoder's whole-file path (check, header, unpacked size,
// unpack into a buffer of that size) and its stream path (set-up at one of the
// output rates and widths, then frame by frame). The first byte picks the path.
#include <memory>

#include "mp3/mp3.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 2 || size > 262144)
        return 0;
    const int mode = data[0];
    const byte *file = data + 1;
    const int len = static_cast<int>(size - 1);
    const int stereo = mode & 1;
    Fuzz_Run([&] {
        if (!(mode & 2)) {
            int rate, width, channels, unpacked = 0;
            C_MP3_IsValid(file, len, stereo);
            C_MP3_GetHeaderData(file, len, &rate, &width, &channels, stereo);
            // The size is the decoder's own promise for the buffer; keep it sane for the fuzzer's memory.
            if (!C_MP3_GetUnpackedSize(file, len, &unpacked, stereo) && unpacked > 0 && unpacked <= (64 << 20)) {
                std::unique_ptr<byte[]> pcm(new byte[unpacked]);
                int written = 0;
                C_MP3_UnpackRawPCM(file, len, &written, pcm.get(), stereo);
            }
        } else {
            static const int rates[] = {44100, 22050, 11025, 48000};
            static MP3STREAM stream;
            stream = MP3STREAM{};
            int rate = rates[(mode >> 2) & 3];
            int bits = (mode & 0x10) ? 8 : 16;
            if (!C_MP3Stream_DecodeInit(&stream, file, len, rate, bits, stereo)) {
                for (int frames = 0; frames < 20000 && C_MP3Stream_Decode(&stream, (mode & 0x20) != 0) > 0; frames++) {
                }
                C_MP3Stream_Rewind(&stream);
                C_MP3Stream_Decode(&stream, 0);
            }
        }
    });
    return 0;
}
