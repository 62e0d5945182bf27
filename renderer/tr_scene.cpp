// Scene building: the frame's entity, dynamic-light and polygon lists in the
// back-end block, where the current scene's part of them starts, and the
// scene's render entry, which copies the view and starts the front end.
#include <cstring>

#include "renderer/tr_local.h"

// A polygon is accepted only while the pool keeps one vertex spare.
constexpr int MAX_SCENE_POLYVERTS = MAX_POLYVERTS - 1;

static int r_firstSceneDrawSurf;
static int r_numdlights;
static int r_firstSceneDlight;
static int r_numentities;
static int r_firstSceneEntity;
static int r_numpolys;
static int r_firstScenePoly;
static int r_numpolyverts;

// Set by a sky-box portal scene and left set for the rest of the frame's
// scenes; the world loader clears it.
int skyboxportal;
int drawskyboxportal;  // the latest scene asked for the portal's own surfaces

void R_InitNextFrame() {
    backEndData->commands.used = 0;
    r_firstSceneDrawSurf = 0;
    r_numdlights = 0;
    r_firstSceneDlight = 0;
    r_numentities = 0;
    r_firstSceneEntity = 0;
    r_numpolys = 0;
    r_firstScenePoly = 0;
    r_numpolyverts = 0;
}

void RE_ClearScene() {
    r_firstSceneDlight = r_numdlights;
    r_firstSceneEntity = r_numentities;
    r_firstScenePoly = r_numpolys;
    tr.refdef.rdflags &= ~(RDF_doLAGoggles | RDF_doFullbright);
    tr.refdef.doLAGoggles = 0;
}

void RE_AddRefEntityToScene(const refEntity_t *ent) {
    if (!tr.registered || r_numentities >= MAX_REFENTITIES)
        return;
    if (ent->reType < 0 || ent->reType >= RT_MAX_REF_ENTITY_TYPE)
        Com_Error(ERR_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);
    trRefEntity_t *entity = &backEndData->entities[r_numentities];
    memcpy(&entity->e, ent, sizeof(refEntity_t));
    entity->lightingCalculated = 0;
    r_numentities++;
}

// The fog a box of the scene lies in: a fog holding it whole wins at once; a
// fog holding only one of its corners wins when it looks like the view's own
// fog, else the first such fog is taken when nothing better turns up. Sprites
// use the same rule for their sphere's box (tr_main.cpp).
int R_FogForBounds(const vec3_t mins, const vec3_t maxs) {
    const world_t *world = tr.world;
    if (!world || world->numfogs <= 1)
        return 0;
    int partial = 0;
    for (int i = 1; i < world->numfogs; i++) {
        const fog_t *fog = &world->fogs[i];
        bool minInside = true, maxInside = true;
        for (int k = 0; k < 3; k++) {
            if (mins[k] < fog->bounds[0][k] || mins[k] > fog->bounds[1][k])
                minInside = false;
            if (maxs[k] < fog->bounds[0][k] || maxs[k] > fog->bounds[1][k])
                maxInside = false;
        }
        if (minInside && maxInside)
            return i;
        if (minInside || maxInside) {
            if (i == tr.refdef.fogIndex || R_FogParmsMatch(tr.refdef.fogIndex, i))
                return i;
            if (!partial)
                partial = i;
        }
    }
    return partial;
}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts) {
    if (!tr.registered || !hShader)
        return;
    // Fewer than three points make no polygon; a negative count would also
    // walk the pool backwards.
    if (numVerts < 3 || numVerts > MAX_SCENE_POLYVERTS - r_numpolyverts || r_numpolys >= MAX_POLYS) {
        ri.Printf(PRINT_DEVELOPER, "^3WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
        return;
    }
    srfPoly_t *poly = &backEndData->polys[r_numpolys];
    poly->surfaceType = SF_POLY;
    poly->hShader = hShader;
    poly->numVerts = numVerts;
    poly->verts = &backEndData->polyVerts[r_numpolyverts];
    memcpy(poly->verts, verts, numVerts * sizeof(polyVert_t));
    r_numpolys++;
    r_numpolyverts += numVerts;

    vec3_t mins, maxs;
    VectorCopy(verts[0].xyz, mins);
    VectorCopy(verts[0].xyz, maxs);
    for (int i = 1; i < numVerts; i++) {
        for (int k = 0; k < 3; k++) {
            mins[k] = verts[i].xyz[k] < mins[k] ? verts[i].xyz[k] : mins[k];
            maxs[k] = verts[i].xyz[k] > maxs[k] ? verts[i].xyz[k] : maxs[k];
        }
    }
    poly->fogIndex = R_FogForBounds(mins, maxs);
}

void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b) {
    if (!tr.registered || r_numdlights >= MAX_DLIGHTS || intensity <= 0)
        return;
    dlight_t *light = &backEndData->dlights[r_numdlights++];
    VectorCopy(origin, light->origin);
    light->radius = intensity;
    light->color[0] = r;
    light->color[1] = g;
    light->color[2] = b;
}

