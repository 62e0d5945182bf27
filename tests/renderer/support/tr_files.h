// Files the renderer tests' import table serves from memory: shader scripts
// under "shaders/" and pictures, so registration needs no file system.
#pragma once

#include <string>

// Starts as one empty "shaders/base.shader", so every start-up finds a script.
void TrMemSetFile(const std::string &path, const std::string &bytes);
void TrMemRemoveFile(const std::string &path);
void TrMemResetFiles();

// The import slots that read them; other names fall through to the engine's
// file system when it is running, and are missing otherwise.
int TrMemReadFile(const char *name, void **buffer);
void TrMemFreeFile(void *buffer);
char **TrMemListFiles(const char *directory, const char *extension, int *numfiles);
void TrMemFreeFileList(char **list);
// A 32-bit uncompressed TGA of RGBA pixels (0xRRGGBBAA), rows top first.
std::string TrTga(int width, int height, const unsigned *rgba);
