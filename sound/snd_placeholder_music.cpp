// Placeholder until background and dynamic music land: no music plays, so
// the frame only mixes, the music commands do nothing and there is no music
// memory to free.
#include "sound/snd_local.h"

#include "common/common.h"

void Music_SetLevelName(const char *) {}
void S_RestartMusic() {}

void S_Update() { S_Update_(); }

void S_Music_f() {}
void S_StopMusic_f() {}
void S_SetDynamicMusic_f() {}
void S_StopBackgroundTrack_Streams() {}
void S_FreeMusicData() {}

void S_MusicInfo() {
    if (s_allowDynamicMusic && !s_allowDynamicMusic->integer)
        Com_Printf("( Dynamic music inhibited (s_allowDynamicMusic == 0) )\n");
    Com_Printf("No background file.\n");
}
