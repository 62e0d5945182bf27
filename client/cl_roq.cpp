// The RoQ decoder: the stream of little-endian chunks read into cin's chunk
// buffer, the colour tables and codebooks, the block lists of the frame pair,
// the frame and DPCM sound decoders, and the end-of-file and restart rules.
// Everything read from the file is bounded by the bytes actually read; broken
// data ends the video.
#include <cstring>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"

// Decodes a RoQ video step by step: RoQInterrupt handles the payload whose header the step before
// left in the slot, then reads the header of the chunk after it. Codebook chunks fill vq2, vq4 and
// vq8; frame chunks paint from them and from the previous frame into one half of cin.linbuf. The
// slot that currentHandle selects in cinTable holds a video's own progress, while cin and the
// codebooks are shared between videos. RoQ_SetupTables has to run before decoding, and RoQ_init
// needs the file's first 16 bytes in cin.file.
cinematics_t cin;
int ROQ_YY_tab[256], ROQ_UB_tab[256], ROQ_UG_tab[256], ROQ_VG_tab[256], ROQ_VR_tab[256];
// 256 cells of 2 x 2, 4 x 4 and 8 x 8 pixels, so an index byte from the stream can't leave a
// table. A codebook chunk may replace just the first cells; the rest stay valid for later frames.
unsigned vq2[256 * 4], vq4[256 * 16], vq8[256 * 64];
int roq_yuvPixels;

static short soundSamples[ROQ_SOUND_VALUES];

// Operands of one payload: reading past its end marks it exhausted and
// answers zeros.
struct roqReader_t {
    const byte *data;
    int size;
    int pos;
    bool exhausted;
    // The zeros are valid table indexes, so a caller can read a whole group and test exhausted
    // once afterwards.
    int Byte() {
        if (pos >= size) {
            exhausted = true;
            return 0;
        }
        return data[pos++];
    }
    int Word() {
        // Read in its own statement because C++ leaves the evaluation order of the operands of |
        // open. Bytes 0x34 0x12 give 0x1234.
        int low = Byte();
        return low | Byte() << 8;
    }
};

// Damaged data ends the video; the player says why.
static void RoQ_Stop(cinSlot_t &slot, const char *why) {
    Com_DPrintf("RoQ: %s\n", why);
    slot.status = CIN_ENDED;
    slot.stopReason = why;
}

static unsigned ScaledNow() {
    return static_cast<unsigned>(static_cast<float>(Sys_Milliseconds()) * Cvar_VariableValue("timescale"));
}

// --- Tables --------------------------------------------------------------------------

void RoQ_SetupTables() {
    // Fixed point with 6 fraction bits, which RoQ_YUVToPixel shifts away after adding. The 32 is
    // half a unit, for rounding; green sums two of these entries, so just one of them carries it.
    // Luma 255 becomes 16320 | 63 = 16383, which shifts back to 255.
    for (int i = 0; i < 256; i++) {
        float x = static_cast<float>(2 * i - 255);
        ROQ_YY_tab[i] = (i << 6) | (i >> 2);
        ROQ_UB_tab[i] = static_cast<int>(57.204f * x + 32.0f);
        ROQ_VR_tab[i] = static_cast<int>(45.364f * x + 32.0f);
        ROQ_UG_tab[i] = static_cast<int>(-11.51248f * x);
        ROQ_VG_tab[i] = static_cast<int>(-23.35248f * x + 32.0f);
    }
    // A sound byte is a squared step with a sign: 3 adds 9, 131 subtracts 9. The largest, 127 *
    // 127 = 16129, fits a short.
    for (int n = 0; n < 128; n++) {
        cin.sqrTable[n] = static_cast<short>(n * n);
        cin.sqrTable[n + 128] = static_cast<short>(-(n * n));
    }
}

