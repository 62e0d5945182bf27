// Placeholder until the world map, its traversal, marks, lighting and the
// world effects land (tr_bsp.cpp, tr_world.cpp, tr_marks.cpp, tr_light.cpp,
// tr_WorldEffects.cpp): no world is ever loaded and the weather is calm.
#include "renderer/tr_local.h"

void RE_LoadWorldMap(const char *) {}
void RE_SetWorldVisData(const byte *vis) { tr.externalVisData = vis; }
int R_inPVS(const vec3_t, const vec3_t) { return 1; }
void RE_GetBModelVerts(int, vec3_t *, vec3_t) {}
int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; }
int RE_GetLighting(const vec3_t, vec3_t, vec3_t, vec3_t) { return 0; }

void R_InitWorldEffects() {}
void R_ShutdownWorldEffects() {}
void R_WorldEffect_f() {}
void R_WorldEffectCommand(const char *) {}
void RB_RenderWorldEffects() {}
int R_GetWindVector(float *windVector, float *) {
    VectorClear(windVector);
    return 0;
}
int R_GetWindGusting(float *) { return 0; }
int R_IsOutside(float *) { return 0; }
float R_IsOutsideCausingPain(float *) { return 0; }
float R_GetChanceOfSaberFizz() { return 0; }
int R_IsShaking(float *) { return 0; }
void R_AddWeatherZone(float *, float *) {}
int R_SetTempGlobalFogColor(float *) { return 0; }
