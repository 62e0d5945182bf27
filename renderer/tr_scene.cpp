// Scene building: the frame's entity and dynamic-light lists in the back-end
// block, and where the current scene's part of them starts.
#include <cstring>

#include "renderer/tr_local.h"

static int r_firstSceneDrawSurf;
static int r_numdlights;
static int r_firstSceneDlight;
static int r_numentities;
static int r_firstSceneEntity;
static int r_numpolys;
static int r_firstScenePoly;
static int r_numpolyverts;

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
