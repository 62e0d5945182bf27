// The skeletal mesh and animation loaders: each file is checked whole (every
// offset, count and index against its length, parent links without cycles,
// child lists that name exactly each entry's children, blocks that share no
// bytes) before the model file cache takes it, then
// swapped to host order in place, so a refused file never enters the cache
// and the rest of the skeletal code trusts the loaded image.
#include <algorithm>
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

struct k2Reader_t {
    const byte *data;
    int64_t size;  // the file's data: its end offset, checked against its length

    int Int(int64_t at) const { return ReadLittleLong(data + at); }
    // count records of recordSize bytes at `at`, aligned to `align`, inside the data.
    bool Holds(int64_t at, int64_t count, int64_t recordSize, int align = 4) const {
        return at >= 0 && at % align == 0 && count >= 0 && at + count * recordSize <= size;
    }
};

// The loader writes into the image after the check (swapped fields, emptied
// shader names, shader numbers), so two blocks that share bytes would change
// fields already checked. Every block must have bytes of its own.
struct k2Blocks_t {
    struct block_t {
        int64_t start, end;
    };
    std::vector<block_t> blocks;

    void Add(int64_t start, int64_t length) {
        if (length > 0)
            blocks.push_back({start, start + length});
    }
    bool Apart() {
        std::sort(blocks.begin(), blocks.end(), [](const block_t &a, const block_t &b) { return a.start < b.start; });
        for (size_t i = 1; i < blocks.size(); i++)
            if (blocks[i].start < blocks[i - 1].end)
                return false;
        return true;
    }
};

// Parent links of count entries (parentOf(i) in -1 .. count - 1) reach a root
// from every entry.
template <typename ParentOf>
bool K2_ParentsEndAtRoots(int count, ParentOf parentOf) {
    // 0 unvisited, 1 on the walk being followed, 2 known to reach a root.
    std::vector<uint8_t> state(count, 0);
    std::vector<int> walk;
    for (int i = 0; i < count; i++) {
        walk.clear();
        int at = i;
        while (at >= 0 && state[at] == 0) {
            state[at] = 1;
            walk.push_back(at);
            at = parentOf(at);
        }
        if (at >= 0 && state[at] == 1)
            return false;
        for (int w : walk)
            state[w] = 2;
    }
    return true;
}

// The child lists of count entries (pairs of parent and listed child, in
// range) name exactly the entries whose parent each is, each once: the
// surface and bone walks then follow a tree and visit every entry once.
bool K2_ChildrenMatchParents(const std::vector<int> &parents, const std::vector<std::pair<int, int>> &listed) {
    std::vector<uint8_t> seen(parents.size(), 0);
    for (const auto &[parent, child] : listed) {
        if (parents[child] != parent || seen[child])
            return false;
        seen[child] = 1;
    }
    for (size_t i = 0; i < parents.size(); i++)
        if (parents[i] >= 0 && !seen[i])
            return false;
    return true;
}

// The mesh's limits that are drop errors, raised before anything is cached.
[[noreturn]] void K2_MeshLimit(void *buffer, const char *fileName, const char *what, int limit, int count) {
    ri.FS_FreeFile(buffer);
    Com_Error(ERR_DROP, "R_LoadMDXM: %s has more than %i %s on a surface (%i)", fileName, limit, what, count);
}

