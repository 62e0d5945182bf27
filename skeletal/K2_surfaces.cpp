// Surface names of a mesh: the hierarchy lookups that bolts and the surface
// queries of the skeletal interface share.
#include "common/common.h"
#include "skeletal/K2_local.h"

int K2_IsSurfaceLegal(const model_t *mesh, const char *name, unsigned *flags) {
    if (!mesh || !mesh->meshData || !name)
        return -1;
    auto *h = static_cast<mdxmHeader_t *>(mesh->meshData);
    for (int i = 0; i < h->numSurfaces; i++) {
        const mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(h, i);
        if (!Y_stricmp(entry->name, name)) {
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

int K2_GetParentSurface(CKrael2Info *model, int surfaceIndex) {
    // Only surfaces the mesh has: the index comes from the caller.
    const mdxmSurface_t *surf = K2_FindSurface(model->meshModel, surfaceIndex, 0);
    if (!surf)
        return -1;
    auto *h = static_cast<mdxmHeader_t *>(model->meshModel->meshData);
    return MDXM_Hierarchy(h, surf->thisSurfaceIndex)->parentIndex;
}
