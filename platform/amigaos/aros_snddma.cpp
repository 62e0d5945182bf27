// The audio output ring: one looping 16-bit stereo sample on channel 0 of the
// AHI device, described to the mixer by `dma`, with the play position that
// the device's channel-information hook reports.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "platform/host/host_ahi.h"

dmaInfo_t dma;

static AHIRequest ahiRequest;
static int AHIDevice = -1;  // -1 not open, else the open call's answer (0 open)
static AHIAudioCtrl *actrl;
static int rc = 1;  // 1 nothing loaded, else the load call's answer (0 loaded)
static unsigned char *dmabuf;
static AHIEffChannelInfo info;
static Hook EffectHook;
// The hook's data word: the play offset in stereo frames, written by the
// device's thread and read by the mixer's.
static std::atomic<int> playOffset;

constexpr int RING_BYTES_PER_11025_HZ = 32768;

static void EffectFunc(Hook *hook, AHIAudioCtrl *audio, AHIEffChannelInfo *channels) {
    static_cast<std::atomic<int> *>(hook->h_Data)
        ->store(static_cast<int>(channels->ahieci_Offset[0]), std::memory_order_relaxed);
}

// 32,768 bytes for every 11,025 Hz of mixing, rounded down to a power of two
// and never below 32,768: the mixer needs a power-of-two ring, and a rate
// under 11,025 Hz or between the steps would give none or a broken one.
static int SNDDMA_RingBytes(int mixFrequency) {
    int steps = mixFrequency / 11025;
    int power = 1;
    while (power * 2 <= steps && power * 2 <= 64)
        power *= 2;
    return power * RING_BYTES_PER_11025_HZ;
}

static int SNDDMA_Fail(const char *message) {
    SNDDMA_Shutdown();
    Com_Printf("%s", message);
    return 0;
}

int SNDDMA_Init() {
    info = AHIEffChannelInfo{};
    info.ahie_Effect = AHIET_CHANNELINFO;
    info.ahieci_Func = &EffectHook;
    info.ahieci_Channels = 1;
    EffectHook.h_Entry = EffectFunc;
    EffectHook.h_Data = &playOffset;
    playOffset.store(0);

    int khz = Cvar_VariableIntegerValue("s_khz");
    int speed = khz == 44 ? 44100 : khz == 11 ? 11025 : 22050;

    ahiRequest = AHIRequest{};
    ahiRequest.ahir_Version = 4;
    AHIDevice = AHI_OpenDevice("ahi.device", 255, &ahiRequest, 0);
    if (AHIDevice != 0)
        return SNDDMA_Fail("Can't open ahi.device version 4\n");

    actrl = AHI_AllocAudio(AHI_DEFAULT_ID, speed, 1, 1);
    if (!actrl)
        return SNDDMA_Fail("Can't allocate audio\n");

    char modename[256];
    AHI_GetModeName(actrl, modename, sizeof(modename));
    // The ring is sized for the rate the mode mixes at; the mixer fills it
    // at the rate asked for, and the sample plays at that rate.
    int mixfreq = AHI_MixFrequency(actrl);

    int bytes = SNDDMA_RingBytes(mixfreq);
    dmabuf = static_cast<unsigned char *>(calloc(bytes, 1));
    if (!dmabuf)
        return SNDDMA_Fail("Can't allocate AHI dma buffer\n");

    dma.samples = bytes / 2;
    dma.channels = 2;
    dma.samplebits = 16;
    dma.submission_chunk = 1;
    dma.speed = speed;
    dma.buffer = dmabuf;

    AHISampleInfo sample;
    sample.ahisi_Type = AHIST_S16S;
    sample.ahisi_Address = dmabuf;
    sample.ahisi_Length = bytes / AHI_SampleFrameSize(AHIST_S16S);
    rc = AHI_LoadSound(0, AHIST_DYNAMICSAMPLE, &sample, actrl);
    if (rc != 0)
        return SNDDMA_Fail("Can't load sound\n");

    if (AHI_ControlAudio(actrl, true) != 0)
        return SNDDMA_Fail("Can't start playback\n");

    Com_Printf("Using AHI mode \"%s\" for audio output\n", modename);
    Com_Printf("Channels: %d bits: %d frequency: %d\n", dma.channels, dma.samplebits, mixfreq);

    AHI_Play(actrl, 0, speed, 0x10000, 0x8000, 0);
    AHI_SetEffect(&info, actrl);
    return 1;
}

void SNDDMA_Shutdown() {
    if (actrl) {
        info.ahie_Effect = AHIET_CHANNELINFO | AHIET_CANCEL;
        AHI_SetEffect(&info, actrl);
        AHI_ControlAudio(actrl, false);
    }
    if (rc == 0) {
        AHI_UnloadSound(0, actrl);
        rc = 1;
    }
    free(dmabuf);
    dmabuf = nullptr;
    if (actrl) {
        AHI_FreeAudio(actrl);
        actrl = nullptr;
    }
    if (AHIDevice == 0) {
        AHI_CloseDevice(&ahiRequest);
        AHIDevice = -1;
    }
    dma = dmaInfo_t{};
}

// The offset in frames times the channels: even, and inside the ring even if
// the device were to report an offset at its very end.
int SNDDMA_GetDMAPos() {
    if (!dma.samples)
        return 0;
    return (playOffset.load(std::memory_order_relaxed) * dma.channels) & (dma.samples - 1);
}

// The device reads the ring straight from memory: nothing to lock or flush.
void SNDDMA_BeginPainting() {}
void SNDDMA_Submit() {}
