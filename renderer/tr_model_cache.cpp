// The model file cache and the media level: every model file's byte-swapped
// image kept by its lower-cased name across level loads and renderer
// restarts, with the shader uses inside it and the level that last used it;
// and the level counter that images, models and sounds are stamped with.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "common/zone.h"
#include "renderer/tr_model.h"

namespace {

struct CachedEndianedModelBinary_s {
    void *diskImage = nullptr;  // host byte order; null while the entry is empty
    int allocSize = 0;
    // Offsets from the image's start of a shader name and of the 32-bit index
    // that the loader filled for it.
    std::vector<std::pair<int, int>> shaderRequests;
    int levelLastUsed = 0;
};

using cachedModels_t = std::map<sstring<MAX_QPATH>, CachedEndianedModelBinary_s>;
cachedModels_t *CachedModels;

char sPrevMapName[MAX_QPATH];
bool gbAllowScreenDissolve;

// The built-in one-bone, one-frame skeletal animation, little-endian.
byte *DefaultKraImage() {
    static byte image[DEFAULT_KRA_SIZE];
    static bool built;
    if (built)
        return image;
    built = true;
    int at = 0;
    auto putInt = [&](int v) {
        v = LittleLong(v);
        memcpy(image + at, &v, 4);
        at += 4;
    };
    auto putFloat = [&](float v) {
        int bits;
        memcpy(&bits, &v, 4);
        putInt(bits);
    };
    auto putShort = [&](int v) {
        const short s = LittleShort(static_cast<short>(v));
        memcpy(image + at, &s, 2);
        at += 2;
    };
    memcpy(image, "2RKA", 4);
    at = 4;
    putInt(6);  // version
    strcpy(reinterpret_cast<char *>(image + at), "*default");
    at += MAX_QPATH;
    putFloat(1.0f);  // scale
    putInt(1);       // frames
    putInt(276);     // frame index table
    putInt(1);       // bones
    putInt(280);     // bone pool
    putInt(104);     // skeleton
    putInt(DEFAULT_KRA_SIZE);
    putInt(4);  // skeleton offset table: the one entry, from the table's start
    const char *boneName = "Vexlook internal default";
    memset(image + at, 0xCD, MAX_QPATH);
    memcpy(image + at, boneName, strlen(boneName) + 1);
    at += MAX_QPATH;
    putInt(0);                            // flags
    putInt(-1);                           // parent
    for (int pose = 0; pose < 2; pose++)  // base pose and its inverse: 3 x 4 identity
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 4; col++)
                putFloat(row == col ? 1.0f : 0.0f);
    putInt(0);  // children
    at += 4;    // frame 0 uses pool entry 0 (three zero bytes and a pad)
    // The pool entry: identity rotation, no translation.
    for (int v : {3 * 16383, 2 * 16383, 2 * 16383, 2 * 16383, 512 * 64, 512 * 64, 512 * 64})
        putShort(v);
    return image;
}

void FreeEntry(CachedEndianedModelBinary_s &entry) {
    if (entry.diskImage)
        Z_Free(entry.diskImage);
    entry.diskImage = nullptr;
}

CachedEndianedModelBinary_s &Entry(const char *fileName) {
    char key[MAX_QPATH];
    Y_strncpyz(key, fileName, sizeof(key));
    Y_strlwr(key);
    return (*CachedModels)[sstring<MAX_QPATH>(key)];
}

int CachedModelBytes() { return Z_MemSize(TAG_MODEL_MD3) + Z_MemSize(TAG_MODEL_KRM) + Z_MemSize(TAG_MODEL_KRA); }

}  // namespace

bool gbInsideRegisterModel;
int giRegisterMedia_CurrentLevel;

void RE_RegisterModels_CreateCache() {
    // Built once and kept to the program's end: a renderer restart must not
    // cost the next level its model files.
    static cachedModels_t singleton;
    CachedModels = &singleton;
}

bool RE_RegisterModels_GetDiskFile(const char *name, void **buffer, bool *alreadyCached, int *fileSize) {
    *buffer = nullptr;
    *alreadyCached = false;
    if (!CachedModels)
        RE_RegisterModels_CreateCache();
    CachedEndianedModelBinary_s &entry = Entry(name);
    if (entry.diskImage) {
        *buffer = entry.diskImage;
        *alreadyCached = true;
        if (fileSize)
            *fileSize = entry.allocSize;
        return true;
    }
    if (!strcmp(name, DEFAULT_KRA_NAME)) {
        void *copy = Z_Malloc(DEFAULT_KRA_SIZE, TAG_FILESYS);
        memcpy(copy, DefaultKraImage(), DEFAULT_KRA_SIZE);
        *buffer = copy;
        if (fileSize)
            *fileSize = DEFAULT_KRA_SIZE;
        return true;
    }
    char lowered[MAX_QPATH];
    Y_strncpyz(lowered, name, sizeof(lowered));
    Y_strlwr(lowered);
    const int length = ri.FS_ReadFile(lowered, buffer);
    if (!*buffer)
        return false;
    if (fileSize)
        *fileSize = length;
    return true;
}

