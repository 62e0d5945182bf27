// The model registry and the vertex-animated model loader: names to handles
// through a 1024-bucket hash, the model table in `tr`, the LOD file search,
// the check and byte swap of a model file's image, and the tag and bounds
// queries of the export table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/zone.h"
#include "renderer/tr_level_probe.h"
#include "renderer/tr_model.h"

namespace {

constexpr int MODEL_HASH_SIZE = 1024;

// Links a name to an index in tr.models; names that share a bucket are chained through `next`.
struct modelHash_t {
    char name[MAX_QPATH];
    qhandle_t handle;
    modelHash_t *next;
};

// Entries go with the level's memory: R_ModelInit forgets them.
modelHash_t *mhHashTable[MODEL_HASH_SIZE];

// The tag R_LerpTag leaves when the model or tag is not found: no offset and no rotation.
void SetIdentity(orientation_t *tag) {
    memset(tag, 0, sizeof(*tag));
    tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
}

// --- Checking a file image ------------------------------------------------------------
// Every count and offset of the little-endian image is checked against the
// file's length before the image is taken into the cache; the surface code
// then trusts the records.
struct md3Reader_t {
    const byte *data;
    int64_t size;

    // Reads without a bounds check, so the caller must first know that the four bytes are inside
    // the file. memcpy lets `at` be any address.
    int Int(int64_t at) const {
        int v;
        memcpy(&v, data + at, 4);
        return LittleLong(v);
    }
    // count records of recordSize bytes at `at`, 4-byte aligned, inside the file.
    bool Holds(int64_t at, int64_t count, int64_t recordSize) const {
        // 64-bit arithmetic keeps a large 32-bit count times the record size from wrapping to a
        // small number that would pass.
        return at >= 0 && (at & 3) == 0 && count >= 0 && at + count * recordSize <= size;
    }
};

// The loader writes into the image after the check (names cut and lower-cased,
// shader numbers stored, and on a big-endian machine every field swapped), so
// blocks that share bytes would change fields already checked: a shader
// record laid over the next surface's header rewrites its offsets. Every
// block must therefore have bytes of its own. Counts and offsets are known
// to lie inside the file when this runs.
const char *MD3_CheckBlocksApart(const md3Reader_t &file) {
    struct block_t {
        int64_t start, end;
    };
    std::vector<block_t> blocks;
    auto add = [&](int64_t start, int64_t count, int64_t recordSize) {
        // Empty blocks are left out: one that owns no bytes may share its offset with another
        // block without harm.
        if (count > 0)
            blocks.push_back({start, start + count * recordSize});
    };
    const int numFrames = file.Int(offsetof(md3Header_t, numFrames));
    add(0, 1, sizeof(md3Header_t));
    add(file.Int(offsetof(md3Header_t, ofsFrames)), numFrames, sizeof(md3Frame_t));
    add(file.Int(offsetof(md3Header_t, ofsTags)), int64_t(numFrames) * file.Int(offsetof(md3Header_t, numTags)),
        sizeof(md3Tag_t));
    int64_t at = file.Int(offsetof(md3Header_t, ofsSurfaces));
    for (int i = file.Int(offsetof(md3Header_t, numSurfaces)); i > 0; i--) {
        const int numVerts = file.Int(at + offsetof(md3Surface_t, numVerts));
        add(at, 1, sizeof(md3Surface_t));
        add(at + file.Int(at + offsetof(md3Surface_t, ofsShaders)), file.Int(at + offsetof(md3Surface_t, numShaders)),
            sizeof(md3Shader_t));
        add(at + file.Int(at + offsetof(md3Surface_t, ofsTriangles)),
            file.Int(at + offsetof(md3Surface_t, numTriangles)), sizeof(md3Triangle_t));
        add(at + file.Int(at + offsetof(md3Surface_t, ofsSt)), numVerts, sizeof(md3St_t));
        add(at + file.Int(at + offsetof(md3Surface_t, ofsXyzNormals)),
            int64_t(file.Int(at + offsetof(md3Surface_t, numFrames))) * numVerts, sizeof(md3XyzNormal_t));
        // Each surface's ofsEnd leads to the next one; MD3_CheckImage has already walked the same
        // chain.
        at += file.Int(at + offsetof(md3Surface_t, ofsEnd));
    }
    // Once sorted by start, comparing neighbours is enough: if each block ends before the next
    // begins, no two can overlap. Ends are exclusive, so blocks that touch, such as 0 to 108 and
    // 108 to 200, are accepted.
    std::sort(blocks.begin(), blocks.end(), [](const block_t &a, const block_t &b) { return a.start < b.start; });
    for (size_t i = 1; i < blocks.size(); i++)
        if (blocks[i].start < blocks[i - 1].end)
            return "blocks that overlap";
    return nullptr;
}

// The reason a model file is broken, or null. The surface limits are drop
// errors: they end the level load, as for a file that only a broken tool writes.
const char *MD3_CheckImage(const md3Reader_t &file, const char *fileName, void *buffer) {
    // The caller has made sure that the file holds a full header, so these reads need no check of
    // their own.
    const int numFrames = file.Int(offsetof(md3Header_t, numFrames));
    const int numTags = file.Int(offsetof(md3Header_t, numTags));
    const int numSurfaces = file.Int(offsetof(md3Header_t, numSurfaces));
    const int ofsEnd = file.Int(offsetof(md3Header_t, ofsEnd));
    if (numTags < 0 || numSurfaces < 0)
        return "negative tag or surface count";
    if (ofsEnd < static_cast<int>(sizeof(md3Header_t)) || ofsEnd > file.size)
        return "end offset outside the file";
    // This check comes before the tag check, so numFrames is known to be non-negative and bounded
    // by the file when it is multiplied by numTags.
    if (!file.Holds(file.Int(offsetof(md3Header_t, ofsFrames)), numFrames, sizeof(md3Frame_t)))
        return "frames outside the file";
    if (!file.Holds(file.Int(offsetof(md3Header_t, ofsTags)), int64_t(numFrames) * numTags, sizeof(md3Tag_t)))
        return "tags outside the file";
    int64_t at = file.Int(offsetof(md3Header_t, ofsSurfaces));
    for (int i = 0; i < numSurfaces; i++) {
        // The surface header must be known to fit before any of its fields are read.
        if (!file.Holds(at, 1, sizeof(md3Surface_t)))
            return "surface outside the file";
        const int numVerts = file.Int(at + offsetof(md3Surface_t, numVerts));
        const int numTriangles = file.Int(at + offsetof(md3Surface_t, numTriangles));
        // The triangle count is still unchecked here, and times three it could overflow an int,
        // hence the 64-bit product.
        if (numVerts > MD3_MAX_VERTS || int64_t(numTriangles) * 3 > SHADER_MAX_INDEXES) {
            // Com_Error does not come back here, so the buffer has to be freed first; the caller
            // gets no chance to do it.
            ri.FS_FreeFile(buffer);
            if (numVerts > MD3_MAX_VERTS)
                Com_Error(ERR_DROP, "R_LoadMD3: %s has more than %i verts on a surface (%i)", fileName, MD3_MAX_VERTS,
                          numVerts);
            Com_Error(ERR_DROP, "R_LoadMD3: %s has more than %i triangles on a surface (%i)", fileName,
                      MD3_MAX_TRIANGLES, numTriangles);
        }
        const int surfFrames = file.Int(at + offsetof(md3Surface_t, numFrames));
        const int numShaders = file.Int(at + offsetof(md3Surface_t, numShaders));
        if (numVerts < 0 || numTriangles < 0 || numShaders < 0)
            return "negative surface count";
        // Every frame the model has is drawn from every surface.
        if (surfFrames < numFrames)
            return "surface with fewer frames than the model";
        // Offsets in a surface are relative to the surface's own start, not the file's.
        const int64_t ofsTriangles = at + file.Int(at + offsetof(md3Surface_t, ofsTriangles));
        if (!file.Holds(ofsTriangles, numTriangles, sizeof(md3Triangle_t)))
            return "triangles outside the file";
        if (!file.Holds(at + file.Int(at + offsetof(md3Surface_t, ofsShaders)), numShaders, sizeof(md3Shader_t)))
            return "shaders outside the file";
        if (!file.Holds(at + file.Int(at + offsetof(md3Surface_t, ofsSt)), numVerts, sizeof(md3St_t)))
            return "texture coordinates outside the file";
        if (!file.Holds(at + file.Int(at + offsetof(md3Surface_t, ofsXyzNormals)), int64_t(surfFrames) * numVerts,
                        sizeof(md3XyzNormal_t)))
            return "vertices outside the file";
        // Runs after the triangle block is known to lie in the file. Later code uses these indexes
        // without a test, as RB_SurfaceMesh does when it fills the batch.
        for (int64_t k = 0; k < int64_t(numTriangles) * 3; k++) {
            const int index = file.Int(ofsTriangles + k * 4);
            if (index < 0 || index >= numVerts)
                return "triangle index beyond the surface's vertices";
        }
        const int surfEnd = file.Int(at + offsetof(md3Surface_t, ofsEnd));
        // An end of at least one header's size makes each step move forward, so a huge surface
        // count runs off the file and fails instead of looping over the same bytes.
        if (surfEnd < static_cast<int>(sizeof(md3Surface_t)) || !file.Holds(at, 1, surfEnd))
            return "surface end outside the file";
        at += surfEnd;
    }
    // The blocks are compared last, because that pass reads every count and offset without
    // checking it again.
    return MD3_CheckBlocksApart(file);
}

// As bit patterns: a byte-swapped float can look like a signalling NaN,
// which a trip through the FPU would quieten.
void SwapFloats(float *v, int count) {
    for (int i = 0; i < count; i++) {
        int bits;
        memcpy(&bits, v + i, 4);
        bits = LittleLong(bits);
        memcpy(v + i, &bits, 4);
    }
}

// In place, for arrays of 32-bit integers; on a little-endian machine LittleLong leaves the values
// as they are.
void SwapInts(int *v, int count) {
    for (int i = 0; i < count; i++)
        v[i] = LittleLong(v[i]);
}

// Byte order and names of a checked image, then its shaders.
void MD3_SwapImage(md3Header_t *h, const char *fileName) {
    // The header's counts and offsets are swapped first, since MD3_Frames, MD3_Tags and the loops
    // below depend on them.
    SwapInts(&h->ident, 2);
    SwapInts(&h->numFrames, 3);
    SwapInts(&h->ofsFrames, 4);
    md3Frame_t *frame = MD3_Frames(h);
    // Ten floats in a row: six for the bounds, three for the local origin and one for the radius.
    for (int i = 0; i < h->numFrames; i++, frame++)
        SwapFloats(frame->bounds[0], 10);
    md3Tag_t *tag = MD3_Tags(h);
    for (int i = 0; i < h->numFrames * h->numTags; i++, tag++) {
        // Twelve floats: the origin and the three axis rows after it.
        SwapFloats(tag->origin, 12);
        // Names from the file need not end in a zero, so the last byte is forced before a string
        // function reads them.
        tag->name[MAX_QPATH - 1] = 0;
    }
    md3Surface_t *surf = MD3_FirstSurface(h);
    for (int i = 0; i < h->numSurfaces; i++, surf = MD3_NextSurface(surf)) {
        // Covers the surface's fields from flags to ofsEnd; the array offsets and NextSurface
        // below read them in native order.
        SwapInts(&surf->flags, 10);
        // The file's ident is replaced by the surface type, because R_AddMD3Surfaces passes the
        // record on as a surfaceType_t pointer.
        surf->ident = SF_MD3;
        surf->name[MAX_QPATH - 1] = 0;
        Y_strlwr(surf->name);
        // "torso_1" names the LOD's copy of "torso".
        const size_t len = strlen(surf->name);
        if (len > 2 && surf->name[len - 2] == '_')
            surf->name[len - 2] = 0;
        md3Shader_t *shader = MD3_SurfaceArray<md3Shader_t>(surf, surf->ofsShaders);
        for (int k = 0; k < surf->numShaders; k++, shader++) {
            shader->name[MAX_QPATH - 1] = 0;
            shader_t *sh = R_FindShader(shader->name, lightmapsNone, stylesDefault, 1);
            // 0 stands for a shader that could not be found, so R_SurfaceShader later asks for
            // handle 0.
            shader->shaderIndex = sh->defaultShader ? 0 : sh->index;
            // A cache hit skips this function, so the shader's name and the address of its stored
            // index are recorded with the cache now.
            RE_RegisterModels_StoreShaderRequest(fileName, shader->name, &shader->shaderIndex);
        }
        SwapInts(MD3_SurfaceArray<int>(surf, surf->ofsTriangles), surf->numTriangles * 3);
        SwapFloats(MD3_SurfaceArray<float>(surf, surf->ofsSt), surf->numVerts * 2);
        short *xyz = MD3_SurfaceArray<short>(surf, surf->ofsXyzNormals);
        // Four shorts per vertex: three coordinates and the packed normal.
        for (int k = 0; k < surf->numFrames * surf->numVerts * 4; k++)
            xyz[k] = LittleShort(xyz[k]);
    }
}

// The name stays in the hash, so that the next request fails without a file read.
qhandle_t FailModel(model_t *mod, const char *name) {
    mod->type = MOD_BAD;
    RE_InsertModelIntoHash(name, mod);
    return 0;
}

// LOD n of "models/a.md3" is "models/a_n.md3".
void LodFileName(const char *name, int lod, char *out, int size) {
    if (lod == 0) {
        Y_strncpyz(out, name, size);
        return;
    }
    char stem[MAX_QPATH];
    Y_strncpyz(stem, name, sizeof(stem));
    char *dot = strrchr(stem, '.');
    // A name without a dot simply gets the suffix added at its end.
    if (dot)
        *dot = 0;
    snprintf(out, size, "%s_%d.md3", stem, lod);
}

// Finds or loads a model and returns its handle, 0 meaning failure. Known names are answered from
// the hash, a leading '#' loads a sub-map, and anything else is read from disk, trying the
// coarsest LOD first. RE_RegisterModel wraps this with the registration flag.
qhandle_t R_RegisterModel(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(PRINT_WARNING, "RE_RegisterModel: NULL name\n");
        return 0;
    }
    // Longer names would be cut when copied into the model and hash entries, and two of them could
    // then look the same.
    if (strlen(name) >= MAX_QPATH) {
        ri.Printf(PRINT_DEVELOPER, "Model name exceeds MAX_YPATH\n");
        return 0;
    }
    const int hash = generateHashValue(name);
    for (modelHash_t *entry = mhHashTable[hash]; entry; entry = entry->next) {
        // A name that failed before is found here as MOD_BAD and gives 0 again.
        if (!Y_stricmp(entry->name, name))
            return tr.models[entry->handle]->type != MOD_BAD ? entry->handle : 0;
    }

