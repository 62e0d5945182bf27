// The model code's records: the vertex-animated model file as it lies in the
// model file cache (little-endian on disk, host order once loaded, used in
// place by the surface code), the skins, and the registry's cache calls that
// the loaders of both model kinds share.
#pragma once

#include <cstdint>

#include "common/zone.h"
#include "renderer/tr_local.h"

// --- Vertex-animated model file -----------------------------------------------------
// File idents as their first four bytes read little-endian.
constexpr int MD3_IDENT = ('3' << 24) + ('P' << 16) + ('D' << 8) + 'M';   // "MDP3"
constexpr int MDXA_IDENT = ('A' << 24) + ('K' << 16) + ('R' << 8) + '2';  // "2RKA", skeletal animation
constexpr int MDXM_IDENT = ('M' << 24) + ('K' << 16) + ('R' << 8) + '2';  // "2RKM", skeletal mesh
constexpr int MD3_VERSION = 15;
constexpr int MD3_MAX_VERTS = 1000;  // per surface: what one batch takes
constexpr int MD3_MAX_TRIANGLES = 2000;
constexpr float MD3_XYZ_SCALE = 1.0f / 64;  // positions are stored in 1/64 units

struct md3Frame_t {
    vec3_t bounds[2];
    vec3_t localOrigin;  // centre of the bounding sphere
    float radius;
    char name[16];  // not used
};

struct md3Tag_t {
    char name[MAX_QPATH];  // compared case-sensitively
    vec3_t origin;
    vec3_t axis[3];
};

struct md3Shader_t {
    char name[MAX_QPATH];
    int shaderIndex;  // filled at load, 0 for the default shader
};

struct md3Triangle_t {
    int indexes[3];
};

struct md3St_t {
    float st[2];
};

// Position in 1/64 units; normal as latitude (high byte) and longitude (low
// byte), each an angle of byte x 2 pi / 256.
struct md3XyzNormal_t {
    short xyz[3];
    short normal;
};

struct md3Surface_t {
    int ident;             // SF_MD3 once loaded: the back end draws the record itself
    char name[MAX_QPATH];  // lower-cased, a "_1"-style suffix cut
    int flags;
    int numFrames;
    int numShaders;
    int numVerts;
    int numTriangles;
    int ofsTriangles;  // these five from the surface's start
    int ofsShaders;
    int ofsSt;
    int ofsXyzNormals;  // numFrames x numVerts, frame after frame
    int ofsEnd;         // the next surface starts here
};

struct md3Header_t {
    int ident;
    int version;
    char name[MAX_QPATH];
    int flags;
    int numFrames;
    int numTags;  // per frame
    int numSurfaces;
    int numSkins;
    int ofsFrames;
    int ofsTags;  // numFrames x numTags, frame after frame
    int ofsSurfaces;
    int ofsEnd;
};

static_assert(sizeof(md3Frame_t) == 56);
static_assert(sizeof(md3Tag_t) == 112);
static_assert(sizeof(md3Shader_t) == 68);
static_assert(sizeof(md3Triangle_t) == 12);
static_assert(sizeof(md3St_t) == 8);
static_assert(sizeof(md3XyzNormal_t) == 8);
static_assert(sizeof(md3Surface_t) == 108);
static_assert(offsetof(md3Surface_t, numFrames) == 72);
static_assert(offsetof(md3Surface_t, ofsEnd) == 104);
static_assert(sizeof(md3Header_t) == 108);
static_assert(offsetof(md3Header_t, numFrames) == 76);
static_assert(offsetof(md3Header_t, ofsEnd) == 104);

// The records of a loaded image, at their offsets.
inline md3Frame_t *MD3_Frames(md3Header_t *h) {
    return reinterpret_cast<md3Frame_t *>(reinterpret_cast<byte *>(h) + h->ofsFrames);
}
inline md3Tag_t *MD3_Tags(md3Header_t *h) {
    return reinterpret_cast<md3Tag_t *>(reinterpret_cast<byte *>(h) + h->ofsTags);
}
inline md3Surface_t *MD3_FirstSurface(md3Header_t *h) {
    return reinterpret_cast<md3Surface_t *>(reinterpret_cast<byte *>(h) + h->ofsSurfaces);
}
inline md3Surface_t *MD3_NextSurface(md3Surface_t *s) {
    return reinterpret_cast<md3Surface_t *>(reinterpret_cast<byte *>(s) + s->ofsEnd);
}
template <typename T>
T *MD3_SurfaceArray(md3Surface_t *s, int offset) {
    return reinterpret_cast<T *>(reinterpret_cast<byte *>(s) + offset);
}

// --- Model file cache and media levels (tr_model_cache.cpp) --------------------------
// The map-load option of the server's level start.
enum ForceReload_e { FORCE_RELOAD_NONE = 0, FORCE_RELOAD_MAP = 1, FORCE_RELOAD_MODELS = 2, FORCE_RELOAD_ALL = 3 };

// The built-in skeletal animation served under this name without a file.
constexpr const char *DEFAULT_KRA_NAME = "*default.kra";
constexpr int DEFAULT_KRA_SIZE = 294;

// `fileSize` (may be null) receives the image's size in bytes, so that a
// loader can check its offsets against it.
bool RE_RegisterModels_GetDiskFile(const char *name, void **buffer, bool *alreadyCached, int *fileSize = nullptr);
void *RE_RegisterModels_Malloc(int size, void *justLoadedBuffer, const char *fileName, bool *alreadyFound,
                               memtag_t tag);
void RE_RegisterModels_StoreShaderRequest(const char *fileName, const char *shaderName, const int *shaderIndexField);
void RE_RegisterModels_DeleteAll();
// The cache's map of names to images, null before the first R_ModelInit.
void RE_RegisterModels_CreateCache();
extern bool gbInsideRegisterModel;
extern int giRegisterMedia_CurrentLevel;

// --- Registry and the vertex-animated loader (tr_model.cpp) --------------------------
// A level load starts with no sub-map.
void R_ResetSubMaps();
// Sets bAlreadyCached once the cache has taken the buffer (the caller must
// not free it then).
bool R_LoadMD3(model_t *mod, int lod, void *buffer, int fileSize, const char *fileName, bool &bAlreadyCached);

// The skeletal loaders (the skeletal system's): check the image against its
// length, take it into the cache and fill the model, or answer false. They
// set alreadyCached once the cache has taken the buffer.
bool R_LoadMDXM(model_t *mod, void *buffer, int fileSize, const char *fileName, bool &alreadyCached);
bool R_LoadMDXA(model_t *mod, void *buffer, int fileSize, const char *fileName, bool &alreadyCached);

// --- Skins and animation configurations (tr_skin.cpp) --------------------------------
constexpr int MAX_SKIN_SURFACES = 128;

struct skinSurface_t {
    char name[MAX_QPATH];  // lower-cased
    shader_t *shader;
};

struct skin_s {
    char name[MAX_QPATH];
    int numSurfaces;
    skinSurface_t *surfaces[MAX_SKIN_SURFACES];
};

skin_t *R_GetSkinByHandle(qhandle_t handle);
qhandle_t RE_RegisterIndividualSkin(const char *fileName, qhandle_t handle);
bool RE_SplitSkins(const char *name, char *head, char *torso, char *lower);
// The token lives in a static buffer that the next call overwrites.
char *CommaParse(char **cursor);
void RE_AnimationCFGs_DeleteAll();

// --- Vertex-animated surfaces (tr_mesh.cpp) -------------------------------------------
float ProjectRadius(float radius, const vec3_t location);
