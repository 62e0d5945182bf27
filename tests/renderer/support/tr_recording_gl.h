// A GL table of recording functions for the image tests: texture uploads with
// their pixels, parameters, binds and deletions, with no context at all.
#pragma once

#include <string>
#include <vector>

struct TrTexImage {
    unsigned texture;  // bound to the target at the call
    unsigned target;
    int level;
    int internalFormat;
    int width;
    int height;
    std::string pixels;  // width x height x 4 bytes; empty for no data
};

struct TrTexParameter {
    unsigned texture;
    unsigned pname;
    float value;
};

struct TrRecordingGl {
    std::vector<TrTexImage> uploads;
    std::vector<TrTexParameter> parameters;
    std::vector<unsigned> deleted;
    int calls = 0;  // every recorded GL call
};
extern TrRecordingGl trGl;

// Clears the record and fills ygl with the recorders (no multitexture).
void TrInstallRecordingGl();
// Uploads of one texture, in call order.
std::vector<TrTexImage> TrUploadsOf(unsigned texture);