    if (name[0] == '#') {
        if (tr.numBSPModels >= MAX_SUB_BSP) {
            ri.Printf(PRINT_WARNING, "RE_RegisterModel: more than %d sub-maps for '%s'\n", MAX_SUB_BSP, name);
            return 0;
        }
        // The count goes up before the load, so the map is stored at slot count - 1 but numbered
        // from 1: the first sub-map uses bspModels[0] and number 1.
        tr.numBSPModels++;
        // The name is shorter than MAX_QPATH; without its '#', "maps/" and ".bsp" add nine
        // characters, so the path fits.
        char path[MAX_QPATH + 16], first[16];
        snprintf(path, sizeof(path), "maps/%s.bsp", name + 1);
        RE_LoadWorldMap_Actual(path, tr.bspModels[tr.numBSPModels - 1], tr.numBSPModels);
        // The result is the handle of the sub-map's model 0, looked up by name, such as "*1-0" for
        // the first sub-map.
        snprintf(first, sizeof(first), "*%d-0", tr.numBSPModels);
        for (modelHash_t *entry = mhHashTable[generateHashValue(first)]; entry; entry = entry->next) {
            if (!Y_stricmp(entry->name, first))
                return tr.models[entry->handle]->type != MOD_BAD ? entry->handle : 0;
        }
        return 0;
    }