void *RE_RegisterModels_Malloc(int size, void *justLoadedBuffer, const char *fileName, bool *alreadyFound,
                               memtag_t tag) {
    if (!CachedModels)
        RE_RegisterModels_CreateCache();
    CachedEndianedModelBinary_s &entry = Entry(fileName);
    if (entry.diskImage) {
        // The shaders of the last level are gone: look each up again by the
        // name the image holds.
        byte *image = static_cast<byte *>(entry.diskImage);
        for (const auto &[nameOffset, indexOffset] : entry.shaderRequests) {
            shader_t *sh =
                R_FindShader(reinterpret_cast<const char *>(image + nameOffset), lightmapsNone, stylesDefault, 1);
            const int index = sh->defaultShader ? 0 : sh->index;
            memcpy(image + indexOffset, &index, sizeof(index));
        }
        *alreadyFound = true;
    } else {
        if (justLoadedBuffer) {
            Z_MorphMallocTag(justLoadedBuffer, tag);
            entry.diskImage = justLoadedBuffer;
        } else {
            entry.diskImage = Z_Malloc(size, tag);
        }
        entry.allocSize = size;
        *alreadyFound = false;
    }
    entry.levelLastUsed = giRegisterMedia_CurrentLevel;
    return entry.diskImage;
}

void RE_RegisterModels_StoreShaderRequest(const char *fileName, const char *shaderName, const int *shaderIndexField) {
    if (!CachedModels)
        RE_RegisterModels_CreateCache();
    CachedEndianedModelBinary_s &entry = Entry(fileName);
    if (!entry.diskImage)
        return;
    const byte *image = static_cast<const byte *>(entry.diskImage);
    entry.shaderRequests.emplace_back(static_cast<int>(reinterpret_cast<const byte *>(shaderName) - image),
                                      static_cast<int>(reinterpret_cast<const byte *>(shaderIndexField) - image));
}

int RE_RegisterModels_LevelLoadEnd(int deleteUnused) {
    if (gbInsideRegisterModel) {
        Com_DPrintf("(Inside RE_RegisterModel (z_malloc recovery?), exiting...\n");
        return 0;
    }
    if (!CachedModels)
        return 0;
    const int poolBytes = r_modelpoolmegs ? r_modelpoolmegs->integer * 1048576 : 0;
    int loadedBytes = CachedModelBytes();
    bool freed = false;
    for (auto it = CachedModels->begin(); it != CachedModels->end();) {
        bool erase;
        if (deleteUnused) {
            erase = it->second.levelLastUsed != giRegisterMedia_CurrentLevel;
        } else {
            if (poolBytes >= loadedBytes)
                break;
            erase = it->second.levelLastUsed < giRegisterMedia_CurrentLevel;
        }
        if (!erase) {
            ++it;
            continue;
        }
        if (it->second.diskImage)
            freed = true;
        FreeEntry(it->second);
        it = CachedModels->erase(it);
        loadedBytes = CachedModelBytes();
    }
    return freed;
}

void RE_RegisterModels_DeleteAll() {
    if (!CachedModels)
        return;
    for (auto &[key, entry] : *CachedModels)
        FreeEntry(entry);
    CachedModels->clear();
    RE_AnimationCFGs_DeleteAll();
}

void RE_RegisterModels_Info_f() {
    int total = 0;
    if (CachedModels) {
        const int count = static_cast<int>(CachedModels->size());
        int position = 0;
        for (const auto &[key, entry] : *CachedModels) {
            ri.Printf(PRINT_ALL, "%d/%d: \"%s\" (%d bytes)\n", ++position, count, key.text, entry.allocSize);
            total += entry.allocSize;
        }
    }
    ri.Printf(PRINT_ALL, "%d bytes total (%.2fMB)\n", total, total / 1048576.0);
}

// --- Media levels ------------------------------------------------------------------------
void RE_RegisterMedia_LevelLoadBegin(const char *mapName, int forceReload, int allowScreenDissolve) {
    gbAllowScreenDissolve = allowScreenDissolve != 0;
    R_ResetSubMaps();
    // Files may have appeared since the last level looked for its pictures.
    R_Images_ForgetMissing();
    if (forceReload == FORCE_RELOAD_MAP || forceReload == FORCE_RELOAD_ALL) {
        if (ri.CM_DeleteCachedMap)
            ri.CM_DeleteCachedMap(1);
        R_Images_DeleteLightMaps();
    }
    if (forceReload == FORCE_RELOAD_MODELS || forceReload == FORCE_RELOAD_ALL)
        RE_RegisterModels_DeleteAll();
    if (!mapName)
        mapName = "";
    if (Y_stricmp(mapName, sPrevMapName)) {
        Y_strncpyz(sPrevMapName, mapName, sizeof(sPrevMapName));
        giRegisterMedia_CurrentLevel++;
    }
}

int RE_RegisterMedia_GetLevel() { return giRegisterMedia_CurrentLevel; }

void RE_RegisterMedia_LevelLoadEnd() {
    RE_RegisterModels_LevelLoadEnd(0);
    RE_RegisterImages_LevelLoadEnd();
    if (ri.SND_RegisterAudio_LevelLoadEnd)
        ri.SND_RegisterAudio_LevelLoadEnd(0);
    if (gbAllowScreenDissolve)
        RE_InitDissolve(0);
    if (ri.S_RestartMusic)
        ri.S_RestartMusic();
    if (ri.get_gbAlreadyDoingLoad)
        *ri.get_gbAlreadyDoingLoad() = 0;
}