void R_AddPolygonSurfaces() {
    tr.currentEntity = &tr.worldEntity;
    tr.currentEntityNum = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    for (int i = 0; i < tr.refdef.numPolys; i++) {
        srfPoly_t *poly = &tr.refdef.polys[i];
        R_AddDrawSurf(reinterpret_cast<surfaceType_t *>(poly), R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
    }
}

// The projection takes the tangent of half the angle: 180 degrees and more
// would make it infinite or negative, and a NaN passes no comparison.
static float R_ClampFov(float fov) {
    if (!(fov >= 1.0f))
        return 1.0f;
    return fov > 179.0f ? 179.0f : fov;
}

void RE_RenderScene(const refdef_t *fd) {
    static int lastTime;  // of the last scene that was not a sky-box portal view

    if (!tr.registered)
        return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->integer)
        return;
    const int startTime = ri.Milliseconds();

    if (!tr.world && !(fd->rdflags & RDF_NOWORLDMODEL))
        Com_Error(ERR_DROP, "R_RenderScene: NULL worldmodel");

    tr.refdef.x = fd->x;
    tr.refdef.y = fd->y;
    tr.refdef.width = fd->width;
    tr.refdef.height = fd->height;
    tr.refdef.fov_x = R_ClampFov(fd->fov_x);
    tr.refdef.fov_y = R_ClampFov(fd->fov_y);
    VectorCopy(fd->vieworg, tr.refdef.vieworg);
    for (int i = 0; i < 3; i++)
        VectorCopy(fd->viewaxis[i], tr.refdef.viewaxis[i]);
    tr.refdef.time = fd->time;
    tr.refdef.frametime = fd->time - lastTime;
    tr.refdef.rdflags = fd->rdflags;
    if (fd->rdflags & RDF_SKYBOXPORTAL)
        skyboxportal = 1;
    else
        lastTime = fd->time;
    drawskyboxportal = (fd->rdflags & RDF_DRAWSKYBOX) ? 1 : 0;

    tr.refdef.areamaskModified = 0;
    if (!(fd->rdflags & RDF_NOWORLDMODEL)) {
        if (memcmp(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask)) != 0)
            tr.refdef.areamaskModified = 1;
        memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
    }

    tr.refdef.floatTime = tr.refdef.time * 0.001f;
    tr.refdef.num_entities = r_numentities - r_firstSceneEntity;
    tr.refdef.entities = &backEndData->entities[r_firstSceneEntity];
    tr.refdef.num_dlights = r_numdlights - r_firstSceneDlight;
    tr.refdef.dlights = &backEndData->dlights[r_firstSceneDlight];
    tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
    tr.refdef.polys = &backEndData->polys[r_firstScenePoly];
    tr.refdef.numDrawSurfs = r_firstSceneDrawSurf;
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    if (r_dynamiclight->integer == 0 || r_vertexLight->integer == 1)
        tr.refdef.num_dlights = 0;

    tr.frameSceneNum++;
    tr.sceneCount++;

    viewParms_t parms;
    memset(&parms, 0, sizeof(parms));
    VectorCopy(tr.refdef.vieworg, parms.ori.origin);
    for (int i = 0; i < 3; i++)
        VectorCopy(tr.refdef.viewaxis[i], parms.ori.axis[i]);
    VectorCopy(tr.refdef.vieworg, parms.pvsOrigin);
    parms.viewportX = tr.refdef.x;
    parms.viewportY = glConfig.vidHeight - (tr.refdef.y + tr.refdef.height);  // GL counts from the bottom
    parms.viewportWidth = tr.refdef.width;
    parms.viewportHeight = tr.refdef.height;
    parms.fovX = tr.refdef.fov_x;
    parms.fovY = tr.refdef.fov_y;
    parms.isPortal = 0;
    R_RenderView(&parms);

    r_firstScenePoly = r_numpolys;
    r_firstSceneEntity = r_numentities;
    r_firstSceneDlight = r_numdlights;
    r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;

    tr.frontEndMsec += ri.Milliseconds() - startTime;
    RE_RenderWorldEffects();
}