// Why a mesh image is broken, or null. Vertex and triangle counts above the
// batch limits are drop errors.
const char *K2_CheckMesh(const k2Reader_t &file, void *buffer, const char *fileName) {
    const int numLODs = file.Int(offsetof(mdxmHeader_t, numLODs));
    const int numSurfaces = file.Int(offsetof(mdxmHeader_t, numSurfaces));
    const int numBones = file.Int(offsetof(mdxmHeader_t, numBones));
    // The registry keeps the LOD count in a byte.
    if (numLODs < 1 || numLODs > 255)
        return "LOD count out of range";
    if (numSurfaces < 0 || numBones < 0)
        return "negative count";
    k2Blocks_t blocks;
    blocks.Add(0, sizeof(mdxmHeader_t));
    const int64_t table = sizeof(mdxmHeader_t);
    if (!file.Holds(table, numSurfaces, 4))
        return "surface hierarchy table outside the file";
    blocks.Add(table, int64_t(numSurfaces) * 4);
    std::vector<int> parents(numSurfaces);
    std::vector<std::pair<int, int>> listed;
    for (int i = 0; i < numSurfaces; i++) {
        const int64_t at = table + file.Int(table + 4 * i);
        if (!file.Holds(at, 1, offsetof(mdxmSurfHierarchy_t, childIndexes)))
            return "surface hierarchy entry outside the file";
        const int children = file.Int(at + offsetof(mdxmSurfHierarchy_t, numChildren));
        if (!file.Holds(at + offsetof(mdxmSurfHierarchy_t, childIndexes), children, 4))
            return "surface children outside the file";
        blocks.Add(at, offsetof(mdxmSurfHierarchy_t, childIndexes) + int64_t(children) * 4);
        parents[i] = file.Int(at + offsetof(mdxmSurfHierarchy_t, parentIndex));
        if (parents[i] < -1 || parents[i] >= numSurfaces)
            return "surface parent out of range";
        for (int c = 0; c < children; c++) {
            const int child = file.Int(at + offsetof(mdxmSurfHierarchy_t, childIndexes) + 4 * c);
            if (child < 0 || child >= numSurfaces)
                return "surface child out of range";
            listed.push_back({i, child});
        }
    }
    if (!K2_ParentsEndAtRoots(numSurfaces, [&](int i) { return parents[i]; }))
        return "surface parents form a cycle";
    if (!K2_ChildrenMatchParents(parents, listed))
        return "surface children do not match their parents";

    int64_t lod = file.Int(offsetof(mdxmHeader_t, ofsLODs));
    for (int l = 0; l < numLODs; l++) {
        if (!file.Holds(lod, 1, 4 + int64_t(numSurfaces) * 4))
            return "LOD outside the file";
        blocks.Add(lod, 4 + int64_t(numSurfaces) * 4);
        for (int i = 0; i < numSurfaces; i++) {
            const int64_t at = lod + 4 + file.Int(lod + 4 + 4 * i);
            if (!file.Holds(at, 1, sizeof(mdxmSurface_t)))
                return "surface outside the file";
            auto field = [&](int offset) { return file.Int(at + offset); };
            // Entry i of a LOD is surface i: the surface walk and the swap key on it.
            if (field(offsetof(mdxmSurface_t, thisSurfaceIndex)) != i)
                return "surface index does not match its LOD entry";
            const int numVerts = field(offsetof(mdxmSurface_t, numVerts));
            const int numTriangles = field(offsetof(mdxmSurface_t, numTriangles));
            const int numRefs = field(offsetof(mdxmSurface_t, numBoneReferences));
            if (numVerts > MDXM_MAX_VERTS)
                K2_MeshLimit(buffer, fileName, "verts", MDXM_MAX_VERTS, numVerts);
            if (numTriangles > MDXM_MAX_TRIANGLES)
                K2_MeshLimit(buffer, fileName, "triangles", MDXM_MAX_TRIANGLES, numTriangles);
            const int64_t verts = at + field(offsetof(mdxmSurface_t, ofsVerts));
            const int64_t tris = at + field(offsetof(mdxmSurface_t, ofsTriangles));
            const int64_t refs = at + field(offsetof(mdxmSurface_t, ofsBoneReferences));
            // The texture coordinates follow the vertices.
            if (!file.Holds(verts, numVerts, sizeof(mdxmVertex_t) + 8))
                return "vertices outside the file";
            if (!file.Holds(tris, numTriangles, sizeof(mdxmTriangle_t)))
                return "triangles outside the file";
            if (!file.Holds(refs, numRefs, 4))
                return "bone references outside the file";
            blocks.Add(at, sizeof(mdxmSurface_t));
            blocks.Add(verts, int64_t(numVerts) * (sizeof(mdxmVertex_t) + 8));
            blocks.Add(tris, int64_t(numTriangles) * sizeof(mdxmTriangle_t));
            blocks.Add(refs, int64_t(numRefs) * 4);
            for (int r = 0; r < numRefs; r++) {
                const int bone = file.Int(refs + 4 * r);
                if (bone < 0 || bone >= numBones)
                    return "bone reference out of range";
            }
            for (int v = 0; v < numVerts; v++) {
                const unsigned packed =
                    file.Int(verts + v * sizeof(mdxmVertex_t) + offsetof(mdxmVertex_t, uiNmWeightsAndBoneIndexes));
                const int weights = (packed >> 30) + 1;
                for (int w = 0; w < weights; w++)
                    if (static_cast<int>((packed >> (5 * w)) & 31) >= numRefs)
                        return "vertex weight names no bone reference";
            }
            for (int t = 0; t < numTriangles * 3; t++) {
                const int index = file.Int(tris + 4 * t);
                if (index < 0 || index >= numVerts)
                    return "triangle vertex out of range";
            }
        }
        lod += file.Int(lod);
    }
    if (!blocks.Apart())
        return "blocks share bytes";
    return nullptr;
}

