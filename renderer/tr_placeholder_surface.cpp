// Placeholder until the surface tessellation lands (tr_surface.cpp): every
// surface kind draws nothing, and the two quad stamps that sprites and
// deformations append with.
#include "renderer/tr_local.h"

// Appends one quad, spanned by left and up around origin, to the shared batch `tess`, flushing the
// batch first when it is nearly full; RB_AddQuadStamp does the same with the whole texture.
// Callers need a batch begun by RB_BeginSurface. The surface kinds dispatched through
// rb_surfaceTable add nothing.
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                        float s2, float t2) {
    if (tess.numVertexes > SHADER_MAX_VERTEXES - 5 || tess.numIndexes > SHADER_MAX_INDEXES - 7) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
    const int n = tess.numVertexes;
    // Corners 0, 1, 3 and 3, 1, 2 share the diagonal from 1 to 3. With n = 8 the indexes become 8,
    // 9, 11, 11, 9, 10.
    const unsigned quad[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = n + quad[i];
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    for (int v = 0; v < 4; v++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[n + v][k] = origin[k] + signs[v][0] * left[k] + signs[v][1] * up[k];
            tess.normal[n + v][k] = -backEnd.viewParms.ori.axis[0][k];
        }
        tess.texCoords[n + v][0][0] = tess.texCoords[n + v][1][0] = st[v][0];
        tess.texCoords[n + v][0][1] = tess.texCoords[n + v][1][1] = st[v][1];
        for (int k = 0; k < 4; k++)
            tess.vertexColors[n + v][k] = color[k];
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color) {
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

static void RB_SurfaceNothing(void *) {}

// Indexed by surfaceType_t. An entry left off the end would be null, so a new kind needs its own
// handler.
void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *) = {
    RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing,
    RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing, RB_SurfaceNothing,
};
