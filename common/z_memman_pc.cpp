// Zone memory: the block list and its per-tag statistics (TheZone), the static
// blocks for empty and one-digit allocations, the guard checks, the release of
// other subsystems' caches when the C heap runs out, and the two reports.
#include "common/zone.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "renderer/tr_public.h"
#include "sound/sound.h"

const char *const psTagStrings[TAG_COUNT + 1] = {
    "ALL",
    "HUNKALLOC",
    "HUNKMISCMODELS",
    "FILESYS",
    "EVENT",
    "CLIPBOARD",
    "LISTFILES",
    "AMBIENTSET",
    "G_ALLOC",
    "CLIENTS",
    "STATIC",
    "SMALL",
    "MODEL",
    "MODEL_MD3",
    "MODEL_KRM",
    "MODEL_KRA",
    "VELTRA",
    "IMAGE_T",
    "TEMP_WORKSPACE",
    "TEMP_TGA",
    "TEMP_JPG",
    "TEMP_PNG",
    "SND_MP3STREAMHDR",
    "SND_DYNAMICMUSIC",
    "SND_RAWDATA",
    "KRAEL2",
    "BSP",
    "BSP_DISKIMAGE",
    "GP2",
    "SPECIAL_MEM_TEST",
    "ANIMATION_CFG",
    "SAVEGAME",
    "SHADERTEXT",
    "CM_TERRAIN",
    "R_TERRAIN",
    "INFLATE",
    "DEFLATE",
    "POINTCACHE",
    "NEWDEL",
    "MINIZIP",
    "COUNT",
};

// Usable from program start: the console variables allocate before
// Com_InitZoneMemory runs.
zone_t TheZone = {0, 0, 0, {}, {}, {ZONE_MAGIC, 0, 0, nullptr, nullptr}};

static cvar_t *com_validateZone;

// --- Static blocks -------------------------------------------------------------
// They live in the program's data, outside the list, and are never freed,
// counted or validated; their tail guards sit directly after their data as in
// a heap block.
namespace {
struct zoneGuard_t {
    unsigned char bytes[4];
};

constexpr unsigned char GuardByte(int i) {
    int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (3 - i);
    return static_cast<unsigned char>(ZONE_MAGIC >> shift);
}
constexpr zoneGuard_t STATIC_GUARD = {{GuardByte(0), GuardByte(1), GuardByte(2), GuardByte(3)}};

struct emptyZoneBlock_t {
    zoneHeader_t header;
    zoneGuard_t tail;
};

struct charZoneBlock_t {
    zoneHeader_t header;
    char data[2];
    zoneGuard_t tail;
};
static_assert(offsetof(charZoneBlock_t, tail) == sizeof(zoneHeader_t) + 2);

constexpr zoneHeader_t StaticHeader(int size) { return {ZONE_MAGIC, TAG_STATIC, size, nullptr, nullptr}; }
constexpr charZoneBlock_t CharBlock(char c) { return {StaticHeader(2), {c, '\0'}, STATIC_GUARD}; }
}  // namespace

static emptyZoneBlock_t zoneEmptyBlock = {StaticHeader(0), STATIC_GUARD};
static charZoneBlock_t zoneEmptyString = CharBlock('\0');
static charZoneBlock_t zoneDigits[10] = {
    CharBlock('0'), CharBlock('1'), CharBlock('2'), CharBlock('3'), CharBlock('4'),
    CharBlock('5'), CharBlock('6'), CharBlock('7'), CharBlock('8'), CharBlock('9'),
};

// --- Block layout ----------------------------------------------------------------
constexpr int ZONE_OVERHEAD = static_cast<int>(sizeof(zoneHeader_t) + sizeof(uint32_t));
// Larger sizes would overflow the block's total size.
constexpr int ZONE_MAX_SIZE = INT_MAX - ZONE_OVERHEAD;

static void *UserData(zoneHeader_t *header) { return header + 1; }

static zoneHeader_t *HeaderOf(const void *ptr) {
    return const_cast<zoneHeader_t *>(static_cast<const zoneHeader_t *>(ptr) - 1);
}