static int Clamp255(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

static unsigned PixelBytes(int r, int g, int b) {
    // Copied as bytes, so memory holds r, g, b, 255 on a processor of either byte order.
    const byte bytes[4] = {static_cast<byte>(r), static_cast<byte>(g), static_cast<byte>(b), 255};
    unsigned pixel;
    memcpy(&pixel, bytes, 4);
    return pixel;
}

// The arguments index the tables and must lie in 0 to 255. For y = 128 and v = 128, red is (8224 +
// 77) >> 6 = 129. Sums can leave the byte range, hence the clamp. With roq_yuvPixels set, y, u and
// v are stored unconverted.
unsigned RoQ_YUVToPixel(int y, int u, int v) {
    if (roq_yuvPixels)
        return PixelBytes(y, u, v);
    int yy = ROQ_YY_tab[y];
    int r = (yy + ROQ_VR_tab[v]) >> 6;
    int g = (yy + ROQ_UG_tab[u] + ROQ_VG_tab[v]) >> 6;
    int b = (yy + ROQ_UB_tab[u]) >> 6;
    return PixelBytes(Clamp255(r), Clamp255(g), Clamp255(b));
}

// --- Codebook ------------------------------------------------------------------------

static void DecodeCodeBook(roqReader_t &in, int argument) {
    // The high byte counts 2 x 2 cells, the low byte 4 x 4 cells. 0x0010 means 256 and 16, but
    // 0x2000 means 32 and none: a low byte of 0 stands for 256 only when the whole argument is 0.
    int two = argument >> 8 & 0xFF;
    int four = argument & 0xFF;
    if (!argument)
        two = four = 256;
    else if (!two)
        two = 256;
    for (int n = 0; n < two; n++) {
        int y[4];
        for (int &value : y)
            value = in.Byte();
        int u = in.Byte();
        int v = in.Byte();
        if (in.exhausted)
            return;
        for (int k = 0; k < 4; k++)
            vq2[n * 4 + k] = RoQ_YUVToPixel(y[k], u, v);
    }
    // Pixels are copied out of vq2 here, so a later chunk that replaces 2 x 2 cells leaves the
    // larger cells made earlier unchanged.
    for (int n = 0; n < four; n++) {
        int cells[4];
        for (int &cell : cells)
            cell = in.Byte();
        if (in.exhausted)
            return;
        // 2 x 2 cells a b / c d; each cell's pixels are row 0 then row 1.
        unsigned *out4 = &vq4[n * 16];
        for (int k = 0; k < 4; k++) {
            const unsigned *cell = &vq2[cells[k] * 4];
            // For k = 3 both offsets are 2, which fills entries 10, 11, 14 and 15 of the 4 x 4
            // cell.
            int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
            out4[y0 * 4 + x0] = cell[0];
            out4[y0 * 4 + x0 + 1] = cell[1];
            out4[(y0 + 1) * 4 + x0] = cell[2];
            out4[(y0 + 1) * 4 + x0 + 1] = cell[3];
        }
        // The 8 x 8 cell is the 4 x 4 one with its pixels doubled both ways.
        unsigned *out8 = &vq8[n * 64];
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                out8[row * 8 + col] = out4[(row >> 1) * 4 + (col >> 1)];
    }
}

// --- Geometry and block lists ----------------------------------------------------------

static void recurseQuad(int x, int y, int size, int width, int height) {
    // An 8 x 8 block goes in ahead of its four 4 x 4 quarters, giving the groups of five that
    // blitVQQuad32fs steps through. The last 64 entries stay free, so the list keeps a terminator.
    if (x >= 0 && y >= 0 && x + size <= width && y + size <= height && size <= 8 &&
        cin.blockCount < ROQ_MAX_BLOCKS - 64) {
        roqBlock_t &block = cin.qStatus[cin.blockCount++];
        block.x = static_cast<unsigned short>(x);
        block.y = static_cast<unsigned short>(y);
        block.used = 1;
    }
    if (size != 4) {
        int half = size >> 1;
        recurseQuad(x, y, half, width, height);
        recurseQuad(x + half, y, half, width, height);
        recurseQuad(x, y + half, half, width, height);
        recurseQuad(x + half, y + half, half, width, height);
    }
}

static void SetupQuad(int width, int height) {
    // The list depends on the frame size alone, so a restart at the same size reuses it.
    if (width == cin.oldXSize && height == cin.oldYSize && cin.blockCount)
        return;
    cin.oldXSize = width;
    cin.oldYSize = height;
    cin.blockCount = 0;
    for (int y = 0; y < height; y += 16)
        for (int x = 0; x < width; x += 16) {
            recurseQuad(x, y, 8, width, height);
            recurseQuad(x + 8, y, 8, width, height);
            recurseQuad(x, y + 8, 8, width, height);
            recurseQuad(x + 8, y + 8, 8, width, height);
        }
    // Clears what a larger earlier frame may have left; the first entry with used at 0 ends the
    // walk over the list.
    memset(&cin.qStatus[cin.blockCount], 0, (ROQ_MAX_BLOCKS - cin.blockCount) * sizeof(roqBlock_t));
}

// False when the frame does not fit the frame pair: the video then ends.
static bool ReadGeometry(cinSlot_t &slot, roqReader_t &in) {
    int width = in.Word();
    int height = in.Word();
    // Widened before multiplying: 65535 * 65535 overflows an int. Nothing is stored in the slot's
    // geometry until this check passes.
    if (in.exhausted || static_cast<long long>(width) * height > ROQ_FRAME_PIXELS) {
        Com_DPrintf("RoQ: frame %i by %i does not fit\n", width, height);
        slot.stopReason = "its frame size does not fit";
        return false;
    }
    slot.xsize = width;
    slot.ysize = height;
    slot.CIN_WIDTH = slot.drawX = width;
    slot.CIN_HEIGHT = slot.drawY = height;
    slot.samplesPerLine = width * 4;
    // Bytes in one frame, and so the offset of the second buffer in cin.linbuf.
    slot.screenDelta = height * slot.samplesPerLine;
    // Limits the drawn size only; decoding goes on at xsize by ysize.
    if (cls.glconfig.maxTextureSize <= 256) {
        if (slot.drawX > 256)
            slot.drawX = 256;
        if (slot.drawY > 256)
            slot.drawY = 256;
        if (width != 256 || height != 256)
            Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
    }
    SetupQuad(width, height);
    return true;
}

// --- Frames --------------------------------------------------------------------------

static void SetupMotion(const cinSlot_t &slot) {
    int step = slot.xsize == 4 * slot.ysize ? 2 : 1;
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++) {
            cin.mcompX[x * 16 + y] = -(x + slot.roqF0 - 8) * step;
            cin.mcompY[x * 16 + y] = -(y + slot.roqF1 - 8) * step;
        }
}

