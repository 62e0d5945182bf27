// Placeholder until skeletal drawing lands: no skeletal model is drawn and,
// for the entity pass, no instance list holds a model.
#include "renderer/tr_model.h"

void R_AddKraelSurfaces(trRefEntity_t *) {}
int K2API_HaveWeKrael2Models(CKrael2Info_v &) { return 0; }
void RB_SurfaceKrael(void *) {}
