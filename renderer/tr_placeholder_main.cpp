// Placeholder until the front end lands (tr_main.cpp): no view is set up and
// no draw surface is kept; every cull test answers "clipped". Sort keys
// decode and entities take the world's orientation, for the back end.
#include "renderer/tr_local.h"

surfaceType_t entitySurface = SF_ENTITY;

void R_AddDrawSurf(surfaceType_t *, shader_t *, int, int) {}
// The key's layout is fixed (tr_local.h), so the back end's tests can hand-build sorted lists.
void R_DecomposeSort(unsigned sort, int *entityNum, shader_t **shader, int *fogNum, int *dlightMap) {
    *fogNum = (sort >> QSORT_FOGNUM_SHIFT) & 31;
    *shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & (MAX_SHADERS - 1)];
    *entityNum = (sort >> QSORT_ENTITYNUM_SHIFT) & 2047;
    *dlightMap = sort & 3;
}
void R_SortDrawSurfs(drawSurf_t *, int) {}
void R_RenderView(viewParms_t *) {}
void R_AddEntitySurfaces() {}
void R_AddPolygonSurfaces() {}
int R_SpriteFogNum(trRefEntity_t *) { return 0; }
bool R_FogParmsMatch(int, int) { return false; }
void R_RotateForViewer() {}
// Every entity is placed as a procedural one is: in the view's world orientation.
void R_RotateForEntity(const trRefEntity_t *, const viewParms_t *viewParms, orientationr_t *ori) {
    *ori = viewParms->world;
}
void R_SetupFrustum() {}
void R_SetupProjection() {}
int R_CullLocalBox(const vec3_t[2]) { return CULL_CLIP; }
int R_CullPointAndRadius(const vec3_t, float) { return CULL_CLIP; }
int R_CullLocalPointAndRadius(const vec3_t, float) { return CULL_CLIP; }
void R_LocalNormalToWorld(const vec3_t local, vec3_t world) { VectorCopy(local, world); }
void R_LocalPointToWorld(const vec3_t local, vec3_t world) { VectorCopy(local, world); }
void R_WorldToLocal(const vec3_t world, vec3_t local) { VectorCopy(world, local); }
void R_TransformModelToClip(const vec3_t, const float *, const float *, vec4_t eye, vec4_t dst) {
    for (int k = 0; k < 4; k++)
        eye[k] = dst[k] = 0;
}
void R_TransformClipToWindow(const vec4_t, const viewParms_t *, vec4_t normalized, vec4_t window) {
    for (int k = 0; k < 4; k++)
        normalized[k] = window[k] = 0;
}
void myGlMultMatrix(const float *, const float *, float *out) {
    for (int k = 0; k < 16; k++)
        out[k] = 0;
}
