// Layer III test inputs: files encoded by lame from sox signals, made once
// per build tree, and the frames of such a file.
#pragma once

#include <string>
#include <vector>

#include "common/y_shared.h"

// Encodes the sox "synth" signal (seconds and tones) at rate and channels
// with the lame options, keeping the rate; returns the file's path, empty on
// failure.
std::string Mp3Lame(const std::string &name, const std::string &signal, int rate, int channels,
                    const std::string &options);

// Offsets of the frames of an MP3 file, first to last whole frame.
std::vector<size_t> Mp3FrameOffsets(const std::vector<byte> &file);

// Granules (one a channel) of an MPEG-1 layer III file by block type, read
// from the side information as the standard lays it out: 0 long, 1 start,
// 2 short, 3 stop.
struct BlockTypeCount {
    int of_type[4] = {0, 0, 0, 0};
    int mixed = 0;  // short granules with long low bands
};
BlockTypeCount Mp3BlockTypes(const std::vector<byte> &file);
