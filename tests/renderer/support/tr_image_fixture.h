// The image tests' fixture: an import table whose file reads are served
// from pictures held in memory and whose prints are captured, and pictures made
// by tools/picture.py and libjpeg's cjpeg and djpeg in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/y_shared.h"

// Fills the import table as the renderer's other tests do, with file reads
// that see only the files given to TrSetFile and captured prints, and creates
// the renderer's settings on the first call.
void TrInstallImports();
void TrSetFile(const std::string &name, const std::string &bytes);
void TrClearFiles();
// Every name asked of FS_ReadFile since the last TrClearFiles, in order.
const std::vector<std::string> &TrFileRequests();

// Text printed through the import table's print slot, at any level, since the
// last TrClearPrinted.
std::string TrPrinted();
void TrClearPrinted();

// RGBA bytes, rows top first.
struct TrPicture {
    int width = 0;
    int height = 0;
    std::string rgba;
};
TrPicture TrPictureOf(int width, int height, const std::vector<uint32_t> &rgbaPixels);  // 0xRRGGBBAA each

// A scratch directory for the test program, made on first use.
std::string TrScratchDir();
// Runs tools/picture.py with the arguments (paths inside the scratch directory)
// and returns the bytes of the file it wrote.
std::string TrPictureTool(const std::string &arguments, const std::string &output);
std::string TrPng(int width, int height, int depth, int colourType, const std::string &raw, bool interlaced = false);
std::string TrJpeg(const TrPicture &picture, const std::string &cjpegOptions = "-quality 90");
// djpeg's RGB output of a JPEG, widened to RGBA with alpha 255.
TrPicture TrDjpeg(const std::string &jpeg);

// Decodes with the loader and returns its picture (width 0 when it gave none).
TrPicture TrLoad(void (*loader)(const char *, byte **, int *, int *), const char *name);
