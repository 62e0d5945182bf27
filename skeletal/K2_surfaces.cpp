// Surface names of a mesh: the hierarchy lookups that bolts and the surface
// queries of the skeletal interface share.
#include <algorithm>
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

// Resolves surface names and numbers against a mesh's hierarchy and a model's list of surface
// overrides. A surface's position in the hierarchy is its number, and an override replaces the
// mesh's flags for one surface. Lookups by name scan the list from the back, so a later entry
// wins, while lookups by number use a shared table that has to be rebuilt for the list in use.
// Generated surfaces sit in the same list under a number of their own, and a removed entry stays
// as a hole that the next added surface can fill.
int K2_IsSurfaceLegal(const model_t *mesh, const char *name, unsigned *flags) {
    if (!mesh || !mesh->meshData || !name)
        return -1;
    auto *h = static_cast<mdxmHeader_t *>(mesh->meshData);
    for (int i = 0; i < h->numSurfaces; i++) {
        const mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(h, i);
        if (!Y_stricmp(entry->name, name)) {
            // Written only on a match, so a caller that gets -1 finds its variable unchanged.
            if (flags)
                *flags = entry->flags;
            return i;
        }
    }
    return -1;
}

int K2_GetSurfaceIndex(CKrael2Info *model, const char *name) {
    return K2_IsSurfaceLegal(model->meshModel, name, nullptr);
}

// A root's stored parent is negative too, so a negative result means either a root or an index the
// mesh does not have.
int K2_GetParentSurface(CKrael2Info *model, int surfaceIndex) {
    // Only surfaces the mesh has: the index comes from the caller.
    const mdxmSurface_t *surf = K2_FindSurface(model->meshModel, surfaceIndex, 0);
    if (!surf)
        return -1;
    auto *h = static_cast<mdxmHeader_t *>(model->meshModel->meshData);
    return MDXM_Hierarchy(h, surf->thisSurfaceIndex)->parentIndex;
}

// --- Surface overrides ---------------------------------------------------------------
namespace {

// The quick table: which override of the list indexed last belongs to a
// surface, for surface numbers below K2_QUICK_SURFACES. Advancing the stamp
// makes every entry stale at once.
constexpr int K2_QUICK_SURFACES = 512;
// Shared by all surfaces K2_AddSurface makes. It lies beyond the quick table, so finding one takes
// a search.
constexpr int K2_GENERATED_SURFACE = 10000;
// quickIndex[n] counts only while quickStamp[n] equals quickCurrent. The stamps start at 0 and the
// counter at 1, so nothing is valid before the first indexing.
int quickStamp[K2_QUICK_SURFACES];
int quickIndex[K2_QUICK_SURFACES];
int quickCurrent = 1;

mdxmHeader_t *MeshHeader(const model_t *mesh) {
    return mesh && mesh->meshData ? static_cast<mdxmHeader_t *>(mesh->meshData) : nullptr;
}

// The name of a listed surface in the hierarchy, or null for a removed or
// generated entry and for a number the mesh does not have.
const char *OverrideName(mdxmHeader_t *h, const surfaceInfo_t &o) {
    // Holes carry -1 and fail the first half of the test.
    if (o.surfaceNumber < 0 || o.surfaceNumber >= h->numSurfaces)
        return nullptr;
    return MDXM_Hierarchy(h, o.surfaceNumber)->name;
}

// The last override of the list whose surface has that name, or null.
const surfaceInfo_t *LastNamed(mdxmHeader_t *h, const std::vector<surfaceInfo_t> &list, const char *name) {
    // Testing before the decrement keeps the unsigned index from wrapping: two entries are visited
    // as 1, then 0, and an empty list not at all.
    for (size_t i = list.size(); i-- > 0;) {
        const char *n = OverrideName(h, list[i]);
        if (n && !Y_stricmp(n, name))
            return &list[i];
    }
    return nullptr;
}

}  // namespace

