// Replaces the AHI audio device of the target with one SDL audio output.
// Kept: one allocated audio with one channel and one dynamic 16-bit stereo
// sample looped from the caller's memory, mixed at the frequency asked for
// whatever rate the output device runs at (SDL's audio stream converts), and
// the channel-information effect called from the device's own thread.
// Left out: mode requesters and mode IDs, more than one channel or sound,
// volume, panning and per-channel frequencies (the sample plays at the mixing
// frequency), recording, every other effect and sample type.
#include "platform/host/host_ahi.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/host/host_ahi_probe.h"

int host_ahiDeviceRate;

struct AHIAudioCtrl {
    SDL_AudioDeviceID device;
    int frequency;             // the mode's mixing frequency: the one asked for
    SDL_AudioStream *convert;  // from it to the device's rate, when the two differ
    // Touched by the audio thread: written by the main thread only while it
    // holds the device's lock.
    const uint8_t *sample;
    uint32_t frames;
    bool playing;
    uint32_t position;  // next frame to play, 0 .. frames - 1
    AHIEffChannelInfo *effect;
};

static struct {
    AHIAudioCtrl audio;
    bool allocated;
} host_ahi;

constexpr int AHI_FRAME_BYTES = 4;  // 16-bit stereo

// Copies `length` bytes of the looping sample from the play position on.
static void AHI_CopySample(AHIAudioCtrl *audio, Uint8 *out, int length) {
    const uint32_t ringBytes = audio->frames * AHI_FRAME_BYTES;
    int done = 0;
    while (done < length) {
        uint32_t offset = audio->position * AHI_FRAME_BYTES;
        uint32_t chunk = ringBytes - offset;
        if (chunk > static_cast<uint32_t>(length - done))
            chunk = length - done;
        memcpy(out + done, audio->sample + offset, chunk);
        done += chunk;
        audio->position = (audio->position + chunk / AHI_FRAME_BYTES) % audio->frames;
    }
}

// SDL's audio thread: plays the looping sample (through the converter when
// the device runs at another rate) and tells the effect hook how far
// playback has got.
static void AHI_Callback(void *userdata, Uint8 *stream, int length) {
    AHIAudioCtrl *audio = static_cast<AHIAudioCtrl *>(userdata);
    if (!audio->playing || !audio->sample || !audio->frames) {
        memset(stream, 0, length);
        return;
    }
    if (audio->convert) {
        Uint8 chunk[256 * AHI_FRAME_BYTES];
        while (SDL_AudioStreamAvailable(audio->convert) < length) {
            AHI_CopySample(audio, chunk, sizeof(chunk));
            if (SDL_AudioStreamPut(audio->convert, chunk, sizeof(chunk)) != 0)
                break;
        }
        int got = SDL_AudioStreamGet(audio->convert, stream, length);
        if (got < length)
            memset(stream + (got > 0 ? got : 0), 0, length - (got > 0 ? got : 0));
    } else {
        AHI_CopySample(audio, stream, length);
    }
    if (audio->effect && audio->effect->ahieci_Func) {
        audio->effect->ahieci_Offset[0] = audio->position;
        audio->effect->ahieci_Func->h_Entry(audio->effect->ahieci_Func, audio, audio->effect);
    }
}

int AHI_OpenDevice(const char *name, int unit, AHIRequest *request, uint32_t flags) {
    if (strcmp(name, "ahi.device") != 0 || request->ahir_Version > 4)
        return -1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return -1;
    request->open = true;
    return 0;
}

void AHI_CloseDevice(AHIRequest *request) {
    if (!request->open)
        return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    request->open = false;
}

AHIAudioCtrl *AHI_AllocAudio(uint32_t audioId, int mixFrequency, int channels, int sounds) {
    if (host_ahi.allocated || channels != 1 || sounds != 1)
        return nullptr;
    AHIAudioCtrl *audio = &host_ahi.audio;
    *audio = AHIAudioCtrl{};
    SDL_AudioSpec want{}, have{};
    want.freq = host_ahiDeviceRate ? host_ahiDeviceRate : mixFrequency;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = AHI_Callback;
    want.userdata = audio;
    // The device runs at its own rate; the mode still mixes at the one asked
    // for, which is the rate the sound system fills the ring at.
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio->device)
        return nullptr;
    audio->frequency = mixFrequency;
    if (have.freq != mixFrequency) {
        audio->convert = SDL_NewAudioStream(AUDIO_S16SYS, 2, mixFrequency, AUDIO_S16SYS, 2, have.freq);
        if (!audio->convert) {
            SDL_CloseAudioDevice(audio->device);
            *audio = AHIAudioCtrl{};
            return nullptr;
        }
    }
    host_ahi.allocated = true;
    return audio;
}

void AHI_FreeAudio(AHIAudioCtrl *audio) {
    if (!audio || !host_ahi.allocated)
        return;
    SDL_CloseAudioDevice(audio->device);
    if (audio->convert)
        SDL_FreeAudioStream(audio->convert);
    *audio = AHIAudioCtrl{};
    host_ahi.allocated = false;
}

void AHI_GetModeName(AHIAudioCtrl *audio, char *name, int size) {
    const char *driver = SDL_GetCurrentAudioDriver();
    SDL_snprintf(name, size, "SDL %s", driver ? driver : "audio");
}

int AHI_MixFrequency(AHIAudioCtrl *audio) { return audio->frequency; }

int AHI_ControlAudio(AHIAudioCtrl *audio, bool play) {
    SDL_PauseAudioDevice(audio->device, play ? 0 : 1);
    return 0;
}

uint32_t AHI_SampleFrameSize(uint32_t sampleType) { return sampleType == AHIST_S16S ? AHI_FRAME_BYTES : 0; }

int AHI_LoadSound(int sound, uint32_t type, const AHISampleInfo *info, AHIAudioCtrl *audio) {
    if (sound != 0 || type != AHIST_DYNAMICSAMPLE || info->ahisi_Type != AHIST_S16S || !info->ahisi_Length)
        return -1;
    SDL_LockAudioDevice(audio->device);
    audio->sample = static_cast<const uint8_t *>(info->ahisi_Address);
    audio->frames = info->ahisi_Length;
    audio->position = 0;
    SDL_UnlockAudioDevice(audio->device);
    return 0;
}

void AHI_UnloadSound(int sound, AHIAudioCtrl *audio) {
    SDL_LockAudioDevice(audio->device);
    audio->playing = false;
    audio->sample = nullptr;
    audio->frames = 0;
    SDL_UnlockAudioDevice(audio->device);
}

void AHI_Play(AHIAudioCtrl *audio, int channel, int frequency, int32_t volume, int32_t pan, int sound) {
    SDL_LockAudioDevice(audio->device);
    audio->playing = channel == 0 && sound == 0 && audio->sample;
    audio->position = 0;
    SDL_UnlockAudioDevice(audio->device);
}

int AHI_SetEffect(AHIEffChannelInfo *effect, AHIAudioCtrl *audio) {
    const bool cancel = effect->ahie_Effect & AHIET_CANCEL;
    if ((effect->ahie_Effect & ~AHIET_CANCEL) != AHIET_CHANNELINFO)
        return -1;
    SDL_LockAudioDevice(audio->device);
    audio->effect = cancel ? nullptr : effect;
    SDL_UnlockAudioDevice(audio->device);
    return 0;
}
