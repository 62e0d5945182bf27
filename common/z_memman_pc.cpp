// Zone memory: every dynamic allocation is a heap block with a header and a
// tail guard, linked into one list and counted per tag.
#include "common/zone.h"

#include <cstdlib>
#include <cstring>

#include "common/common.h"

const char *const psTagStrings[TAG_COUNT + 1] = {
    "ALL", "HUNKALLOC", "HUNKMISCMODELS", "FILESYS", "EVENT", "CLIPBOARD", "LISTFILES",
    "AMBIENTSET", "G_ALLOC", "CLIENTS", "STATIC", "SMALL", "MODEL", "MODEL_MD3", "MODEL_KRM",
    "MODEL_KRA", "VELTRA", "IMAGE_T", "TEMP_WORKSPACE", "TEMP_TGA", "TEMP_JPG", "TEMP_PNG",
    "SND_MP3STREAMHDR", "SND_DYNAMICMUSIC", "SND_RAWDATA", "KRAEL2", "BSP", "BSP_DISKIMAGE",
    "GP2", "SPECIAL_MEM_TEST", "ANIMATION_CFG", "SAVEGAME", "SHADERTEXT", "CM_TERRAIN",
    "R_TERRAIN", "INFLATE", "DEFLATE", "POINTCACHE", "NEWDEL", "MINIZIP", "COUNT",
};

namespace {
constexpr uint32_t ZONE_MAGIC = 0x21436587;

struct zoneHeader_t {
    uint32_t magic;
    uint32_t tag;
    int32_t size;
    zoneHeader_t *next;
    zoneHeader_t *prev;
};

zoneHeader_t zoneHead = {ZONE_MAGIC, 0, 0, nullptr, nullptr};

struct staticBlock_t {
    zoneHeader_t header;
    char data[2];
    uint32_t tail;
};
staticBlock_t emptyBlock = {{ZONE_MAGIC, TAG_STATIC, 0, nullptr, nullptr}, {0, 0}, ZONE_MAGIC};
}  // namespace

void *Z_Malloc(int size, memtag_t tag, int zeroFill, int) {
    if (size == 0)
        return emptyBlock.data;
    if (size < 0)
        Com_Error(ERR_FATAL, "Z_Malloc(): negative size %d (TAG_%s)", size, psTagStrings[tag]);
    size_t total = sizeof(zoneHeader_t) + static_cast<size_t>(size) + sizeof(uint32_t);
    auto *header = static_cast<zoneHeader_t *>(zeroFill ? calloc(1, total) : malloc(total));
    if (!header)
        Com_Error(ERR_FATAL, "Z_Malloc(): Failed to alloc %d bytes (TAG_%s) !!!!!", size, psTagStrings[tag]);
    header->magic = ZONE_MAGIC;
    header->tag = tag;
    header->size = size;
    header->next = zoneHead.next;
    header->prev = &zoneHead;
    if (zoneHead.next)
        zoneHead.next->prev = header;
    zoneHead.next = header;
    char *user = reinterpret_cast<char *>(header + 1);
    memcpy(user + size, &ZONE_MAGIC, sizeof(ZONE_MAGIC));
    return user;
}

void *S_Malloc(int size) { return Z_Malloc(size, TAG_SMALL, 0); }

int Z_Free(void *ptr) {
    if (!ptr || ptr == emptyBlock.data)
        return 0;
    zoneHeader_t *header = static_cast<zoneHeader_t *>(ptr) - 1;
    if (header->tag == TAG_STATIC)
        return 0;
    int size = header->size;
    header->prev->next = header->next;
    if (header->next)
        header->next->prev = header->prev;
    free(header);
    return size;
}

char *CopyString(const char *in) {
    size_t length = strlen(in);
    char *out = static_cast<char *>(Z_Malloc(static_cast<int>(length) + 1, TAG_SMALL, 0));
    memcpy(out, in, length + 1);
    return out;
}

void Com_ShutdownZoneMemory() {}
void Com_ShutdownHunkMemory() {}