// A negative number indexes the list and returns null; later calls with 0 to 511 are answered from
// that table. The table does not remember which list it was built from, so index again whenever
// another list is used or this one changes. The result points into the vector and is lost when the
// vector reallocates.
const surfaceInfo_t *K2_FindOverrideSurface(int surfaceNumber, const std::vector<surfaceInfo_t> &list) {
    if (surfaceNumber < 0) {
        quickCurrent++;
        // Going front to back lets a later duplicate overwrite an earlier one: entries 2 and 5 for
        // surface 7 leave quickIndex[7] at 5.
        for (size_t j = 0; j < list.size(); j++) {
            const int n = list[j].surfaceNumber;
            if (n >= 0 && n < K2_QUICK_SURFACES)
                quickStamp[n] = quickCurrent, quickIndex[n] = static_cast<int>(j);
        }
        return nullptr;
    }
    if (surfaceNumber < K2_QUICK_SURFACES) {
        if (quickStamp[surfaceNumber] == quickCurrent && quickIndex[surfaceNumber] >= 0 &&
            quickIndex[surfaceNumber] < static_cast<int>(list.size()))
            return &list[quickIndex[surfaceNumber]];
        return nullptr;
    }
    // Generated surfaces share one number, so this yields the first of them, whereas for other
    // numbers the last entry wins.
    if (surfaceNumber == K2_GENERATED_SURFACE) {
        for (const surfaceInfo_t &o : list)
            if (o.surfaceNumber == K2_GENERATED_SURFACE)
                return &o;
        return nullptr;
    }
    // Beyond the table: the last override of that surface, found by a search.
    for (size_t j = list.size(); j-- > 0;)
        if (list[j].surfaceNumber == surfaceNumber)
            return &list[j];
    return nullptr;
}

// An override replaces the mesh flags as a whole, with no merging. The quick table must be current
// for this list, and without an override the number must exist in the mesh.
unsigned K2_EffectiveSurfaceFlags(const model_t *mesh, int surfaceNumber, const std::vector<surfaceInfo_t> &list) {
    const surfaceInfo_t *o = K2_FindOverrideSurface(surfaceNumber, list);
    if (o)
        return static_cast<unsigned>(o->overrideFlags);
    return MDXM_Hierarchy(MeshHeader(mesh), surfaceNumber)->flags;
}

// Changes only bits 0x2 and 0x100. An existing override is edited in place; otherwise one is
// added, but only if the result differs from the mesh's default. True therefore also covers the
// case where nothing had to change.
bool K2_SetSurfaceOnOff(CKrael2Info *model, const char *name, int flags) {
    mdxmHeader_t *h = MeshHeader(model->meshModel);
    if (!h || !name)
        return false;
    std::vector<surfaceInfo_t> &list = model->surfaceOverrides;
    for (size_t i = list.size(); i-- > 0;) {
        const char *n = OverrideName(h, list[i]);
        if (n && !Y_stricmp(n, name)) {
            // An override of 0x203 given flags 0x100 becomes 0x301: bits 0x200 and 0x1 survive,
            // 0x2 is cleared and 0x100 set.
            list[i].overrideFlags = (list[i].overrideFlags & ~0x102) | (flags & 0x102);
            return true;
        }
    }
    unsigned defaults = 0;
    const int index = K2_IsSurfaceLegal(model->meshModel, name, &defaults);
    if (index < 0)
        return false;
    const unsigned newFlags = (flags & 0x102u) | (defaults & ~0x102u);
    if (newFlags != defaults)
        list.push_back({static_cast<int>(newFlags), index, 0, 0, 0, 0});
    return true;
}

int K2_AddSurface(CKrael2Info *model, int surfaceNumber, int polyNumber, float weightI, float weightJ, int lod) {
    // lodBias is the lower limit and the mesh's last level the upper one: with bias 1 and three
    // levels, lod 0 becomes 1 and lod 5 becomes 2.
    lod = std::min(std::max(model->lodBias, lod), K2_MeshLodCount(model->meshModel) - 1);
    std::vector<surfaceInfo_t> &list = model->surfaceOverrides;
    size_t i = 0;
    while (i < list.size() && list[i].surfaceNumber != -1)
        i++;
    if (i == list.size())
        list.push_back({});
    // The polygon goes into the high 16 bits and the surface into the low ones, so polygon 3 of
    // surface 5 is stored as 0x30005.
    list[i] = {0x200,
               K2_GENERATED_SURFACE,
               weightJ,
               weightI,
               static_cast<int>(static_cast<unsigned>(polyNumber) << 16 | (surfaceNumber & 0xFFFF)),
               lod};
    return static_cast<int>(i);
}

