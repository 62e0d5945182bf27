// Placeholder until the raw images land (tr_image's raw images): nothing is
// drawn.
#include "renderer/tr_local.h"

void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
void RE_UploadCinematic(int, int, const byte *, int, int) {}
int RE_ProcessDissolve() { return 0; }
int RE_InitDissolve(int) { return 0; }
byte *RE_TempRawImage_ReadFromFile(const char *, int *, int *, byte *, int) { return nullptr; }
void RE_TempRawImage_CleanUp() {}
