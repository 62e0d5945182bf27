// Stand-in for the target's AHI audio device: the few calls the audio output
// ring makes, over SDL's audio device (host_ahi.cpp).
#pragma once

#include <cstdint>

// The opened device ("ahi.device" version 4, no unit): the request that
// opened it. On this host it only remembers whether it is open.
struct AHIRequest {
    int ahir_Version;
    bool open;
};

// The allocated audio of AHI_AllocAudio: one SDL output device.
struct AHIAudioCtrl;

// Channel-information effect: the device calls the hook from its own thread
// with the current offset of every channel, in sample frames.
constexpr uint32_t AHIET_CHANNELINFO = 5;
constexpr uint32_t AHIET_CANCEL = 0x80000000u;
struct AHIEffChannelInfo;
struct Hook {
    void (*h_Entry)(Hook *hook, AHIAudioCtrl *audio, AHIEffChannelInfo *info);
    void *h_Data;
};
struct AHIEffChannelInfo {
    uint32_t ahie_Effect;
    Hook *ahieci_Func;
    uint16_t ahieci_Channels;
    uint32_t ahieci_Offset[1];
};

constexpr uint32_t AHI_DEFAULT_ID = 0;  // the user's default audio mode
constexpr uint32_t AHIST_S16S = 3;      // 16-bit stereo, interleaved
constexpr uint32_t AHIST_DYNAMICSAMPLE = 0;
constexpr uint32_t AHI_NOSOUND = 0xffff;
struct AHISampleInfo {
    uint32_t ahisi_Type;
    void *ahisi_Address;
    uint32_t ahisi_Length;  // in sample frames
};

// 0 when the device opened (the target's OpenDevice answer), else an error.
int AHI_OpenDevice(const char *name, int unit, AHIRequest *request, uint32_t flags);
void AHI_CloseDevice(AHIRequest *request);
// Null when no output device can be opened at about that rate.
AHIAudioCtrl *AHI_AllocAudio(uint32_t audioId, int mixFrequency, int channels, int sounds);
void AHI_FreeAudio(AHIAudioCtrl *audio);
// The name of the mode in use (cut to size) and the rate the output really
// plays; playback itself does not start before AHI_ControlAudio(.., true).
void AHI_GetModeName(AHIAudioCtrl *audio, char *name, int size);
int AHI_MixFrequency(AHIAudioCtrl *audio);
int AHI_ControlAudio(AHIAudioCtrl *audio, bool play);  // 0 on success
uint32_t AHI_SampleFrameSize(uint32_t sampleType);
// Sounds are numbered from 0; a dynamic sample is played straight from the
// caller's memory, which must outlive the sound. 0 on success.
int AHI_LoadSound(int sound, uint32_t type, const AHISampleInfo *info, AHIAudioCtrl *audio);
void AHI_UnloadSound(int sound, AHIAudioCtrl *audio);
// Loops the sound on the channel from its start. The frequency must be the
// mixing frequency (no resampling here); volume and panning are 16.16 fixed
// point and are taken as full and centre.
void AHI_Play(AHIAudioCtrl *audio, int channel, int frequency, int32_t volume, int32_t pan, int sound);
// Installs (or, with AHIET_CANCEL, removes) the channel-information effect. 0 on success.
int AHI_SetEffect(AHIEffChannelInfo *effect, AHIAudioCtrl *audio);