static bool BlockFits(const cinSlot_t &slot, int x, int y, int size) {
    return x >= 0 && y >= 0 && x + size <= slot.xsize && y + size <= slot.ysize;
}

static void BlitCells(const cinSlot_t &slot, byte *target, int x, int y, const unsigned *cells, int size) {
    for (int row = 0; row < size; row++)
        memcpy(target + (y + row) * slot.samplesPerLine + x * 4, cells + row * size, size * 4);
}

// Motion from the other buffer of the pair; a source outside the frame keeps the block.
static void MotionCopy(const cinSlot_t &slot, byte *target, const byte *reference, int x, int y, int size, int motion) {
    int sx = x + cin.mcompX[motion], sy = y + cin.mcompY[motion];
    if (!BlockFits(slot, sx, sy, size))
        return;
    for (int row = 0; row < size; row++)
        memcpy(target + (y + row) * slot.samplesPerLine + x * 4, reference + (sy + row) * slot.samplesPerLine + sx * 4,
               size * 4);
}

// False when the codes or operands ran out before the list's end.
static bool blitVQQuad32fs(const cinSlot_t &slot, byte *target, const byte *reference, roqReader_t &in) {
    int codeWord = 0, codesLeft = 0;
    // A word holds eight 2-bit codes, highest first: 0x1B00 yields 0, 1, 2, 3, 0, 0, 0, 0. The
    // next word is fetched only when a code is needed, because words and operand bytes share one
    // stream.
    auto nextCode = [&]() {
        if (!codesLeft) {
            codeWord = in.Word();
            codesLeft = 8;
        }
        codesLeft--;
        int code = codeWord >> 14 & 3;
        codeWord <<= 2;
        return code;
    };
    for (int index = 0; cin.qStatus[index].used; index += 5) {
        const roqBlock_t &block = cin.qStatus[index];
        bool fits = BlockFits(slot, block.x, block.y, 8);
        switch (nextCode()) {
        case 0:
            // The block keeps what this buffer already holds, normally the picture from two frames
            // ago, as the buffers alternate.
            break;
        case 1: {
            // The operand is read even when the block doesn't fit; skipping it would put all later
            // codes out of step.
            int motion = in.Byte();
            if (fits)
                MotionCopy(slot, target, reference, block.x, block.y, 8, motion);
            break;
        }
        case 2: {
            int cell = in.Byte();
            if (fits)
                BlitCells(slot, target, block.x, block.y, &vq8[cell * 64], 8);
            break;
        }
        default:
            // Code 3 splits the block: its four quarters, the next entries of the list, take a
            // code each, and code 3 there means four 2 x 2 cells.
            for (int k = 1; k <= 4; k++) {
                const roqBlock_t &sub = cin.qStatus[index + k];
                bool subFits = sub.used && BlockFits(slot, sub.x, sub.y, 4);
                switch (nextCode()) {
                case 0:
                    break;
                case 1: {
                    int motion = in.Byte();
                    if (subFits)
                        MotionCopy(slot, target, reference, sub.x, sub.y, 4, motion);
                    break;
                }
                case 2: {
                    int cell = in.Byte();
                    if (subFits)
                        BlitCells(slot, target, sub.x, sub.y, &vq4[cell * 16], 4);
                    break;
                }
                default:
                    for (int c = 0; c < 4; c++) {
                        int cell = in.Byte();
                        if (subFits)
                            BlitCells(slot, target, sub.x + (c & 1) * 2, sub.y + (c >> 1) * 2, &vq2[cell * 4], 2);
                    }
                    break;
                }
                if (in.exhausted)
                    return false;
            }
            break;
        }
        if (in.exhausted)
            return false;
    }
    return true;
}

