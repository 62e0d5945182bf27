// The cinematic player's records shared between its two files: the 16 slots
// of cinTable (cl_cin.cpp) and the one RoQ decoder state cin with its colour
// tables and codebooks (cl_roq.cpp). The decoder always works on the slot
// named by currentHandle.
#pragma once

#include "common/files.h"
#include "common/y_shared.h"
#include "sound/sound.h"

constexpr int MAX_VIDEO_HANDLES = 16;
constexpr int CIN_NAME_SIZE = 1024;  // a full video path with its terminator

enum cinFlags_e {
    CIN_TAKEOVER = 1,
    CIN_REPEAT = 2,
    CIN_HOLDLAST = 4,
    CIN_MUTE = 8,
    CIN_TEXTURE = 16,
};

enum cinStatus_e {
    CIN_IDLE = 0,
    CIN_PLAYING = 1,
    CIN_ENDED = 2,
    CIN_LOOPED = 5,
};

// RoQ chunk ids.
enum {
    ROQ_FILE = 0x1084,
    ROQ_QUAD_INFO = 0x1001,
    ROQ_QUAD_CODEBOOK = 0x1002,
    ROQ_QUAD_VQ = 0x1011,
    ROQ_QUAD_JPEG = 0x1012,
    ROQ_QUAD_HANG = 0x1013,
    ROQ_SOUND_MONO = 0x1020,
    ROQ_SOUND_STEREO = 0x1021,
    ROQ_PACKET = 0x1030,
};

constexpr int ROQ_MAX_CHUNK = 65536;         // payload bytes a chunk may carry
constexpr int ROQ_FRAME_PIXELS = 512 * 512;  // one frame of the pair at most
constexpr int ROQ_MAX_BLOCKS = 32768;        // block list entries, the 64 end markers included
constexpr int ROQ_SOUND_VALUES = 32768;      // 16-bit values of the sample buffer
constexpr int CIN_RESAMPLE_SIZE = 256;       // frames the renderer cannot take are scaled to this square

// One cinematic slot; in use while fileName is not empty.
struct cinSlot_t {
    char fileName[CIN_NAME_SIZE];
    int CIN_WIDTH, CIN_HEIGHT;  // decode size: 512 x 512 when opened, then the frame size
    int xpos, ypos, width, height;
    int looping, holdAtEnd;
    int dirty;  // a new frame not yet handed to the renderer
    int takeover, silent, shader;
    fileHandle_t iFile;
    int status;                    // cinStatus_e
    unsigned startTime, lastTime;  // scaled milliseconds
    int tfps;                      // the frame the clock asks for
    int RoQPlayed;                 // bytes of the file accounted for, for the end test
    int ROQSize;                   // file length
    int RoQFrameSize;              // payload size of the current chunk
    int numQuads;                  // frame counter: -1 until the first geometry chunk
    int samplesPerLine;            // bytes per row
    int roq_id;
    int screenDelta;   // bytes of one frame: buffer B starts there
    int xsize, ysize;  // frame size
    int inMemory;      // chunks of the current packet still to take from memory
    int roq_flags;     // chunk argument
    int roqF0, roqF1;  // its high and low bytes, signed
    int roqFPS;
    int playonwalls;         // 1 uploads as frames come; 0, -1, -2 count uploads while "cl_inGameVideo" is 0
    byte *buf;               // the last decoded frame; null until the first
    int drawX, drawY;        // size handed to the renderer
    sfxHandle_t hSFX;        // the separate sound started with the video; 0 none
    int hCRAWLTEXT;          // shader of the text crawl over a full-screen video; 0 none
    int passFrames;          // frames decoded since the video last started from its beginning
    const char *stopReason;  // why damaged data ended the video; null for none
};

extern cinSlot_t cinTable[MAX_VIDEO_HANDLES];
extern int currentHandle;  // the slot the decoder works on; -1 none

// One entry of a block list: the top-left pixel of an 8 x 8 or 4 x 4 block.
struct roqBlock_t {
    unsigned short x, y;
    int used;  // 0 ends the list
};

// The decoder's state; cleared whenever a video starts.
struct cinematics_t {
    byte linbuf[2 * ROQ_FRAME_PIXELS * 4];  // the frame pair: buffer A at 0, B at screenDelta
    byte file[ROQ_MAX_CHUNK + 8];           // the current payload and the next chunk header
    int fileBytes;                          // how much of file the last read filled
    short sqrTable[256];                    // DPCM steps
    int mcompX[256], mcompY[256];           // source block offset in pixels, by motion byte
    roqBlock_t qStatus[ROQ_MAX_BLOCKS];
    int blockCount;
    int oldXSize, oldYSize;  // the geometry the block list was built for
    int owner;               // the slot whose video the buffers hold
};
extern cinematics_t cin;

// The colour tables and codebooks, rebuilt for every video.
extern int ROQ_YY_tab[256], ROQ_UB_tab[256], ROQ_UG_tab[256], ROQ_VG_tab[256], ROQ_VR_tab[256];
extern unsigned vq2[256 * 4], vq4[256 * 16], vq8[256 * 64];
// Set only by tests: pixels keep Y, U, V, 255 in place of red, green, blue,
// 255, so that decoded frames can be compared plane by plane.
extern int roq_yuvPixels;

// The decoder (cl_roq.cpp). The slot's bytes per pixel are always 4.
void RoQ_SetupTables();
void RoQ_init();
void RoQInterrupt();
void RoQReset();
// The end of a pass through a looping video: it starts again, unless the pass
// decoded no frame (a loop of it would never show one): then it is given up,
// ended and no longer looping.
void RoQLoop();
// One pixel in memory order red, green, blue, 255.
unsigned RoQ_YUVToPixel(int y, int u, int v);
// The DPCM samples of one sound chunk's payload: mono from the start value,
// stereo interleaved from the argument's two bytes; out holds size values.
void RoQ_DecodeSound(const byte *payload, int size, int argument, int stereo, short *out);

// The player (cl_cin.cpp): what ends a slot's video when the decoder is done.
void RoQShutdown();
void CIN_CloseSlotFile(int handle);