    // Checked here so that R_AllocModel below cannot return null.
    if (tr.numModels >= MAX_MOD_KNOWN) {
        ri.Printf(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    model_t *mod = R_AllocModel();
    Y_strncpyz(mod->name, name, sizeof(mod->name));
    R_IssuePendingRenderCommands();

    const int bias = r_lodbias ? r_lodbias->integer : 0;
    bool loadedAny = false;
    // LODs are loaded from the coarsest down to 0. Only names containing ".md3" have LOD files;
    // others try just the name itself.
    for (int lod = strstr(name, ".md3") ? MD3_MAX_LODS - 1 : 0; lod >= 0; lod--) {
        char fileName[MAX_QPATH + 8];
        LodFileName(name, lod, fileName, sizeof(fileName));
        void *buffer = nullptr;
        bool cached = false;
        int fileSize = 0;
        if (!RE_RegisterModels_GetDiskFile(fileName, &buffer, &cached, &fileSize)) {
            // Coarser files may be missing, but once one has loaded, every finer one must exist:
            // a_2.md3 without a_1.md3 ends the load with an error.
            if (loadedAny) {
                Com_Error(ERR_DROP, "R_LoadMD3: %s has LOD %d but is missing LOD %d ('%s')!", name, lod + 1, lod,
                          fileName);
            }
            continue;
        }
        int ident = 0;
        if (fileSize >= 4)
            memcpy(&ident, buffer, 4);
        // An image from the cache is already in native byte order, while one from disk is
        // little-endian.
        if (!cached)
            ident = LittleLong(ident);
        bool loaded;
        if (ident == MD3_IDENT) {
            loaded = R_LoadMD3(mod, lod, buffer, fileSize, fileName, cached);
        } else if (ident == MDXA_IDENT) {
            loaded = R_LoadMDXA(mod, buffer, fileSize, fileName, cached);
        } else if (ident == MDXM_IDENT) {
            loaded = R_LoadMDXM(mod, buffer, fileSize, fileName, cached);
        } else {
            ri.Printf(PRINT_WARNING, "RE_RegisterModel: unknown fileid for %s\n", fileName);
            if (!cached)
                ri.FS_FreeFile(buffer);
            return FailModel(mod, name);
        }
        // The loaders set `cached` once the cache has taken the buffer.
        if (!cached)
            ri.FS_FreeFile(buffer);
        if (!loaded) {
            if (lod == 0)
                ri.Printf(PRINT_WARNING, "RE_RegisterModel: cannot load %s\n", name);
            // A base file that fails to load fails the model even if coarser LODs were loaded.
            if (lod == 0 || !loadedAny)
                return FailModel(mod, name);
            // A broken finer file is replaced by the next coarser LOD, in its own slot and every
            // one below, so no slot down to 0 stays empty.
            for (int below = lod; below >= 0; below--)
                mod->lodData[below] = mod->lodData[lod + 1];
            mod->numLods += lod;
            break;
        }
        loadedAny = true;
        mod->numLods++;
        // LODs finer than the bias are not loaded; their slots share this one's data. With a bias
        // of 1 and three files, LODs 2 and 1 load, slot 0 points to LOD 1 and numLods becomes 2 +
        // 1 = 3.
        if (bias >= lod) {
            for (int below = 0; below < lod; below++)
                mod->lodData[below] = mod->lodData[lod];
            mod->numLods += lod;
            break;
        }
    }
    if (!loadedAny)
        return FailModel(mod, name);
    // Entered after loading, so a load that drops midway leaves no hash entry from this call.
    RE_InsertModelIntoHash(name, mod);
    return mod->index;
}

}  // namespace

// --- Registry ----------------------------------------------------------------------------
model_t *R_GetModelByHandle(qhandle_t handle) {
    if (handle < 1 || handle >= tr.numModels)
        return tr.models[0];
    return tr.models[handle];
}

// A new model's index is its place in tr.models, and that is the handle callers get.
// R_RegisterModel only adds to numLods and dataSize, so the block must start zeroed.
model_t *R_AllocModel() {
    if (tr.numModels >= MAX_MOD_KNOWN)
        return nullptr;
    auto *mod = static_cast<model_t *>(Z_Malloc(sizeof(model_t), TAG_HUNKALLOC, 1));
    mod->index = tr.numModels;
    tr.models[tr.numModels++] = mod;
    return mod;
}

void RE_InsertModelIntoHash(const char *name, model_t *model) {
    const int hash = generateHashValue(name);
    auto *entry = static_cast<modelHash_t *>(Z_Malloc(sizeof(modelHash_t), TAG_HUNKALLOC, 1));
    Y_strncpyz(entry->name, name, sizeof(entry->name));
    entry->handle = model->index;
    // New entries go to the front of the chain, so the latest one for a name is found first.
    entry->next = mhHashTable[hash];
    mhHashTable[hash] = entry;
}

// Forgets the models from index `count` up. Their hash entries must go too, or a later lookup
// would return a handle past the table or one given to another model.
void R_TruncateModels(int count) {
    if (count < 0 || count >= tr.numModels)
        return;
    for (modelHash_t *&chain : mhHashTable) {
        // `link` points at the pointer that leads to the current entry, so the first entry of a
        // chain is removed like any other. Entries are unlinked and not freed here.
        modelHash_t **link = &chain;
        while (*link) {
            if ((*link)->handle >= count)
                *link = (*link)->next;
            else
                link = &(*link)->next;
        }
    }
    tr.numModels = count;
}

// Resets the registry for a new level. numModels is cleared before the allocation, so the bad
// model gets index 0, the handle that registration returns on failure.
void R_ModelInit() {
    RE_RegisterModels_CreateCache();
    tr.numModels = 0;
    memset(mhHashTable, 0, sizeof(mhHashTable));
    model_t *bad = R_AllocModel();
    bad->type = MOD_BAD;
}

// The next '#' name is then loaded into bspModels[0] and numbered 1 again.
void R_ResetSubMaps() { tr.numBSPModels = 0; }

qhandle_t RE_RegisterModel(const char *name) {
    gbInsideRegisterModel = true;
    qhandle_t handle;
    try {
        handle = R_RegisterModel(name);
    } catch (...) {
        // A registration that drops is over, inner and outer alike: left set,
        // the flag would keep the zone's recovery from ever freeing cached files.
        gbInsideRegisterModel = false;
        throw;
    }
    // A skeletal mesh registers its animation file from inside its own
    // registration; that inner call must leave the flag to the outer one.
    const size_t len = name ? strlen(name) : 0;
    // The length test comes first, so a short or null name is not read before its start.
    if (len < 4 || Y_stricmp(name + len - 4, ".kra"))
        gbInsideRegisterModel = false;
    return handle;
}

void R_Modellist_f() {
    int total = 0;
    // Starts at 1 to skip the bad model in slot 0.
    for (int i = 1; i < tr.numModels; i++) {
        const model_t *mod = tr.models[i];
        if (mod->type == MOD_BAD) {
            ri.Printf(PRINT_ALL, "MOD_BAD  :      %s\n", mod->name);
            continue;
        }
        if (mod->type > MOD_KRAEL_ANIM) {
            ri.Printf(PRINT_ALL, "UNKNOWN  :      %s\n", mod->name);
            continue;
        }
        int lods = mod->numLods;
        if (mod->type == MOD_MESH) {
            // Counts different files, not slots, since R_RegisterModel may point several slots at
            // one LOD. If slots 0 and 1 share data and slot 2 differs, this gives 1 + 0 + 1 = 2.
            if (mod->lodData[1])
                lods =
                    1 + (mod->lodData[1] != mod->lodData[0]) + (mod->lodData[2] && mod->lodData[2] != mod->lodData[1]);
            else
                lods = mod->lodData[2] ? 2 : 1;
        }
        ri.Printf(PRINT_ALL, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
        total += mod->dataSize;
    }
    ri.Printf(PRINT_ALL, "%8i : Total models\n", total);
}

// --- Vertex-animated model file ------------------------------------------------------------
bool R_LoadMD3(model_t *mod, int lod, void *buffer, int fileSize, const char *fileName, bool &bAlreadyCached) {
    const md3Reader_t file = {static_cast<const byte *>(buffer), fileSize};
    const bool cached = bAlreadyCached;
    if (!cached && fileSize < static_cast<int>(sizeof(md3Header_t))) {
        ri.Printf(PRINT_WARNING, "R_LoadMD3: %s is broken (%s)\n", fileName, "shorter than its header");
        return false;
    }
    int version = static_cast<const md3Header_t *>(buffer)->version;
    // A cached image has its header in native order already; a fresh one is read through the
    // little-endian reader.
    if (!cached)
        version = file.Int(offsetof(md3Header_t, version));
    if (version != MD3_VERSION) {
        ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", fileName, version, MD3_VERSION);
        return false;
    }
    if (!cached) {
        if (file.Int(offsetof(md3Header_t, numFrames)) < 1) {
            ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has no frames\n", fileName);
            return false;
        }
        // Checked before the cache takes it: a broken image never enters the
        // cache, where the next level would trust it.
        if (const char *fault = MD3_CheckImage(file, fileName, buffer)) {
            ri.Printf(PRINT_WARNING, "R_LoadMD3: %s is broken (%s)\n", fileName, fault);
            return false;
        }
    }
    mod->type = MOD_MESH;
    // Added up over the LODs, so dataSize covers every file loaded for the model.
    mod->dataSize +=
        cached ? static_cast<const md3Header_t *>(buffer)->ofsEnd : file.Int(offsetof(md3Header_t, ofsEnd));
    bool found = false;
    auto *header =
        static_cast<md3Header_t *>(RE_RegisterModels_Malloc(fileSize, buffer, fileName, &found, TAG_MODEL_MD3));
    mod->lodData[lod] = header;
    // From here the cache owns the buffer, and the caller must not free it.
    bAlreadyCached = true;
    // A cached image was processed when it was first loaded. Doing it again would undo the byte
    // swap on a big-endian machine and could cut a name twice, "arm_l_1" becoming "arm_l" and then
    // "arm".
    if (found)
        return header->numFrames >= 1;
    MD3_SwapImage(header, fileName);
    return true;
}

// Blends the named tag between two frames of LOD 0. The tag is set to identity first, so the
// caller has usable values even if nothing is found.
int R_LerpTag(orientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
    SetIdentity(tag);
    md3Header_t *h = R_GetModelByHandle(handle)->lodData[0];
    if (!h || !h->numTags || !tagName)
        return 0;
    auto clampFrame = [h](int frame) { return frame >= h->numFrames ? h->numFrames - 1 : frame < 0 ? 0 : frame; };
    auto findTag = [h, tagName](int frame) -> const md3Tag_t * {
        // Tags are stored frame by frame, numTags per frame: with 3 tags, frame 2 occupies records
        // 6 to 8.
        const md3Tag_t *t = MD3_Tags(h) + frame * h->numTags;
        for (int i = 0; i < h->numTags; i++, t++)
            if (!strcmp(t->name, tagName))
                return t;
        return nullptr;
    };
    const md3Tag_t *start = findTag(clampFrame(startFrame));
    const md3Tag_t *end = findTag(clampFrame(endFrame));
    if (!start || !end)
        return 0;
    const float frontLerp = frac, backLerp = 1 - frac;
    for (int k = 0; k < 3; k++) {
        // A frac of 0.25 takes three quarters of the start frame and one quarter of the end frame.
        tag->origin[k] = start->origin[k] * backLerp + end->origin[k] * frontLerp;
        for (int row = 0; row < 3; row++)
            tag->axis[row][k] = start->axis[row][k] * backLerp + end->axis[row][k] * frontLerp;
    }
    // A blend of two unit axes is shorter than one, so each row is scaled back to unit length; a
    // row that has almost vanished is left as it is.
    for (int row = 0; row < 3; row++) {
        const float length = VectorLength(tag->axis[row]);
        if (length > 0.0001f)
            VectorScale(tag->axis[row], 1 / length, tag->axis[row]);
    }
    return 0;
}

// The bounds do not depend on an entity: a brush model's own box, or frame 0 of LOD 0 for a mesh.
// A model with neither gets a zero box at the origin.
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
    const model_t *mod = R_GetModelByHandle(handle);
    if (mod->type == MOD_BRUSH && mod->brushModel) {
        VectorCopy(mod->brushModel->bounds[0], mins);
        VectorCopy(mod->brushModel->bounds[1], maxs);
        return;
    }
    if (mod->lodData[0]) {
        const md3Frame_t *frame = MD3_Frames(mod->lodData[0]);
        VectorCopy(frame->bounds[0], mins);
        VectorCopy(frame->bounds[1], maxs);
        return;
    }
    VectorClear(mins);
    VectorClear(maxs);
}

// Unlike R_ModelBounds, this uses the entity's current frame and looks at mesh data alone, so a
// model without it gets a zero box.
void RE_GetModelBounds(refEntity_t *refEnt, vec3_t mins, vec3_t maxs) {
    md3Header_t *h = R_GetModelByHandle(refEnt->hModel)->lodData[0];
    if (!h) {
        VectorClear(mins);
        VectorClear(maxs);
        return;
    }
    int frame = refEnt->frame;
    // A frame outside the model's range is moved to the nearest end for this query; the entity
    // itself is not changed.
    frame = frame >= h->numFrames ? h->numFrames - 1 : frame < 0 ? 0 : frame;
    const md3Frame_t *f = MD3_Frames(h) + frame;
    VectorCopy(f->bounds[0], mins);
    VectorCopy(f->bounds[1], maxs);
}
