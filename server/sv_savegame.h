// The save-game code's own interface inside the server: the file and chunk
// calls, the run-length coding, the load flows the operator commands run,
// and the state they share. What other subsystems call is in server.h.
#pragma once

#include "server/server.h"

constexpr int SG_COMMENT_LENGTH = 64;        // the description and the map name as the file keeps them
constexpr int SG_PLAYER_TEXT_LENGTH = 1024;  // each carried player value of an autosave
constexpr int SG_PICTURE_SIZE = 512;         // the picture's width and height
constexpr int SG_PICTURE_BUFFER = 786432;    // the longest JPEG picture written or read

// The four letters of a chunk id, first letter in the most significant byte.
constexpr unsigned SG_ChunkId(const char (&letters)[5]) {
    return static_cast<unsigned>(static_cast<unsigned char>(letters[0])) << 24 |
           static_cast<unsigned>(static_cast<unsigned char>(letters[1])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(letters[2])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(letters[3]));
}

extern char sLastSaveFileLoaded[SG_COMMENT_LENGTH];
extern int gbAlreadyDoingLoad;
// Set when a save is read during "loadtransition": the restored level's
// client makes its "hub" and "auto" saves on entering, after the command has
// ended. Cleared with the load kind.
extern int qbLoadedByTransition;

// "saves/%s.sav" with every "/" of the name turned into "_", in one of eight
// rotating buffers; the caller's text is left as it is.
const char *SG_AddSavePath(const char *name);
const char *SG_GetChidText(unsigned chunkId);
// The failure text of a save file that does not open (open) or cannot be
// created: "^1", the localised text naming the file, cut to 255 characters,
// and a line end; in a buffer of its own, valid until the next call.
const char *GetString_FailedToOpenSaveGame(const char *fileName, bool open);

int SG_Open(const char *name);
int SG_Close();
int SG_Version();
int SG_ReadSavegame(const char *name);
int SV_TryLoadTransition(const char *mapName);

int SG_Write(const void *data, int length);
int SG_ReadBytes(void *data, int length);
int SG_Seek(long offset, int origin);

// Run-length coding of chunk data. A packet is a signed count byte: 1 to 127
// repeats the next byte that often, -1 to -127 copies that many bytes, 0
// stands for nothing. The packed form is at most twice the length.
int Compress_RLE(const unsigned char *in, int length, unsigned char *out);
// Decodes exactly length bytes from the packedLength bytes at in; false when
// a packet would write past the end or read past the packed bytes, or when
// they run out first.
bool DeCompress_RLE(unsigned char *out, int length, const unsigned char *in, int packedLength);
bool Verify_RLE(const unsigned char *data, int length, const unsigned char *packed, int packedLength);
// The packed length of the data in the coding work block (packed points at
// it), or -1 when the chunk is better stored plainly.
int CompressMem(const unsigned char *data, int length, unsigned char *&packed);
