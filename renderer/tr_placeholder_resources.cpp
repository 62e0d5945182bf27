// Placeholder until the skins, models and raw images land (tr_skin.cpp,
// tr_model.cpp, tr_mesh.cpp and tr_image's raw images): nothing is found or
// drawn.
#include "renderer/tr_local.h"

void R_InitSkins() {}
void R_SkinList_f() {}
qhandle_t RE_RegisterSkin(const char *) { return 0; }
int RE_GetAnimationCFG(const char *, char *, int) { return 0; }

static model_t s_placeholderBadModel;
model_t *R_GetModelByHandle(qhandle_t) { return &s_placeholderBadModel; }
model_t *R_AllocModel() { return nullptr; }
void RE_InsertModelIntoHash(const char *, model_t *) {}
void R_ModelInit() {}
void R_Modellist_f() {}
void RE_RegisterModels_Info_f() {}
qhandle_t RE_RegisterModel(const char *) { return 0; }
int R_LerpTag(orientation_t *, qhandle_t, int, int, float, const char *) { return 0; }
void R_ModelBounds(qhandle_t, vec3_t mins, vec3_t maxs) {
    VectorClear(mins);
    VectorClear(maxs);
}
void RE_GetModelBounds(refEntity_t *, vec3_t mins, vec3_t maxs) {
    VectorClear(mins);
    VectorClear(maxs);
}
void RE_RegisterMedia_LevelLoadEnd() {}

void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
void RE_UploadCinematic(int, int, const byte *, int, int) {}
int RE_ProcessDissolve() { return 0; }
int RE_InitDissolve(int) { return 0; }
byte *RE_TempRawImage_ReadFromFile(const char *, int *, int *, byte *, int) { return nullptr; }
void RE_TempRawImage_CleanUp() {}