static void DecodeFrame(cinSlot_t &slot, roqReader_t &in) {
    // Even frames go to the first buffer and odd ones to the second, with the other buffer as the
    // motion source.
    bool even = !(slot.numQuads & 1);
    byte *target = cin.linbuf + (even ? 0 : slot.screenDelta);
    const byte *reference = cin.linbuf + (even ? slot.screenDelta : 0);
    SetupMotion(slot);
    if (!blitVQQuad32fs(slot, target, reference, in)) {
        // slot.buf isn't moved on this path, so it still points at the last complete frame, not
        // the half-painted one.
        RoQ_Stop(slot, "frame data ends early");
        return;
    }
    slot.buf = target;
    slot.passFrames++;
    // Frame 1 paints into the second buffer, and its kept blocks need frame 0 there.
    if (slot.numQuads == 0)
        memcpy(cin.linbuf + slot.screenDelta, cin.linbuf, slot.screenDelta);
    slot.numQuads++;
    slot.dirty = 1;
}

// --- Sound ---------------------------------------------------------------------------

// Each value is a 16-bit sample that wraps on overflow; left carries the mono
// predictor too.
static void DecodeDpcm(const byte *payload, int size, int stereo, int &left, int &right, short *out) {
    // Stereo bytes alternate left and right, and an unpaired last byte is dropped. On overflow
    // 32767 + 9 becomes -32760.
    if (stereo) {
        for (int i = 0; i + 1 < size; i += 2) {
            left = static_cast<short>(left + cin.sqrTable[payload[i]]);
            right = static_cast<short>(right + cin.sqrTable[payload[i + 1]]);
            out[i] = static_cast<short>(left);
            out[i + 1] = static_cast<short>(right);
        }
        return;
    }
    for (int i = 0; i < size; i++) {
        left = static_cast<short>(left + cin.sqrTable[payload[i]]);
        out[i] = static_cast<short>(left);
    }
}

static void DpcmStart(int argument, int stereo, int &left, int &right) {
    // A stereo argument holds the high byte of both start values: 0x12F0 gives left 4608 and right
    // -4096. Mono uses all 16 bits for left.
    left = stereo ? static_cast<short>(argument & 0xFF00) : static_cast<short>(argument);
    right = static_cast<short>((argument & 0xFF) << 8);
}

// Decodes in one go, so out needs room for size values.
void RoQ_DecodeSound(const byte *payload, int size, int argument, int stereo, short *out) {
    int left, right;
    DpcmStart(argument, stereo, left, right);
    DecodeDpcm(payload, size, stereo, left, right, out);
}