// The tail guard follows data of any length, so it may be unaligned.
static uint32_t ReadTail(const zoneHeader_t *header) {
    uint32_t tail;
    memcpy(&tail, reinterpret_cast<const char *>(header + 1) + header->size, sizeof(tail));
    return tail;
}

// A tag outside the table is the caller's error; it never indexes the statistics.
static bool ValidTag(memtag_t tag) { return static_cast<unsigned>(tag) < TAG_COUNT; }

static const char *TagName(uint32_t tag) { return tag < TAG_COUNT ? psTagStrings[tag] : "?"; }

// --- The heap -------------------------------------------------------------------
static void *(*zoneAllocate)(size_t bytes) = malloc;
static void (*zoneRelease)(void *block) = free;

void Z_SetHeap(void *(*allocate)(size_t bytes), void (*release)(void *block)) {
    zoneAllocate = allocate ? allocate : malloc;
    zoneRelease = release ? release : free;
}

// --- Guard checks ----------------------------------------------------------------
static bool ValidateEnabled() { return com_validateZone && com_validateZone->integer; }

// Checks every block from the newest; with touchPages, also reads one byte of
// every 4 KB of the larger blocks (not of images and model files, which are
// read whole elsewhere) and returns the sum of those bytes.
static int CheckAllBlocks(bool touchPages) {
    int sum = 0;
    for (zoneHeader_t *header = TheZone.head.next; header; header = header->next) {
        if (header->magic != ZONE_MAGIC)
            Com_Error(ERR_FATAL, "Z_Validate(): Corrupt zone header!");
        if (touchPages && header->size > 4096 && header->tag != TAG_IMAGE_T && header->tag != TAG_MODEL_MD3 &&
            header->tag != TAG_MODEL_KRM && header->tag != TAG_MODEL_KRA) {
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(header);
            int pages = (header->size - 4097) / 4096 + 1;
            for (int i = 0; i < pages; i++)
                sum += bytes[i * 4096];
        }
        if (ReadTail(header) != ZONE_MAGIC)
            Com_Error(ERR_FATAL, "Z_Validate(): Corrupt zone tail!");
    }
    return sum;
}

int Z_Validate() { return ValidateEnabled() ? CheckAllBlocks(true) : 0; }

void Com_TouchMemory() {
    if (ValidateEnabled())
        CheckAllBlocks(false);
}

// --- Allocation -----------------------------------------------------------------
// Empties other subsystems' caches, cheapest loss first; true as soon as one
// step released something, so that the caller tries the heap again.
static bool ReleaseMemoryElsewhere(int wantedBytes) {
    if (CM_DeleteCachedMap(0))
        return true;
    if (SND_RegisterAudio_LevelLoadEnd(1))
        return true;
    if (RE_RegisterImages_LevelLoadEnd())
        return true;
    if (RE_RegisterModels_LevelLoadEnd(1))
        return true;
    // A sound being loaded may be among the oldest: leave them alone then.
    if (gbInsideLoadSound)
        return false;
    int freed = SND_FreeOldestSound();
    if (!freed)
        return false;
    while (freed < wantedBytes) {
        int more = SND_FreeOldestSound();
        if (!more)
            break;
        freed += more;
    }
    return true;
}