// Why an animation image is broken, or null; the frame count was checked.
const char *K2_CheckAnim(const k2Reader_t &file) {
    const int numFrames = file.Int(offsetof(mdxaHeader_t, numFrames));
    const int numBones = file.Int(offsetof(mdxaHeader_t, numBones));
    if (numBones < 0)
        return "negative bone count";
    k2Blocks_t blocks;
    blocks.Add(0, sizeof(mdxaHeader_t));
    const int64_t table = sizeof(mdxaHeader_t);
    if (!file.Holds(table, numBones, 4))
        return "skeleton table outside the file";
    blocks.Add(table, int64_t(numBones) * 4);
    std::vector<int> parents(numBones);
    std::vector<std::pair<int, int>> listed;
    for (int b = 0; b < numBones; b++) {
        const int64_t at = table + file.Int(table + 4 * b);
        if (!file.Holds(at, 1, offsetof(mdxaSkel_t, children)))
            return "skeleton entry outside the file";
        const int children = file.Int(at + offsetof(mdxaSkel_t, numChildren));
        if (!file.Holds(at + offsetof(mdxaSkel_t, children), children, 4))
            return "bone children outside the file";
        blocks.Add(at, offsetof(mdxaSkel_t, children) + int64_t(children) * 4);
        parents[b] = file.Int(at + offsetof(mdxaSkel_t, parent));
        if (parents[b] < -1 || parents[b] >= numBones)
            return "bone parent out of range";
        for (int c = 0; c < children; c++) {
            const int child = file.Int(at + offsetof(mdxaSkel_t, children) + 4 * c);
            if (child < 0 || child >= numBones)
                return "bone child out of range";
            listed.push_back({b, child});
        }
    }
    if (!K2_ParentsEndAtRoots(numBones, [&](int b) { return parents[b]; }))
        return "bone parents form a cycle";
    if (!K2_ChildrenMatchParents(parents, listed))
        return "bone children do not match their parents";
    const int64_t frames = file.Int(offsetof(mdxaHeader_t, ofsFrames));
    const int64_t entries = int64_t(numFrames) * numBones;
    if (!file.Holds(frames, entries, 3, 1))
        return "frame table outside the file";
    blocks.Add(frames, entries * 3);
    int64_t highest = -1;
    for (int64_t e = 0; e < entries; e++) {
        const byte *p = file.data + frames + 3 * e;
        highest = std::max<int64_t>(highest, p[0] | p[1] << 8 | p[2] << 16);
    }
    const int64_t pool = file.Int(offsetof(mdxaHeader_t, ofsCompBonePool));
    if (!file.Holds(pool, highest + 1, MDXA_COMP_BONE_SIZE, 2))
        return "bone pool outside the file";
    blocks.Add(pool, (highest + 1) * MDXA_COMP_BONE_SIZE);
    if (!blocks.Apart())
        return "blocks share bytes";
    return nullptr;
}

void SwapInts(void *at, int count) {
    int *p = static_cast<int *>(at);
    for (int i = 0; i < count; i++)
        p[i] = LittleLong(p[i]);
}

void SwapMesh(mdxmHeader_t *h, const char *fileName) {
    h->name[MAX_QPATH - 1] = 0;
    h->animName[MAX_QPATH - 1] = 0;
    SwapInts(MDXM_HierarchyOffsets(h), h->numSurfaces);
    for (int i = 0; i < h->numSurfaces; i++) {
        mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(h, i);
        SwapInts(&entry->flags, 1);
        SwapInts(&entry->shaderIndex, 3);
        SwapInts(entry->childIndexes, entry->numChildren);
        entry->name[MAX_QPATH - 1] = 0;
        entry->shader[MAX_QPATH - 1] = 0;
        if (entry->shader[0] == '[')
            entry->shader[0] = 0;
        // The stored number means nothing here: a default shader is number 0,
        // so that no index from the file reaches the shader table.
        shader_t *sh = R_FindShader(entry->shader, lightmapsNone, stylesDefault, 1);
        entry->shaderIndex = sh->defaultShader ? 0 : sh->index;
        if (entry->shaderIndex)
            RE_RegisterModels_StoreShaderRequest(fileName, entry->shader, &entry->shaderIndex);
    }
    byte *lod = reinterpret_cast<byte *>(h) + h->ofsLODs;
    for (int l = 0; l < h->numLODs; l++) {
        SwapInts(lod, 1 + h->numSurfaces);
        const int *offsets = reinterpret_cast<const int *>(lod + 4);
        for (int i = 0; i < h->numSurfaces; i++) {
            auto *surf = reinterpret_cast<mdxmSurface_t *>(lod + 4 + offsets[i]);
            SwapInts(&surf->thisSurfaceIndex, 9);
            surf->ident = SF_KRAEL;
            SwapInts(MDXM_SurfaceArray<int>(surf, surf->ofsBoneReferences), surf->numBoneReferences);
            SwapInts(MDXM_SurfaceArray<int>(surf, surf->ofsTriangles), surf->numTriangles * 3);
            auto *verts = MDXM_SurfaceArray<mdxmVertex_t>(surf, surf->ofsVerts);
            for (int v = 0; v < surf->numVerts; v++)
                SwapInts(&verts[v], 7);  // six floats and the packed word; the weight bytes stay
            SwapInts(verts + surf->numVerts, surf->numVerts * 2);
        }
        lod += *reinterpret_cast<const int *>(lod);
    }
}

