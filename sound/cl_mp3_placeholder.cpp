// Placeholder until MP3 sounds land: every MP3 file is refused, so an MP3
// sound fails to load and becomes the default sound; no voice stays
// compressed and no channel decodes.
#include <cstring>

#include "sound/snd_local.h"
#include "sound/snd_placeholder.h"

void (*snd_placeholderMp3Offered)(const char *filename);

int MP3_IsValid(const char *filename, void *, int, int) {
    if (snd_placeholderMp3Offered)
        snd_placeholderMp3Offered(filename);
    return 0;
}

int MP3_GetUnpackedSize(const char *, void *, int, int, int) { return 0; }
int MP3_UnpackRawPCM(const char *, void *, int, byte *, int, int) { return 0; }

int MP3_FakeUpWAVInfo(const char *, void *, int, int, int &, int &, int &, int &, int &, int &, int) { return 0; }

void MP3_InitCvars() { Cvar_Get("s_mp3overhead", "31756", CVAR_ARCHIVE); }

int MP3Stream_InitFromFile(sfx_t *, byte *, int, const char *, int, int) { return 0; }

int MP3Stream_GetSamples(channel_t *, int, int count, short *dest, int stereo) {
    memset(dest, 0, static_cast<size_t>(count) * (stereo ? 4 : 2));
    return 0;
}

void S_MP3_CalcVols_f() {}
