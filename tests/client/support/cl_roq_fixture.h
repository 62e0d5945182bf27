// RoQ streams for the cinematic tests: chunks and files written byte by byte
// from the format (independently of the decoder), files placed in the
// client's game directory, and videos made by ffmpeg with its own decodes.
#pragma once

#include <string>
#include <vector>

// One chunk: u16 id, u32 size, u16 argument, payload.
std::string RoqChunk(int id, int argument, const std::string &payload);
// The 8-byte signature (0x1084, size 0xFFFFFFFF, frames per second) and the chunks.
std::string RoqFile(int fps, const std::vector<std::string> &chunks);
// The geometry chunk of a width x height frame.
std::string RoqInfo(int width, int height);
std::string Le16(int value);

// Writes the bytes as the game path (under the base directory of the
// client's scratch tree); returns the host path.
std::string ClWriteGameFile(const std::string &gamePath, const std::string &bytes);
void ClRemoveGameFile(const std::string &gamePath);

// An ffmpeg-made video under the game path: lavfi's test picture at the size
// and rate for `seconds`, with its sine at 22,050 Hz in `channels`. Made
// once per program; false (with the reason in *why) when ffmpeg failed.
bool ClMakeFfmpegVideo(const std::string &gamePath, int width, int height, int fps, double seconds, int channels,
                       std::string *why);
// ffmpeg's decode of a game file: "-f rawvideo -pix_fmt <pixFmt>" frames, or
// "-f s16le" samples for an empty pixFmt.
std::string ClFfmpegDecode(const std::string &gamePath, const std::string &pixFmt);

// Four 2x2 cells of Y 0, 60, 120, 180 (U = V = 128) and four 4x4 cells each made of one of them.
std::string RoqFourColours();
// A 16 x 16 frame whose four 8 x 8 blocks show 4x4 cells 0 to 3 doubled.
std::string RoqFourBlocks();
// A 16 x 16 video at 30 frames per second: geometry, codebook and `frames` frames.
std::string RoqShortVideo(int frames);