// A chunk of more values than the sample buffer holds goes out in pieces, the
// predictors carried from one to the next.
static void DecodeSoundChunk(cinSlot_t &slot, const byte *payload, int size, int stereo) {
    // numQuads is -1 until a geometry chunk arrives. Up to then a stereo chunk sets the end of the
    // raw samples back to the current sound time.
    if (stereo && slot.numQuads == -1) {
        S_Update();
        s_rawend = s_soundtime;
    }
    if (stereo)
        size &= ~1;
    float volume = Cvar_VariableValue("s_volume");
    int channels = stereo ? 2 : 1;
    int left, right;
    DpcmStart(slot.roq_flags, stereo, left, right);
    for (int done = 0; done < size;) {
        // soundSamples is refilled for the next piece. In stereo ROQ_SOUND_VALUES has to be even,
        // or a pair would be split between pieces.
        int piece = size - done < ROQ_SOUND_VALUES ? size - done : ROQ_SOUND_VALUES;
        DecodeDpcm(payload + done, piece, stereo, left, right, soundSamples);
        S_RawSamples(piece / channels, 22050, 2, channels, reinterpret_cast<const byte *>(soundSamples), volume, 1);
        done += piece;
    }
}

// --- The stream ----------------------------------------------------------------------

static void ReadChunkHeader(cinSlot_t &slot, const byte *header) {
    slot.roq_id = header[0] | header[1] << 8;
    // The size is taken from three bytes; header[5] is ignored.
    slot.RoQFrameSize = header[2] | header[3] << 8 | header[4] << 16;
    slot.roq_flags = header[6] | header[7] << 8;
    // The same two bytes as roq_flags, read as signed motion bias: 0x01FF gives roqF0 = 1 and
    // roqF1 = -1.
    slot.roqF0 = static_cast<signed char>(header[7]);
    slot.roqF1 = static_cast<signed char>(header[6]);
}

void RoQ_init() {
    cinSlot_t &slot = cinTable[currentHandle];
    slot.startTime = slot.lastTime = ScaledNow();
    slot.RoQPlayed = 24;
    slot.roqFPS = cin.file[6] | cin.file[7] << 8;
    if (!slot.roqFPS)
        slot.roqFPS = 30;
    // Marks that no geometry was seen in this pass, so HandleChunk reads the next geometry chunk
    // in full.
    slot.numQuads = -1;
    slot.passFrames = 0;
    slot.stopReason = nullptr;
    ReadChunkHeader(slot, cin.file + 8);
    if (slot.RoQFrameSize == 0 || slot.RoQFrameSize > ROQ_MAX_CHUNK)
        return;
    if (slot.hSFX)
        S_StartLocalSound(slot.hSFX, 0);
}

void RoQReset() {
    cinSlot_t &slot = cinTable[currentHandle];
    if (slot.iFile)
        FS_FCloseFile(slot.iFile);
    // Zeroed first, so that the test below can't take the closed handle for an open file.
    slot.iFile = 0;
    FS_FOpenFileRead(slot.fileName, &slot.iFile, 1);
    int got = slot.iFile ? FS_Read(cin.file, 16, slot.iFile) : 0;
    if (got < 16) {
        RoQ_Stop(slot, "it cannot be read again");
        return;
    }
    RoQ_init();
    // Set after RoQ_init, which also clears stopReason: a restart wipes the reason of an earlier
    // stop.
    slot.status = CIN_LOOPED;
}

void RoQLoop() {
    cinSlot_t &slot = cinTable[currentHandle];
    // Rewinds only if this pass decoded a frame; a file without frames would otherwise restart
    // forever.
    if (slot.passFrames) {
        RoQReset();
        return;
    }
    slot.looping = 0;
    // A status of CIN_ENDED means a reason was already recorded, and it is kept.
    if (slot.status != CIN_ENDED)
        RoQ_Stop(slot, "a pass through the file found no frame");
}

// The end of the file: hold, loop or end. True when it was reached. The count
// starts at 24, the signature and the 8-byte geometry chunk with its header,
// and so reaches the file's length at the step that handles the last chunk:
// that chunk is still handled, the next step ends.
static void EndOfFile(cinSlot_t &slot) {
    if (slot.holdAtEnd && slot.buf)  // with no frame there is nothing to hold
        slot.status = CIN_IDLE;
    else if (slot.looping)
        RoQLoop();
    else
        slot.status = CIN_ENDED;
}

static bool AtEnd(cinSlot_t &slot) {
    // The count already includes the chunk about to be handled. With a 132-byte file whose second
    // chunk has 100 bytes, it goes from 24 to 132 and that chunk is handled; the step after it
    // sees 140 and ends.
    if (slot.RoQPlayed <= slot.ROQSize)
        return false;
    EndOfFile(slot);
    return true;
}

