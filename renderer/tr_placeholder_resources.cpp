// Placeholder until the skins, fonts, models, screenshots and raw images land
// (tr_skin.cpp, tr_font.cpp, tr_model.cpp, tr_mesh.cpp, tr_init's screenshot
// code and tr_image's raw images): nothing is found or drawn.
#include "common/zone.h"
#include "renderer/tr_local.h"

void R_InitSkins() {}
void R_SkinList_f() {}
qhandle_t RE_RegisterSkin(const char *) { return 0; }
int RE_GetAnimationCFG(const char *, char *, int) { return 0; }

void R_InitFonts() {}
void R_ShutdownFonts() {}
void R_FontList_f() {}
void R_ReloadFonts_f() {}
int RE_RegisterFont(const char *) { return 0; }
int RE_Font_HeightPixels(int, float) { return 0; }
int RE_Font_StrLenPixels(const char *, int, float) { return 0; }
void RE_Font_DrawString(int, int, const char *, const float *, int, int, float) {}
int RE_Font_StrLenChars(const char *) { return 0; }
int Language_IsAsian() { return 0; }
int Language_UsesSpaces() { return 1; }
unsigned AnyLanguage_ReadCharFromString(const char *text, int *advance, int *isTrailingPunctuation) {
    if (advance)
        *advance = text && *text ? 1 : 0;
    if (isTrailingPunctuation)
        *isTrailingPunctuation = 0;
    return text ? static_cast<unsigned char>(*text) : 0;
}
unsigned AnyLanguage_ReadCharFromString(char **text, int *isTrailingPunctuation) {
    int advance = 0;
    const unsigned c = AnyLanguage_ReadCharFromString(*text, &advance, isTrailingPunctuation);
    *text += advance;
    return c;
}

static model_t s_placeholderBadModel;
model_t *R_GetModelByHandle(qhandle_t) { return &s_placeholderBadModel; }
// Models enter the table as the registry's would, so brush models load.
model_t *R_AllocModel() {
    if (tr.numModels == MAX_MOD_KNOWN)
        return nullptr;
    model_t *model = static_cast<model_t *>(Z_Malloc(sizeof(model_t), TAG_HUNKALLOC, 1));
    model->index = tr.numModels;
    tr.models[tr.numModels++] = model;
    return model;
}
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

void R_ScreenShot_f() {}
void R_ScreenShotPNG_f() {}
void R_ScreenShotTGA_f() {}
void RE_GetScreenShot(byte *, int, int) {}
int RE_SaveJPGToBuffer(byte *, int, int, int, int, byte *, int) { return 0; }

void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
void RE_UploadCinematic(int, int, const byte *, int, int) {}
int RE_ProcessDissolve() { return 0; }
int RE_InitDissolve(int) { return 0; }
byte *RE_TempRawImage_ReadFromFile(const char *, int *, int *, byte *, int) { return nullptr; }
void RE_TempRawImage_CleanUp() {}
