// Placeholder until the front end lands (tr_main.cpp): no view is set up and
// no draw surface is kept; every cull test answers "clipped".
#include "renderer/tr_local.h"

surfaceType_t entitySurface = SF_ENTITY;

void R_AddDrawSurf(surfaceType_t *, shader_t *, int, int) {}
void R_DecomposeSort(unsigned, int *entityNum, shader_t **shader, int *fogNum, int *dlightMap) {
    *entityNum = *fogNum = *dlightMap = 0;
    *shader = tr.defaultShader;
}
void R_SortDrawSurfs(drawSurf_t *, int) {}
void R_RenderView(viewParms_t *) {}
void R_AddEntitySurfaces() {}
void R_AddPolygonSurfaces() {}
int R_SpriteFogNum(trRefEntity_t *) { return 0; }
bool R_FogParmsMatch(int, int) { return false; }
void R_RotateForViewer() {}
void R_RotateForEntity(const trRefEntity_t *, const viewParms_t *, orientationr_t *) {}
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
