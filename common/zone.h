// Zone memory: every dynamic allocation is a C-heap block with a header in
// front and a guard word behind, linked into one list and counted per tag;
// blocks are freed singly or by tag (z_memman_pc.cpp, record TheZone).
#pragma once

#include <cstddef>

#include "common/y_shared.h"

enum memtag_t {
    TAG_ALL,
    TAG_HUNKALLOC,
    TAG_HUNKMISCMODELS,
    TAG_FILESYS,
    TAG_EVENT,
    TAG_CLIPBOARD,
    TAG_LISTFILES,
    TAG_AMBIENTSET,
    TAG_G_ALLOC,
    TAG_CLIENTS,
    TAG_STATIC,
    TAG_SMALL,
    TAG_MODEL,
    TAG_MODEL_MD3,
    TAG_MODEL_KRM,
    TAG_MODEL_KRA,
    TAG_VELTRA,
    TAG_IMAGE_T,
    TAG_TEMP_WORKSPACE,
    TAG_TEMP_TGA,
    TAG_TEMP_JPG,
    TAG_TEMP_PNG,
    TAG_SND_MP3STREAMHDR,
    TAG_SND_DYNAMICMUSIC,
    TAG_SND_RAWDATA,
    TAG_KRAEL2,
    TAG_BSP,
    TAG_BSP_DISKIMAGE,
    TAG_GP2,
    TAG_SPECIAL_MEM_TEST,
    TAG_ANIMATION_CFG,
    TAG_SAVEGAME,
    TAG_SHADERTEXT,
    TAG_CM_TERRAIN,
    TAG_R_TERRAIN,
    TAG_INFLATE,
    TAG_DEFLATE,
    TAG_POINTCACHE,
    TAG_NEWDEL,
    TAG_MINIZIP,
    TAG_COUNT
};
static_assert(TAG_COUNT == 40);

// The 40 tag names in tag order, then "COUNT"; a tag prints as "TAG_%s".
extern const char *const psTagStrings[TAG_COUNT + 1];

constexpr uint32_t ZONE_MAGIC = 0x21436587;        // live block header and tail guard
constexpr uint32_t ZONE_FREED_MAGIC = 0x46524545;  // "FREE": written into a header as it is released

// In front of every block's user data; the 32-bit tail guard follows the data.
// Padded to the strictest alignment, so that the user data that follows a
// header from the C heap holds any type (the client game keeps its own
// records in zone blocks).
struct alignas(alignof(std::max_align_t)) zoneHeader_t {
    uint32_t magic;
    uint32_t tag;
    int32_t size;        // user bytes
    zoneHeader_t *next;  // older block, or null
    zoneHeader_t *prev;  // newer block, or the list head
};
static_assert(offsetof(zoneHeader_t, size) == 8);

// Counts user bytes only, never headers or guards.
struct zone_t {
    int blocks;
    int bytes;
    int peakBytes;
    int tagBytes[TAG_COUNT];
    int tagBlocks[TAG_COUNT];
    zoneHeader_t head;  // head.next is the newest block
};
extern zone_t TheZone;

// Never returns null: a failed allocation first empties other subsystems'
// caches, then is fatal. Size 0 gives one shared static block. The alignment
// is accepted for the callers' tables and has no effect.
void *Z_Malloc(int size, memtag_t tag, int zeroFill = 0, int alignment = 4);
void *S_Malloc(int size);
// The user size released; 0 for a static block (or null), -1 when the zone
// holds no blocks at all.
int Z_Free(void *ptr);
void Z_TagFree(memtag_t tag);
int Z_Size(void *ptr);
int Z_MemSize(memtag_t tag);
int Z_IsFromZone(const void *ptr, memtag_t tag);
void Z_MorphMallocTag(void *ptr, memtag_t newTag);
// Guard checks, made only while com_validateZone is set; Z_Validate also reads
// one byte of every 4 KB page of large blocks and returns their sum.
int Z_Validate();
void Com_TouchMemory();
// "", "0" to "9" give static blocks; anything else a new SMALL block.
char *CopyString(const char *in);

// Where blocks come from; tests put a failing or quarantining heap in place.
// Nulls restore the C heap.
void Z_SetHeap(void *(*allocate)(size_t bytes), void (*release)(void *block));

// Console commands "zone_stats" and "zone_details".
void Z_Stats_f();
void Z_Details_f();

void Com_InitZoneMemory();
void Com_InitZoneMemoryVars();
void Com_ShutdownZoneMemory();
void Com_ShutdownHunkMemory();