void *Z_Malloc(int size, memtag_t tag, int zeroFill, int) {
    if (!ValidTag(tag))
        Com_Error(ERR_FATAL, "Z_Malloc(): Bad memory tag %d", static_cast<int>(tag));
    if (size == 0)
        return UserData(&zoneEmptyBlock.header);
    if (size < 0 || size > ZONE_MAX_SIZE)
        Com_Error(ERR_FATAL, "Z_Malloc(): Bad size %d bytes (TAG_%s)", size, psTagStrings[tag]);

    int total = size + ZONE_OVERHEAD;
    zoneHeader_t *header;
    while (!(header = static_cast<zoneHeader_t *>(zoneAllocate(static_cast<size_t>(total))))) {
        if (!ReleaseMemoryElsewhere(total)) {
            Com_Printf(S_COLOR_RED "Z_Malloc(): Failed to alloc %d bytes (TAG_%s) !!!!!\n", size, psTagStrings[tag]);
            Z_Details_f();
            Com_Error(ERR_FATAL, "(Repeat): Z_Malloc(): Failed to alloc %d bytes (TAG_%s) !!!!!\n", size,
                      psTagStrings[tag]);
        }
    }
    if (zeroFill)
        memset(UserData(header), 0, static_cast<size_t>(size));

    header->magic = ZONE_MAGIC;
    header->tag = tag;
    header->size = size;
    header->next = TheZone.head.next;
    header->prev = &TheZone.head;
    if (header->next)
        header->next->prev = header;
    TheZone.head.next = header;
    memcpy(static_cast<char *>(UserData(header)) + size, &ZONE_MAGIC, sizeof(ZONE_MAGIC));

    TheZone.blocks++;
    TheZone.tagBlocks[tag]++;
    TheZone.bytes += size;
    TheZone.tagBytes[tag] += size;
    if (TheZone.bytes > TheZone.peakBytes)
        TheZone.peakBytes = TheZone.bytes;

    if (ValidateEnabled())
        CheckAllBlocks(false);
    return UserData(header);
}

void *S_Malloc(int size) { return Z_Malloc(size, TAG_SMALL, 0, 4); }

char *CopyString(const char *in) {
    if (!in[0])
        return zoneEmptyString.data;
    if (in[0] >= '0' && in[0] <= '9' && !in[1])
        return zoneDigits[in[0] - '0'].data;
    size_t length = strlen(in);
    char *out = static_cast<char *>(Z_Malloc(static_cast<int>(length) + 1, TAG_SMALL, 0));
    memcpy(out, in, length + 1);
    return out;
}

// --- Release ----------------------------------------------------------------------
// The "FREE" magic written here is how a second Z_Free of the same pointer is
// recognised while the heap has not reused the block.
static int ReleaseBlock(zoneHeader_t *header) {
    int size = header->size;
    TheZone.blocks--;
    TheZone.tagBlocks[header->tag]--;
    TheZone.bytes -= size;
    TheZone.tagBytes[header->tag] -= size;
    header->prev->next = header->next;
    if (header->next)
        header->next->prev = header->prev;
    header->magic = ZONE_FREED_MAGIC;
    zoneRelease(header);
    return size;
}

int Z_Free(void *ptr) {
    if (!ptr)
        return 0;
    if (!TheZone.blocks) {
        Com_Printf("Z_Free(%p): Zone has been cleard already!\n", ptr);
        return -1;
    }
    zoneHeader_t *header = HeaderOf(ptr);
    if (header->magic == ZONE_FREED_MAGIC)
        Com_Error(ERR_FATAL, "Z_Free(%p): Block already-freed, or not allocated through Z_Malloc!", ptr);
    if (header->tag == TAG_STATIC)
        return 0;
    if (header->magic != ZONE_MAGIC || header->tag >= TAG_COUNT)
        Com_Error(ERR_FATAL, "Z_Free(): Corrupt zone header!");
    if (ReadTail(header) != ZONE_MAGIC)
        Com_Error(ERR_FATAL, "Z_Free(): Corrupt zone tail!");
    return ReleaseBlock(header);
}

void Z_TagFree(memtag_t tag) {
    zoneHeader_t *next;
    for (zoneHeader_t *header = TheZone.head.next; header; header = next) {
        next = header->next;
        if (header->tag != TAG_STATIC && (tag == TAG_ALL || header->tag == static_cast<uint32_t>(tag)))
            ReleaseBlock(header);
    }
}

// --- Queries ----------------------------------------------------------------------
int Z_Size(void *ptr) {
    zoneHeader_t *header = HeaderOf(ptr);
    if (header->tag == TAG_STATIC)
        return 0;
    if (header->magic != ZONE_MAGIC)
        Com_Error(ERR_FATAL, "Z_Size(): Not a valid zone header!");
    return header->size;
}

int Z_MemSize(memtag_t tag) { return ValidTag(tag) ? TheZone.tagBytes[tag] : 0; }

