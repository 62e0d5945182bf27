// Placeholder until background music and the ambient sound sets land: the
// client game's calls for them do nothing and find no sound (handle 0).
#include "sound/sound.h"

void S_StartBackgroundTrack(const char *, const char *, int) {}
void S_UpdateAmbientSet(const char *, const vec3_t) {}
int S_AddLocalSet(const char *, const vec3_t, const vec3_t, int, int) { return 0; }
void AS_ParseSets() {}
void AS_AddPrecacheEntry(const char *) {}
sfxHandle_t AS_GetBModelSound(const char *, int) { return 0; }
