// RoQ streams for the cinematic tests, written from the file format, and
// ffmpeg's videos and decodes in the client's scratch tree.
#include "tests/client/support/cl_roq_fixture.h"

#include <cstdio>

#include "common/cvar.h"
#include "tests/support/test_support.h"

// Builds RoQ streams in memory as byte strings and puts them, or videos made by ffmpeg, where the
// running engine looks for game files. Numbers go out low byte first, a chunk is a header before
// its payload, and a file is the signature followed by its chunks in order. Game paths are
// resolved through the engine's fs_basepath, so the engine must be started before a file helper is
// called.
std::string Le16(int value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

static std::string Le32(unsigned value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

std::string RoqChunk(int id, int argument, const std::string &payload) {
    // The size counts the payload alone, not the 8 header bytes: the four 16-bit values of RoqInfo
    // give 8.
    return Le16(id) + Le32(static_cast<unsigned>(payload.size())) + Le16(argument) + payload;
}

std::string RoqFile(int fps, const std::vector<std::string> &chunks) {
    std::string file = Le16(0x1084) + Le32(0xFFFFFFFF) + Le16(fps);
    for (const std::string &chunk : chunks)
        file += chunk;
    return file;
}

std::string RoqInfo(int width, int height) {
    return RoqChunk(0x1001, 0, Le16(width) + Le16(height) + Le16(8) + Le16(4));
}

static std::string HostPath(const std::string &gamePath) {
    return std::string(Cvar_VariableString("fs_basepath")) + "/base/" + gamePath;
}

std::string ClWriteGameFile(const std::string &gamePath, const std::string &bytes) {
    std::string path = HostPath(gamePath);
    WriteHostFile(path, bytes);
    return path;
}

void ClRemoveGameFile(const std::string &gamePath) { std::remove(HostPath(gamePath).c_str()); }

bool ClMakeFfmpegVideo(const std::string &gamePath, int width, int height, int fps, double seconds, int channels,
                       std::string *why) {
    std::string path = HostPath(gamePath);
    // The path alone decides: a later call with another size or rate gets the first video, and
    // *why is left as it was.
    if (HostFileExists(path))
        return true;
    MakeParentDirs(path);
    char command[1024];
    snprintf(command, sizeof(command),
             "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=%dx%d:rate=%d "
             "-f lavfi -i sine=sample_rate=22050 -t %g -c:v roqvideo -c:a roq_dpcm -ac %d '%s' 2>&1",
             width, height, fps, seconds, channels, path.c_str());
    *why = RunCommand(command);
    return HostFileExists(path);
}

std::string ClFfmpegDecode(const std::string &gamePath, const std::string &pixFmt) {
    std::string out = HostPath(gamePath) + (pixFmt.empty() ? ".s16" : "." + pixFmt);
    std::string format =
        pixFmt.empty() ? "-f s16le -acodec pcm_s16le" : "-fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt;
    // The demuxer reports the end of the file as an error: the decode is whole all the same.
    RunCommand("ffmpeg -nostdin -hide_banner -loglevel quiet -y -i '" + HostPath(gamePath) + "' " + format + " '" +
               out + "' 2>&1");
    return ReadHostFile(out);
}

std::string RoqFourColours() {
    std::string payload;
    for (int n = 0; n < 4; n++)
        payload += std::string(4, static_cast<char>(n * 60)) + "\x80\x80";
    for (int n = 0; n < 4; n++)
        payload += std::string(4, static_cast<char>(n));
    // The payload is 4 x 6 bytes of 2x2 cells (four Y, then U and V) and 4 x 4 index bytes; the
    // argument holds the two cell counts, one in each byte.
    return RoqChunk(0x1002, 0x0404, payload);
}

// The code word is read from the top in pairs of bits: 0xAA gives 2 four times, a 4x4 cell
// enlarged to 8x8, each with one index byte. The explicit length keeps the leading zero byte,
// which would otherwise end the string.
std::string RoqFourBlocks() { return RoqChunk(0x1011, 0, Le16(0xAA00) + std::string("\x00\x01\x02\x03", 4)); }

std::string RoqShortVideo(int frames) {
    std::vector<std::string> chunks = {RoqInfo(16, 16), RoqFourColours()};
    for (int i = 0; i < frames; i++)
        chunks.push_back(RoqFourBlocks());
    return RoqFile(30, chunks);
}