static void HandleChunk(cinSlot_t &slot, const byte *payload, int size) {
    roqReader_t in{payload, size, 0, false};
    switch (slot.roq_id) {
    case ROQ_QUAD_INFO:
        if (slot.numQuads == -1) {
            if (!ReadGeometry(slot, in)) {
                slot.status = CIN_ENDED;
                return;
            }
            // The clock restarts here, so time spent on chunks ahead of the first geometry doesn't
            // count as playing time.
            slot.startTime = slot.lastTime = ScaledNow();
        }
        // At 1 the count stays, so a geometry chunk between frames 0 and 1 doesn't disturb the
        // buffer order. Otherwise the next frame counts as frame 0 again.
        if (slot.numQuads != 1)
            slot.numQuads = 0;
        break;
    case ROQ_QUAD_CODEBOOK:
        DecodeCodeBook(in, slot.roq_flags);
        if (in.exhausted)
            RoQ_Stop(slot, "codebook data ends early");
        break;
    case ROQ_QUAD_VQ:
        DecodeFrame(slot, in);
        break;
    case ROQ_QUAD_JPEG:
        break;
    case ROQ_QUAD_HANG:
        slot.RoQFrameSize = 0;
        break;
    case ROQ_SOUND_MONO:
    case ROQ_SOUND_STEREO:
        if (!slot.silent)
            DecodeSoundChunk(slot, payload, size, slot.roq_id == ROQ_SOUND_STEREO);
        break;
    case ROQ_PACKET:
        // A packet's payload is itself a run of chunks, roq_flags of them. Size 0 keeps
        // RoQInterrupt's position at the payload's start, where the first inner header lies.
        slot.inMemory = slot.roq_flags;
        slot.RoQFrameSize = 0;
        break;
    default:
        RoQ_Stop(slot, "a chunk of unknown kind");
        break;
    }
}

void RoQInterrupt() {
    if (currentHandle < 0)
        return;
    cinSlot_t &slot = cinTable[currentHandle];
    if (slot.RoQFrameSize > ROQ_MAX_CHUNK) {  // only a first chunk gets here: it is never read
        Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
        slot.status = CIN_ENDED;
        slot.stopReason = "its first chunk is too large";
        return;
    }
    // Reads the payload plus the 8-byte header behind it, which tells the next step how much to
    // read.
    int got = FS_Read(cin.file, slot.RoQFrameSize + 8, slot.iFile);
    cin.fileBytes = got > 0 ? got : 0;
    // The count of bytes played takes the first chunk for an 8-byte geometry
    // chunk: after any other first chunk (a sound-only video's) it falls
    // short, and it is the read that finds the end of the file.
    if (!cin.fileBytes && slot.RoQPlayed <= slot.ROQSize) {
        EndOfFile(slot);
        return;
    }
    int pos = 0;
    for (;;) {
        if (AtEnd(slot))
            return;
        int available = cin.fileBytes - pos;
        // After a short read the payload shrinks to what arrived: 60 bytes read of a 100-byte
        // chunk give 60, and the reader then reports exhaustion.
        available = available < 0 ? 0 : available < slot.RoQFrameSize ? available : slot.RoQFrameSize;
        HandleChunk(slot, cin.file + (pos < cin.fileBytes ? pos : cin.fileBytes), available);
        pos += slot.RoQFrameSize;
        // A header that was not read (the end of the file, or a size that
        // runs past what the packet holds) reads as zeros.
        static const byte noHeader[8] = {};
        ReadChunkHeader(slot, pos + 8 <= cin.fileBytes ? cin.file + pos : noHeader);
        if (slot.RoQFrameSize > ROQ_MAX_CHUNK || slot.roq_id == ROQ_FILE) {
            Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
            slot.status = CIN_ENDED;
            slot.stopReason = "a chunk header is damaged";
            // Damage after at least one decoded frame restarts a looping video instead of ending
            // it.
            if (slot.looping)
                RoQLoop();
            return;
        }
        // Inner chunks of a packet are handled in the same call, without another read. With two of
        // them the loop runs on twice, then the header behind the packet is read and the call
        // returns.
        if (slot.inMemory && slot.status != CIN_ENDED) {
            slot.inMemory--;
            pos += 8;
            continue;
        }
        // Counted before it is handled, as AtEnd expects. Inner chunks aren't added, since the
        // packet's own size covered them.
        slot.RoQPlayed += slot.RoQFrameSize + 8;
        return;
    }
}