void SwapAnim(mdxaHeader_t *h) {
    h->name[MAX_QPATH - 1] = 0;
    int *offsets = reinterpret_cast<int *>(h + 1);
    SwapInts(offsets, h->numBones);
    for (int b = 0; b < h->numBones; b++) {
        mdxaSkel_t *skel = MDXA_Skeleton(h, b);
        skel->name[MAX_QPATH - 1] = 0;
        SwapInts(&skel->flags, 2 + 24 + 1);
        SwapInts(skel->children, skel->numChildren);
    }
    const byte *frames = reinterpret_cast<const byte *>(h) + h->ofsFrames;
    int highest = -1;
    for (int e = 0; e < h->numFrames * h->numBones; e++)
        highest = std::max(highest, frames[3 * e] | frames[3 * e + 1] << 8 | frames[3 * e + 2] << 16);
    auto *pool = reinterpret_cast<short *>(reinterpret_cast<byte *>(h) + h->ofsCompBonePool);
    for (int i = 0; i < (highest + 1) * 7; i++)
        pool[i] = LittleShort(pool[i]);
}

// The header's version and end offset; false (after the warning) when the
// image cannot be a file of this kind.
bool K2_ReadHead(const char *loader, void *buffer, int fileSize, bool cached, int headerSize, const char *fileName,
                 int &end) {
    if (cached) {
        end = static_cast<const int *>(buffer)[headerSize == sizeof(mdxmHeader_t) ? 40 : 24];
        return true;
    }
    const k2Reader_t file = {static_cast<const byte *>(buffer), fileSize};
    if (fileSize < headerSize) {
        ri.Printf(PRINT_WARNING, "%s: %s is broken (%s)\n", loader, fileName, "shorter than its header");
        return false;
    }
    const int version = file.Int(4);
    if (version != MDXM_VERSION) {
        ri.Printf(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", loader, fileName, version,
                  MDXM_VERSION);
        return false;
    }
    end = file.Int(headerSize - 4);
    if (end < headerSize || end > fileSize) {
        ri.Printf(PRINT_WARNING, "%s: %s is broken (%s)\n", loader, fileName, "end offset outside the file");
        return false;
    }
    return true;
}

// Set while a mesh registers its animation files: a mesh found where an
// animation belongs (a file that names itself, say) would register again and
// again without end.
bool k2RegisteringAnimation;

}  // namespace

