// Zone memory: tagged heap blocks with a header and a tail guard, counted per
// tag and freed singly or by tag (z_memman_pc.cpp).
#pragma once

#include "common/y_shared.h"

enum memtag_t {
    TAG_ALL, TAG_HUNKALLOC, TAG_HUNKMISCMODELS, TAG_FILESYS, TAG_EVENT, TAG_CLIPBOARD,
    TAG_LISTFILES, TAG_AMBIENTSET, TAG_G_ALLOC, TAG_CLIENTS, TAG_STATIC, TAG_SMALL,
    TAG_MODEL, TAG_MODEL_MD3, TAG_MODEL_KRM, TAG_MODEL_KRA, TAG_VELTRA, TAG_IMAGE_T,
    TAG_TEMP_WORKSPACE, TAG_TEMP_TGA, TAG_TEMP_JPG, TAG_TEMP_PNG, TAG_SND_MP3STREAMHDR,
    TAG_SND_DYNAMICMUSIC, TAG_SND_RAWDATA, TAG_KRAEL2, TAG_BSP, TAG_BSP_DISKIMAGE, TAG_GP2,
    TAG_SPECIAL_MEM_TEST, TAG_ANIMATION_CFG, TAG_SAVEGAME, TAG_SHADERTEXT, TAG_CM_TERRAIN,
    TAG_R_TERRAIN, TAG_INFLATE, TAG_DEFLATE, TAG_POINTCACHE, TAG_NEWDEL, TAG_MINIZIP,
    TAG_COUNT
};
static_assert(TAG_COUNT == 40);

extern const char *const psTagStrings[TAG_COUNT + 1];

void *Z_Malloc(int size, memtag_t tag, int zeroFill = 0, int alignment = 4);
void *S_Malloc(int size);
int Z_Free(void *ptr);
void Z_TagFree(memtag_t tag);
int Z_Size(void *ptr);
int Z_MemSize(memtag_t tag);
int Z_IsFromZone(const void *ptr, memtag_t tag);
void Z_Validate();
char *CopyString(const char *in);

void Com_InitZoneMemory();
void Com_InitZoneMemoryVars();
void Com_ShutdownZoneMemory();
void Com_ShutdownHunkMemory();
void Com_TouchMemory();
