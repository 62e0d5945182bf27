// Save files as the tests and the save-file fuzz harness read and make them,
// from the written format: chunks walked and their run-length coding undone
// by code of the tests' own, and files written back chunk by chunk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/y_shared.h"

// One chunk as the file holds it.
struct SaveChunk {
    unsigned id = 0;
    int lengthField = 0;     // negative when coded
    int packedLength = -1;   // -1 for a plain chunk
    std::vector<byte> data;  // the data, decoded
    std::vector<byte> packed;
    unsigned checksum = 0;
    size_t offset = 0;      // of the chunk's id in the file
    size_t dataOffset = 0;  // of the data (or the packed bytes)
};

// The id of four letters, first letter most significant.
unsigned SvChunkId(const char *letters);
std::string SvChunkName(unsigned id);

// Walks the chunks; whole is false when the bytes end inside a chunk or a
// coding does not decode to its length.
std::vector<SaveChunk> SvParseSave(const std::vector<byte> &file, bool *whole = nullptr);
// The chunks of a file whose checksums all hold, in order, as names.
std::vector<std::string> SvChunkNames(const std::vector<SaveChunk> &chunks);
const SaveChunk *SvFindChunk(const std::vector<SaveChunk> &chunks, const char *letters, int nth = 0);

// A plain chunk with its checksum.
std::vector<byte> SvPlainChunk(unsigned id, const std::vector<byte> &data);
// The chunks written back plainly, each with the checksum of its data.
std::vector<byte> SvWriteSave(const std::vector<SaveChunk> &chunks);

std::vector<byte> SvInt(int value);                                  // a 32-bit integer in the host's order
std::vector<byte> SvText(const std::string &text, size_t size = 0);  // with a terminator, or zero-padded to size

// The save file of a name under the server tests' home game directory.
std::string SvSavePath(const std::string &name);
std::vector<byte> SvReadFile(const std::string &path);
void SvWriteFile(const std::string &path, const std::vector<byte> &data);