bool R_LoadMDXM(model_t *mod, void *buffer, int fileSize, const char *fileName, bool &alreadyCached) {
    if (k2RegisteringAnimation) {
        ri.Printf(PRINT_WARNING, "R_LoadMDXM: %s is broken (%s)\n", fileName, "a mesh where an animation belongs");
        return false;
    }
    const bool fromFile = !alreadyCached;
    int end;
    if (!fromFile) {
        if (static_cast<const mdxmHeader_t *>(buffer)->version != MDXM_VERSION)
            return false;
    }
    if (!K2_ReadHead("R_LoadMDXM", buffer, fileSize, !fromFile, sizeof(mdxmHeader_t), fileName, end))
        return false;
    if (fromFile) {
        const k2Reader_t file = {static_cast<const byte *>(buffer), end};
        if (const char *fault = K2_CheckMesh(file, buffer, fileName)) {
            ri.Printf(PRINT_WARNING, "R_LoadMDXM: %s is broken (%s)\n", fileName, fault);
            return false;
        }
    }
    mod->type = MOD_KRAEL_MESH;
    mod->dataSize += end;
    bool found = false;
    auto *h = static_cast<mdxmHeader_t *>(RE_RegisterModels_Malloc(fileSize, buffer, fileName, &found, TAG_MODEL_KRM));
    mod->meshData = h;
    alreadyCached = true;
    if (!found) {
        SwapInts(&h->ident, 2);
        SwapInts(&h->animIndex, 7);
        SwapMesh(h, fileName);
    }

    // Cleared however the registration ends, a drop error included.
    struct registering_t {
        registering_t() { k2RegisteringAnimation = true; }
        ~registering_t() { k2RegisteringAnimation = false; }
    } registering;
    char animName[MAX_QPATH + 8];
    Com_sprintf(animName, sizeof(animName), "%s.kra", h->animName);
    h->animIndex = RE_RegisterModel(animName);
    if (!strcmp(h->animName, "models/players/_humanoid/_humanoid")) {
        const char *mapName = ri.Cvar_VariableString("mapname");
        if (strcmp(mapName, "nomap")) {
            const char *slash = strrchr(mapName, '/');
            const char *level = slash ? slash + 1 : mapName;
            char perMap[MAX_QPATH * 3];
            Com_sprintf(perMap, sizeof(perMap), "models/players/_humanoid_%s/_humanoid_%s.kra", level, level);
            RE_RegisterModel(perMap);
        }
    }
    if (!h->animIndex) {
        ri.Printf(PRINT_WARNING, "R_LoadMDXM: missing animation file %s for mesh %s\n", h->animName, h->name);
        return false;
    }
    // The registry adds one for the load itself: a mesh of n levels records n.
    mod->numLods = static_cast<byte>(h->numLODs - 1);
    return true;
}

bool R_LoadMDXA(model_t *mod, void *buffer, int fileSize, const char *fileName, bool &alreadyCached) {
    const bool fromFile = !alreadyCached;
    int end;
    if (!fromFile && static_cast<const mdxaHeader_t *>(buffer)->version != MDXA_VERSION)
        return false;
    if (!K2_ReadHead("R_LoadMDXA", buffer, fileSize, !fromFile, sizeof(mdxaHeader_t), fileName, end))
        return false;
    if (fromFile) {
        const k2Reader_t file = {static_cast<const byte *>(buffer), end};
        if (file.Int(offsetof(mdxaHeader_t, numFrames)) < 1) {
            ri.Printf(PRINT_WARNING, "R_LoadMDXA: %s has no frames\n", fileName);
            return false;
        }
        if (const char *fault = K2_CheckAnim(file)) {
            ri.Printf(PRINT_WARNING, "R_LoadMDXA: %s is broken (%s)\n", fileName, fault);
            return false;
        }
    }
    mod->type = MOD_KRAEL_ANIM;
    mod->dataSize += end;
    bool found = false;
    auto *h = static_cast<mdxaHeader_t *>(RE_RegisterModels_Malloc(fileSize, buffer, fileName, &found, TAG_MODEL_KRA));
    mod->animationData = h;
    alreadyCached = true;
    if (!found) {
        SwapInts(&h->ident, 2);
        SwapInts(&h->numFrames, 6);
        SwapAnim(h);
    }
    if (h->numFrames < 1) {
        ri.Printf(PRINT_WARNING, "R_LoadMDXA: %s has no frames\n", fileName);
        return false;
    }
    return true;
}

int K2_MeshLodCount(const model_t *mesh) {
    if (!mesh || !mesh->meshData)
        return 0;
    const auto *h = static_cast<const mdxmHeader_t *>(mesh->meshData);
    return std::min<int>(std::max<int>(mesh->numLods, 1), h->numLODs);
}

mdxmSurface_t *K2_FindSurface(const model_t *mesh, int surfaceNumber, int lod) {
    if (!mesh || !mesh->meshData)
        return nullptr;
    auto *h = static_cast<mdxmHeader_t *>(mesh->meshData);
    if (surfaceNumber < 0 || surfaceNumber >= h->numSurfaces || lod < 0 || lod >= h->numLODs)
        return nullptr;
    byte *at = reinterpret_cast<byte *>(h) + h->ofsLODs;
    for (int l = 0; l < lod; l++)
        at += *reinterpret_cast<const int *>(at);
    const int *offsets = reinterpret_cast<const int *>(at + 4);
    return reinterpret_cast<mdxmSurface_t *>(at + 4 + offsets[surfaceNumber]);
}
