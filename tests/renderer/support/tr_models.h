// The renderer tests' model files, written once per run by
// tests/renderer/models.py and the demo's description through the model
// tool, and a count of the files the renderer reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "renderer/tr_model.h"

// The bytes of a generated model: "five", "names", "verts1000", "verts1001",
// "tris2001" or "marker" (the demo's).
const std::string &TrModelFile(const std::string &name);

// Little-endian 32-bit fields of a file image, for the tests that damage one.
int TrGetInt(const std::string &bytes, size_t offset);
void TrPutInt(std::string &bytes, size_t offset, int value);
float TrGetFloat(const std::string &bytes, size_t offset);
short TrGetShort(const std::string &bytes, size_t offset);

// Puts a counting reader into the renderer's import table (after GetRefAPI):
// every name the renderer reads through FS_ReadFile is counted, found or not.
void TrCountFileReads();
extern std::map<std::string, int> trFileReads;
extern std::vector<std::string> trFileReadOrder;
int TrFileReads(const std::string &name);