int Z_IsFromZone(const void *ptr, memtag_t tag) {
    if (!ptr)
        return 0;
    const zoneHeader_t *header = HeaderOf(ptr);
    if (header->magic == ZONE_FREED_MAGIC) {
        Com_Printf("Z_IsFromZone(%p): Ptr has been freed already!(%9s)\n", ptr, TagName(header->tag));
        return 0;
    }
    if (header->magic == ZONE_MAGIC && header->tag == static_cast<uint32_t>(tag))
        return header->size;
    return 0;
}

// Static blocks, the only ones outside the list, keep their tag: they are not
// in the statistics.
void Z_MorphMallocTag(void *ptr, memtag_t newTag) {
    zoneHeader_t *header = HeaderOf(ptr);
    if (header->magic != ZONE_MAGIC || header->tag >= TAG_COUNT)
        Com_Error(ERR_FATAL, "Z_MorphMallocTag(): Not a valid zone header!");
    if (!ValidTag(newTag))
        Com_Error(ERR_FATAL, "Z_MorphMallocTag(): Bad memory tag %d", static_cast<int>(newTag));
    if (!header->prev)
        return;
    TheZone.tagBytes[header->tag] -= header->size;
    TheZone.tagBlocks[header->tag]--;
    TheZone.tagBytes[newTag] += header->size;
    TheZone.tagBlocks[newTag]++;
    header->tag = newTag;
}

// --- Reports ------------------------------------------------------------------------
static float Megabytes(int bytes) { return static_cast<float>(bytes) / 1024.0f / 1024.0f; }

void Z_Stats_f() {
    Com_Printf("\nThe zone is using %d bytes (%.2fMB) in %d memory blocks\n", TheZone.bytes, Megabytes(TheZone.bytes),
               TheZone.blocks);
    Com_Printf("The zone peaked at %d bytes (%.2fMB)\n", TheZone.peakBytes, Megabytes(TheZone.peakBytes));
}

void Z_Details_f() {
    static const char hyphens[] = "---------------------------------------------------------------------------\n";
    static_assert(sizeof(hyphens) == 75 + 2);
    Com_Printf("%s", hyphens);
    Com_Printf("%20s %9s\n", "Zone Tag", "Bytes");
    Com_Printf("%20s %9s\n", "--------", "-----");
    for (int tag = 0; tag < TAG_COUNT; tag++) {
        int blocks = TheZone.tagBlocks[tag];
        if (!blocks)
            continue;
        int bytes = TheZone.tagBytes[tag];
        float megabytes = Megabytes(bytes);
        int whole = static_cast<int>(megabytes);
        int hundredths = static_cast<int>((megabytes - static_cast<float>(whole)) * 100.0f);
        Com_Printf("%20s %9d (%2d.%02dMB) in %6d blocks (%9d Bytes/block)\n", psTagStrings[tag], bytes, whole,
                   hundredths, blocks, bytes / blocks);
    }
    Com_Printf("%s", hyphens);
    Z_Stats_f();
}

// --- Start-up and shutdown ------------------------------------------------------------
// The blocks that the console variables allocated before this call stay
// listed and counted, so that freeing them later keeps the list and the
// statistics whole.
void Com_InitZoneMemory() {
    Com_Printf("Initialising zone memory .....\n");
    Com_InitZoneMemoryVars();
}

void Com_InitZoneMemoryVars() {
    com_validateZone = Cvar_Get("com_validateZone", "0", 0);
    Cmd_AddCommand("zone_stats", Z_Stats_f);
    Cmd_AddCommand("zone_details", Z_Details_f);
}

void Com_ShutdownZoneMemory() {
    Cmd_RemoveCommand("zone_stats");
    Cmd_RemoveCommand("zone_details");
    if (TheZone.blocks) {
        Com_Printf("Automatically freeing %d blocks making up %d bytes\n", TheZone.blocks, TheZone.bytes);
        Z_TagFree(TAG_ALL);
    }
}

// Level memory lives in zone tags; nothing is left to release at exit.
void Com_ShutdownHunkMemory() {}
