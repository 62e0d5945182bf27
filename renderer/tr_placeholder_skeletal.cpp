// Placeholder until the skeletal system lands (skeletal/): nothing is saved
// or restored across restarts, and every skeletal export slot holds one entry
// that does nothing (no caller reaches them through the table yet).
#include "renderer/tr_model.h"

void RestoreKrael2InfoArray() {}
void SaveKrael2InfoArray() {}

static void K2_PlaceholderEntry() {}

void R_FillSkeletalExports(rendererExports_t *re) {
    refSkeletalSlot_t *first = &re->TheKrael2InfoArray;
    refSkeletalSlot_t *last = &re->K2API_ClearSkinGore;
    for (refSkeletalSlot_t *slot = first; slot <= last; slot++)
        *slot = K2_PlaceholderEntry;
}

// The skeletal front and back end: no skeletal model is drawn and no instance
// list holds a model.
void R_AddKraelSurfaces(trRefEntity_t *) {}
int K2API_HaveWeKrael2Models(CKrael2Info_v &) { return 0; }
void RB_SurfaceKrael(void *) {}

// The skeletal file loaders: a skeletal mesh or animation file is not taken,
// so its registration fails with handle 0 and its model slot stays used.
bool R_LoadMDXM(model_t *, void *, const char *, bool &) { return false; }
bool R_LoadMDXA(model_t *, void *, const char *, bool &) { return false; }