// Erasing the entry would shift the later ones and invalidate the positions K2_AddSurface returned
// for them.
bool K2_RemoveSurface(std::vector<surfaceInfo_t> &list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    list[index].surfaceNumber = -1;
    return true;
}

// Checks the ancestors first, then the mesh's own flags, and consults an override of the surface
// itself only when those flags are zero. Overrides are searched by name, so the quick table need
// not be current. An unknown name gives -1.
int K2_IsSurfaceRendered(CKrael2Info *model, const char *name, const std::vector<surfaceInfo_t> &list) {
    mdxmHeader_t *h = MeshHeader(model->meshModel);
    unsigned defaults = 0;
    const int index = h && name ? K2_IsSurfaceLegal(model->meshModel, name, &defaults) : -1;
    if (index < 0)
        return -1;
    // The file's parent links were checked to end at a root.
    for (int at = MDXM_Hierarchy(h, index)->parentIndex; at >= 0; at = MDXM_Hierarchy(h, at)->parentIndex) {
        const mdxmSurfHierarchy_t *ancestor = MDXM_Hierarchy(h, at);
        const surfaceInfo_t *o = LastNamed(h, list, ancestor->name);
        const unsigned flags = o ? static_cast<unsigned>(o->overrideFlags) : ancestor->flags;
        // 0x100 on an ancestor hides everything below it, so the surface is reported with 0x2
        // whatever its own flags say.
        if (flags & 0x100)
            return static_cast<int>(defaults | 0x2);
    }
    if (defaults)
        return static_cast<int>(defaults);
    const surfaceInfo_t *o = LastNamed(h, list, name);
    return o ? o->overrideFlags : 0;
}

// Searches the overrides only: a name the mesh has but the list lacks gives null and an index of
// -1.
const mdxmSurface_t *K2_FindSurface(CKrael2Info *model, const std::vector<surfaceInfo_t> &list, const char *name,
                                    int *overrideIndex) {
    mdxmHeader_t *h = MeshHeader(model->meshModel);
    if (h && name) {
        for (size_t i = list.size(); i-- > 0;) {
            const char *n = OverrideName(h, list[i]);
            if (n && !Y_stricmp(n, name)) {
                if (overrideIndex)
                    *overrideIndex = static_cast<int>(i);
                return K2_FindSurface(model->meshModel, list[i].surfaceNumber, 0);
            }
        }
    }
    if (overrideIndex)
        *overrideIndex = -1;
    return nullptr;
}

// Only ever writes ones, so the caller clears the array beforehand and sizes it for every surface
// number. Here 0x100 matters only together with 0x2.
void K2_FindRecursiveSurface(const model_t *mesh, int surfaceNumber, const std::vector<surfaceInfo_t> &list,
                             int *activeSurfaces) {
    K2_WalkSurfaces(mesh, surfaceNumber, list, [&](int n, unsigned flags) {
        if (!(flags & 0x2))
            activeSurfaces[n] = 1;
        else if (flags & 0x100)
            return false;
        return true;
    });
}

// The stored index is where the transform and trace walks of this model begin. An unknown name
// leaves the old root in place.
bool K2_SetRootSurface(CKrael2Info_v &list, int modelIndex, const char *name) {
    if (modelIndex < 0 || modelIndex >= list.size() || !name)
        return false;
    CKrael2Info &model = list[modelIndex];
    const int index = K2_IsSurfaceLegal(model.meshModel, name, nullptr);
    if (index < 0)
        return false;
    model.rootSurface = index;
    return true;
}

int K2API_SetSurfaceOnOffFromSkin(CKrael2Info *model, int skinHandle) {
    const skin_t *skin = skinHandle ? R_GetSkinByHandle(skinHandle) : nullptr;
    if (!model || !skin)
        return 0;
    // Generated surfaces and holes go as well, so list positions obtained earlier no longer hold.
    model->surfaceOverrides.clear();
    model->meshFrameStamp = 0;
    unsigned flags = 0;
    for (int i = 0; i < skin->numSurfaces; i++) {
        const skinSurface_t *s = skin->surfaces[i];
        K2_IsSurfaceLegal(model->meshModel, s->name, &flags);
        if (flags & 0x2)
            continue;
        if (s->shader && !strcmp(s->shader->name, "*off"))
            K2_SetSurfaceOnOff(model, s->name, 0x2);
    }
    return 1;
}
