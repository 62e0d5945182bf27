// Placeholder until the world effects land (tr_WorldEffects.cpp): the
// weather is calm and no zone is outdoors.
#include "renderer/tr_local.h"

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
