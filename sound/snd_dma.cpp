// The 32 mixing channels s_channels and the frame's looping sounds: starting
// and stopping sounds, the listener and spatialisation, lip-sync levels; and
// the sound system's start-up, shutdown, console variables and diagnostics.
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/y_math.h"
#include "common/zone.h"
#include "renderer/tr_public.h"
#include "sound/snd_local.h"

// Keeps the sounds the mixer is to play, with a volume for each ear. A start call loads the sample
// if needed, has S_PickChannel clear a channel and fills it in. S_Respatialize then moves the
// listener, recomputes the volumes, frees silent channels other than voices and rebuilds the loop
// channels from loopSounds. S_DoLipSynchs reads the same channels to give speaking entities a
// level. Handles index s_knownSfx, entity numbers the position and voice arrays. Starts and loops
// are ignored unless s_soundStarted is set and s_soundMuted clear; S_Init leaves the system
// started but muted.
channel_t s_channels[MAX_CHANNELS];
static loopSound_t loopSounds[MAX_LOOPSOUNDS];
static int numLoopSounds;
// Stamp of the current merge. It is raised before use, so the 0 that AddLoop writes marks a loop
// as not yet merged.
static int loopFrame;

int listener_number;
static vec3_t listener_origin;
static vec3_t listener_axis[3];  // forward, left, up
// Last reported positions; sounds started without an origin are placed by these at each
// S_Respatialize.
static vec3_t s_entityPosition[MAX_SOUND_ENTITIES];

// Level by entity: 0 without a voice, -1 for a voice just started or too quiet, 1 to 4 with rising
// loudness.
int s_entityWavVol[MAX_SOUND_ENTITIES];
// Keeps the last measured level, because s_entityWavVol is wiped on each S_DoLipSynchs while
// measuring happens less often.
static int s_entityWavVol_back[MAX_SOUND_ENTITIES];
// Sample time after which voices are measured again.
static int next_amplitude;

int s_soundStarted;
int s_soundMuted;

cvar_t *s_volume;
cvar_t *s_volumeVoice;
cvar_t *s_musicVolume;
cvar_t *s_separation;
cvar_t *s_khz;
cvar_t *s_allowDynamicMusic;
cvar_t *s_mixahead;
cvar_t *s_mixPreStep;
cvar_t *s_show;
cvar_t *s_testsound;
cvar_t *s_debugdynamic;
cvar_t *s_threshold1;
cvar_t *s_threshold2;
cvar_t *s_threshold3;
cvar_t *s_threshold4;
cvar_t *s_language;
static cvar_t *s_initsound;

// A range test: the voice channels must stay next to each other in the enumeration, with
// CHAN_VOICE first and CHAN_VOICE_GLOBAL last.
static bool IsVoice(int entchannel) { return entchannel >= CHAN_VOICE && entchannel <= CHAN_VOICE_GLOBAL; }
// s_show is null until S_Init has registered it.
static bool ShowStarts() { return s_show && s_show->integer == 1; }
static bool Running() { return s_soundStarted && !s_soundMuted; }

// --- Channels --------------------------------------------------------------------

// Everything but the decode window's bytes, which the next MP3 sound overwrites.
void S_ClearChannel(channel_t *ch) {
    memset(ch, 0, offsetof(channel_t, MP3SlidingDecodeBuffer));
    // With both positions at 0, MeasureVoice finds no valid bytes in the window, so stale ones
    // left in the buffer do not count.
    ch->iMP3SlidingDecodeWritePos = 0;
    ch->iMP3SlidingDecodeWindowPos = 0;
}

// Looping and currently inaudible channels count as playing too.
bool S_SoundIsPlaying(const sfx_t *sfx) {
    for (const channel_t &ch : s_channels) {
        if (ch.thesfx == sfx)
            return true;
    }
    return false;
}

// Replaces the entity's sound on the same channel (any voice channel for a
// voice), else takes a free channel, else the one that started first; the
// listener's sounds are spared from other entities and loops from everyone.
static channel_t *S_PickChannel(int entnum, int entchannel) {
    // Two passes for a named channel: the first looks for the entity's own sound to replace, the
    // second for a free channel. CHAN_AUTO and CHAN_LESS_ATTEN go straight to the free channel, so
    // their sounds can overlap.
    const int passes = entchannel == CHAN_AUTO || entchannel == CHAN_LESS_ATTEN ? 1 : 2;
    channel_t *chosen = nullptr;
    channel_t *candidate = &s_channels[0];
    for (int pass = 0; pass < passes && !chosen; pass++) {
        for (channel_t &ch : s_channels) {
            if (passes == 1 || pass == 1) {
                if (!ch.thesfx) {
                    chosen = &ch;
                    break;
                }
            } else if (ch.entnum == entnum &&
                       (ch.entchannel == entchannel || (IsVoice(ch.entchannel) && IsVoice(entchannel)))) {
                // A free channel can match as well, so the name is printed only if there is a
                // sound.
                if (ShowStarts() && ch.thesfx)
                    Com_Printf("^3...overrides %s\n", ch.thesfx->sSoundName);
                chosen = &ch;
                break;
            }
            if (entnum != listener_number && ch.entnum == listener_number && ch.thesfx)
                continue;
            if (ch.loopSound)
                continue;
            // The candidate is kept across both passes and used only if neither found a channel.
            if (ch.startSample < candidate->startSample)
                candidate = &ch;
        }
    }
    if (!chosen)
        chosen = candidate;
    if (ShowStarts() && chosen->thesfx)
        Com_Printf("^1***kicking %s\n", chosen->thesfx->sSoundName);
    // Callers rely on a zeroed channel: they set fixed_origin only when an origin is given and do
    // not touch loopSound.
    S_ClearChannel(chosen);
    return chosen;
}

// Distance attenuation by entity channel: from `offset` units on, the volume
// falls by `slope` per unit.
static float DistanceScale(int entchannel, float dist) {
    // With these values the volume reaches 0 at 256 + 1 / 0.0008 = 1506 units.
    float offset = 256.0f, slope = 0.0008f;
    switch (entchannel) {
    case CHAN_VOICE_GLOBAL:
        return 1.0f;
    case CHAN_VOICE:
        offset = 768.0f;
        break;
    case CHAN_VOICE_ATTEN:
        offset = 345.6f;
        // Falls five times as fast: at 445.6 units the scale is 1 - 100 * 0.004 = 0.6, at 595.6 it
        // is 0.
        slope = 0.004f;
        break;
    case CHAN_LESS_ATTEN:
        offset = 1280.0f;
        break;
    default:
        break;
    }
    dist -= offset;
    // Far away the result goes below 0; EarVolume turns that into silence.
    return dist < 0.0f ? 1.0f : 1.0f - dist * slope;
}

// Volumes 0 to 255: the mixer's products stay within 32 bits only so, and a
// separation above 1 would otherwise raise them.
static int EarVolume(float volume) {
    int v = static_cast<int>(volume);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

static void S_SpatializeOrigin(const vec3_t origin, float master_vol, int *left_vol, int *right_vol, int entchannel) {
    vec3_t source;
    VectorSubtract(origin, listener_origin, source);
    float dist = VectorLength(source);
    // At the listener's own position there is no direction; the near-zero vector is left as it is,
    // which avoids a division by zero and gives both ears the same share.
    if (dist > 0.0001f)
        VectorScale(source, 1.0f / dist, source);
    float dist_mult = DistanceScale(entchannel, dist);

    float lscale, rscale;
    if (dma.channels == 1) {
        lscale = rscale = 0.75f;
    } else {
        // The second axis points left, so the negated product is positive for a source on the
        // right.
        float dot = -DotProduct(source, listener_axis[1]);
        float sep = s_separation->value;
        // With a separation of 0.5, a source straight ahead gives both ears 0.5, and one fully to
        // the right gives 1 and 0. At master volume 255 that is 127 in each ear, or 255 and 0.
        rscale = sep + (1.0f - sep) * dot;
        lscale = sep - (1.0f - sep) * dot;
        if (rscale < 0.0f)
            rscale = 0.0f;
        if (lscale < 0.0f)
            lscale = 0.0f;
    }
    *right_vol = EarVolume(master_vol * dist_mult * rscale);
    *left_vol = EarVolume(master_vol * dist_mult * lscale);
}

// --- Starting sounds -------------------------------------------------------------

// Loads a sound that is not in memory; a failure makes it the default sound.
static void LoadIfNeeded(sfx_t *sfx) {
    if (!sfx->bInMemory) {
        if (!S_LoadSound(sfx))
            sfx->bDefaultSound = true;
        // Set after a failed load too, so that a missing file is not tried again at each start.
        sfx->bInMemory = true;
    }
    SND_TouchSFX(sfx);
}

void S_StartSound(const vec3_t origin, int entityNum, int entchannel, sfxHandle_t sfxHandle) {
    if (!Running())
        return;
    // Without an origin the sound follows its entity, whose number then indexes s_entityPosition.
    // With an origin a number outside the arrays is accepted, and later uses test the range
    // themselves.
    if (!origin && (entityNum < 0 || entityNum >= MAX_SOUND_ENTITIES))
        Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", entityNum);
    // The code below indexes s_knownSfx directly and depends on Com_Error not returning.
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, "S_StartSound: handle %i out of range", sfxHandle);
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    LoadIfNeeded(sfx);
    if (ShowStarts())
        Com_Printf("%i : %s for ent %d, chan=%d\n", s_paintedtime, sfx->sSoundName, entityNum, entchannel);
    if (entchannel < 0)
        Com_Error(ERR_DROP, "S_PickChannel: entchannel<0");

    // Loading comes before this, so a channel is given up only when the sound is ready to take it.
    channel_t *ch = S_PickChannel(entityNum, entchannel);
    if (origin) {
        VectorCopy(origin, ch->origin);
        ch->fixed_origin = 1;
    }
    ch->entnum = entityNum;
    ch->entchannel = entchannel;
    ch->thesfx = sfx;
    ch->startSample = START_AT_NEXT_MIX;
    // The listener's own sounds on channels up to CHAN_BODY play at about three quarters of full
    // volume.
    ch->master_vol = entityNum == listener_number && entchannel <= CHAN_BODY ? 191 : 255;
    // Both ears start at full master volume; S_Respatialize works out distance and direction when
    // it next runs.
    ch->leftvol = ch->rightvol = ch->master_vol;
    // Marks the entity as speaking until S_DoLipSynchs writes its first level.
    if (IsVoice(entchannel) && entityNum >= 0 && entityNum < MAX_SOUND_ENTITIES)
        s_entityWavVol[entityNum] = -1;
    // Copied into the channel, so that two channels playing one sound do not share decoder state.
    if (sfx->pMP3StreamHeader)
        ch->MP3StreamHeader = *sfx->pMP3StreamHeader;
}

void S_StartLocalSound(sfxHandle_t sfxHandle, int channelNum) {
    if (!Running())
        return;
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, "S_StartLocalSound: handle %i out of range", sfxHandle);
    if (listener_number < 0 || listener_number >= MAX_SOUND_ENTITIES)
        Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", listener_number);
    // With no origin and the listener as entity, S_Respatialize keeps both ears at master volume.
    S_StartSound(nullptr, listener_number, channelNum, sfxHandle);
}

void S_StartAmbientSound(const vec3_t origin, int entityNum, unsigned char volume, sfxHandle_t sfxHandle) {
    if (!Running())
        return;
    if (!origin && (entityNum < 0 || entityNum >= MAX_SOUND_ENTITIES))
        Com_Error(ERR_DROP, "S_StartAmbientSound: bad entitynum %i", entityNum);
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, "S_StartAmbientSound: handle %i out of range", sfxHandle);
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    LoadIfNeeded(sfx);
    if (ShowStarts())
        Com_Printf("%i : %s on (%d) Ambient\n", s_paintedtime, sfx->sSoundName, entityNum);

    // The channel is fixed to CHAN_AMBIENT, so an entity's new ambient sound replaces its previous
    // one instead of overlapping it.
    channel_t *ch = S_PickChannel(entityNum, CHAN_AMBIENT);
    if (origin) {
        VectorCopy(origin, ch->origin);
        ch->fixed_origin = 1;
    }
    ch->entnum = entityNum;
    ch->entchannel = CHAN_AMBIENT;
    ch->thesfx = sfx;
    ch->startSample = START_AT_NEXT_MIX;
    // The caller's volume is taken as it is, without the reduction S_StartSound makes for the
    // listener.
    ch->master_vol = ch->leftvol = ch->rightvol = volume;
    if (sfx->pMP3StreamHeader)
        ch->MP3StreamHeader = *sfx->pMP3StreamHeader;
}

// --- Looping sounds --------------------------------------------------------------

static sfx_t *LoopingSfx(sfxHandle_t sfxHandle, const char *rangeMessage) {
    // rangeMessage is used as a format and must hold one %i for the handle.
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, rangeMessage, sfxHandle);
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    LoadIfNeeded(sfx);
    if (!sfx->iSoundLengthInSamples)
        Com_Error(ERR_DROP, "%s has length 0", sfx->sSoundName);
    return sfx;
}

static void AddLoop(sfx_t *sfx, const vec3_t origin, unsigned char volume, int entnum, int entchan) {
    // Makes no bounds check: callers test numLoopSounds against MAX_LOOPSOUNDS first.
    loopSound_t &loop = loopSounds[numLoopSounds++];
    loop.volume = volume;
    VectorCopy(origin, loop.origin);
    loop.sfx = sfx;
    loop.mergeFrame = 0;
    loop.entnum = entnum;
    loop.entchan = entchan;
}

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t, sfxHandle_t sfxHandle, int chan) {
    // When the list is full, further loops are dropped silently. The unnamed vector and its value
    // play no part.
    if (!Running() || numLoopSounds >= MAX_LOOPSOUNDS)
        return;
    sfx_t *sfx = LoopingSfx(sfxHandle, "S_AddLoopingSound: handle %i out of range");
    AddLoop(sfx, origin, 255, entityNum, chan);
}

// Ambient loops have no entity channel: they attenuate as ambient one-shots do.
void S_AddAmbientLoopingSound(const vec3_t origin, unsigned char volume, sfxHandle_t sfxHandle) {
    // Adds the loop under entity 0, at the volume the ambient code has already faded or
    // attenuated.
    if (!Running() || numLoopSounds >= MAX_LOOPSOUNDS)
        return;
    sfx_t *sfx = LoopingSfx(sfxHandle, "S_StartSound: handle %i out of range");
    AddLoop(sfx, origin, volume, 0, CHAN_AMBIENT);
}

void S_StartLocalLoopingSound(sfxHandle_t sfxHandle) {
    if (!Running())
        return;
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, "S_StartLocalLoopingSound: handle %i out of range", sfxHandle);
    if (numLoopSounds >= MAX_LOOPSOUNDS)
        return;
    sfx_t *sfx = LoopingSfx(sfxHandle, "S_StartLocalLoopingSound: handle %i out of range");
    AddLoop(sfx, vec3_origin, 255, listener_number, CHAN_AUTO);
}

// S_AddLoopSounds leaves the list as it is, so whoever submits loops again has to call this first
// or they add up.
void S_ClearLoopingSounds() { numLoopSounds = 0; }

// One channel per distinct sound of the frame's loops, its volumes the sums
// of every loop of that sound.
static void S_AddLoopSounds() {
    loopFrame++;
    for (int i = 0; i < numLoopSounds; i++) {
        // Already summed into the channel of an earlier loop with the same sound.
        if (loopSounds[i].mergeFrame == loopFrame)
            continue;
        sfx_t *sfx = loopSounds[i].sfx;
        int left_total = 0, right_total = 0;
        // Earlier entries need no second look: one with this sound would have merged entry i
        // already.
        for (int j = i; j < numLoopSounds; j++) {
            loopSound_t &loop = loopSounds[j];
            if (loop.sfx != sfx)
                continue;
            int left, right;
            S_SpatializeOrigin(loop.origin, loop.volume, &left, &right, loop.entchan);
            loop.mergeFrame = loopFrame;
            left_total += left;
            right_total += right;
        }
        // Inaudible loops take no channel, so they cannot push out a sound that is heard.
        if (!left_total && !right_total)
            continue;
        if (sfx->pMP3StreamHeader)
            Com_Error(ERR_DROP, "S_AddLoopSounds(): Cannot use streamed MP3 files here for random access (%s)\n",
                      sfx->sSoundName);

        channel_t *ch = nullptr;
        channel_t *candidate = &s_channels[0];
        for (channel_t &c : s_channels) {
            if (!c.thesfx) {
                ch = &c;
                break;
            }
            // Number 0 is also what cleared channels and general ambient sounds carry, so with a
            // listener number of 0 nothing is spared on that account.
            if (c.loopSound || (listener_number && c.entnum == listener_number))
                continue;
            if (c.startSample < candidate->startSample)
                candidate = &c;
        }
        if (!ch)
            ch = candidate;
        if (ShowStarts() && ch->thesfx)
            Com_Printf("^1***kicking %s\n", ch->thesfx->sSoundName);
        S_ClearChannel(ch);
        // Two loops at 100 and 200 sum to 300 and are held at 255, the most a channel may carry.
        ch->leftvol = left_total > 255 ? 255 : left_total;
        ch->rightvol = right_total > 255 ? 255 : right_total;
        // This mark makes the next S_Respatialize clear the channel, so a loop lasts only while it
        // stays in the list.
        ch->loopSound = 1;
        ch->thesfx = sfx;
    }
}

// --- The listener ----------------------------------------------------------------

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (entityNum < 0 || entityNum >= MAX_SOUND_ENTITIES)
        Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    VectorCopy(origin, s_entityPosition[entityNum]);
}

// Expected to run with the loops already submitted and entity positions updated, as it uses both
// at once. The axis vectors are copied, not kept by pointer.
void S_Respatialize(int entityNum, const vec3_t head, vec3_t axis[3], int) {
    if (!Running())
        return;
    listener_number = entityNum;
    VectorCopy(head, listener_origin);
    for (int i = 0; i < 3; i++)
        VectorCopy(axis[i], listener_axis[i]);

    for (channel_t &ch : s_channels) {
        if (!ch.thesfx)
            continue;
        // Loop channels are freed first and built again at the end, so a loop that is gone from
        // the list falls silent.
        if (ch.loopSound) {
            S_ClearChannel(&ch);
            continue;
        }
        // These are heard at master volume in both ears, whatever their distance.
        if (ch.entnum == listener_number || ch.entchannel == CHAN_VOICE_GLOBAL || ch.entchannel == CHAN_ANNOUNCER) {
            ch.leftvol = ch.rightvol = ch.master_vol;
        } else {
            // Channels with their own origin stay where they started; the others take the entity's
            // latest position. The range test protects the array from numbers accepted along with
            // an origin.
            bool followsEntity = !ch.fixed_origin && ch.entnum >= 0 && ch.entnum < MAX_SOUND_ENTITIES;
            const float *origin = followsEntity ? s_entityPosition[ch.entnum] : ch.origin;
            S_SpatializeOrigin(origin, static_cast<float>(ch.master_vol), &ch.leftvol, &ch.rightvol, ch.entchannel);
        }
        // A silent voice keeps its channel, because S_DoLipSynchs needs it and the speaker may
        // come back within range. Other silent sounds are dropped for good.
        if (!IsVoice(ch.entchannel) && !ch.leftvol && !ch.rightvol)
            S_ClearChannel(&ch);
    }
    // Comes last, so that channels just freed are available to the loops.
    S_AddLoopSounds();
}

// --- Stopping --------------------------------------------------------------------

static void ClearOutputRing() {
    if (!dma.buffer)
        return;
    SNDDMA_BeginPainting();
    // Silence is 0x80 in unsigned 8-bit samples and 0 in 16-bit ones. dma.samples counts single
    // samples: 16384 of 16 bits make 32768 bytes.
    memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, static_cast<size_t>(dma.samples) * dma.samplebits / 8);
    SNDDMA_Submit();
}

static void ClearChannelsAndVoices() {
    numLoopSounds = 0;
    for (channel_t &ch : s_channels) {
        if (ch.thesfx) {
            // Clearing thesfx is what marks the channel as free.
            S_ClearChannel(&ch);
            continue;
        }
        // A free channel's decoder state is never read, and starting a sound
        // clears the whole channel first: only its small fields are cleared.
        memset(&ch, 0, offsetof(channel_t, MP3StreamHeader));
        ch.iMP3SlidingDecodeWritePos = 0;
        ch.iMP3SlidingDecodeWindowPos = 0;
    }
    memset(s_entityWavVol, 0, sizeof(s_entityWavVol));
}

// Also works while muted, which S_Init needs, but then leaves the output ring alone.
void S_StopAllSounds() {
    if (!s_soundStarted)
        return;
    S_StopBackgroundTrack();
    s_rawend = 0;
    ClearChannelsAndVoices();
    if (!s_soundMuted)
        ClearOutputRing();
}

// Unlike S_StopAllSounds, this lets the background track go on, and while muted it keeps the raw
// samples.
void S_StopSounds() {
    if (!s_soundStarted)
        return;
    ClearChannelsAndVoices();
    if (!s_soundMuted) {
        s_rawend = 0;
        ClearOutputRing();
    }
}

void S_ClearSoundBuffer() {
    if (!Running())
        return;
    // Drops queued output only; the channels keep their sounds and go on in the next mix.
    s_rawend = 0;
    ClearOutputRing();
}

void S_DisableSounds() {
    // Stopping comes before muting, because S_StopAllSounds clears the output ring only while the
    // mute is off.
    if (s_soundStarted)
        S_StopAllSounds();
    s_soundMuted = 1;
}

void S_CIN_StopSound(sfxHandle_t sfxHandle) {
    if (sfxHandle < 0 || sfxHandle >= s_numSfx)
        Com_Error(ERR_DROP, "S_CIN_StopSound: handle %i out of range", sfxHandle);
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    for (channel_t &ch : s_channels) {
        // A channel silent in both ears does not count, so a sound that is merely out of hearing
        // stays loaded.
        if (ch.thesfx == sfx && (ch.leftvol > 0 || ch.rightvol > 0)) {
            // Freeing stops every channel that plays the track, not only this one.
            SND_FreeSFXMem(sfx);
            return;
        }
    }
}

static void S_Play_f() {
    for (int i = 1; i < Cmd_Argc(); i++) {
        char name[256];
        // "play foo" becomes foo.wav, while a name with a dot anywhere in it is used unchanged.
        if (strchr(Cmd_Argv(i), '.'))
            Y_strncpyz(name, Cmd_Argv(i), sizeof(name));
        else
            Com_sprintf(name, sizeof(name), "%s.wav", Cmd_Argv(i));
        if (!s_soundStarted)
            continue;
        if (strlen(name) >= SOUND_NAME_LENGTH) {
            Com_Printf("^1Sound name exceeds MAX_YPATH - %s\n", name);
            continue;
        }
        sfxHandle_t h = S_RegisterSound(name);
        // Handle 0 is not played; while muted the sound is registered but not started.
        if (h && Running())
            S_StartLocalSound(h, CHAN_LOCAL_SOUND);
    }
}

// --- Lip sync --------------------------------------------------------------------

// Mean of (sample >> 8) squared over up to ten probes, 100 samples apart.
static int MeasureVoice(const channel_t &ch, int offset) {
    const sfx_t *sfx = ch.thesfx;
    int sum = 0, probes = 0;
    // Stops at the end of the sound, so a late offset yields fewer probes and the mean is taken
    // over those alone.
    for (int k = 0; k < 10 && offset + 100 * k < sfx->iSoundLengthInSamples; k++) {
        int sample;
        if (sfx->eSoundCompressionMethod == ct_16) {
            sample = sfx->pSoundData[offset + 100 * k];
        } else if (sfx->eSoundCompressionMethod == ct_MP3) {
            // Bytes of the decode window: every 50 samples, inside its valid part only.
            int64_t at = 2 * static_cast<int64_t>(offset) - ch.iMP3SlidingDecodeWindowPos + 100 * k;
            // Skips what the decoder has already slid past or not yet written; both bytes of the
            // sample must be there.
            if (at < 0 || at + 2 > ch.iMP3SlidingDecodeWritePos)
                break;
            short value;
            // Copied rather than read through a cast pointer, as the window is addressed in bytes
            // and the position need not suit a short.
            memcpy(&value, ch.MP3SlidingDecodeBuffer + at, 2);
            sample = value;
        } else {
            break;
        }
        // The shift keeps the squares small: a sample of 2560 becomes 10 and adds 100, and the
        // largest square is 128 * 128 = 16384.
        sum += (sample >> 8) * (sample >> 8);
        probes++;
    }
    return probes ? sum / probes : 0;
}

void S_DoLipSynchs(int paintedTimeAtStart) {
    // Entities whose voice has ended drop back to 0 here; those still speaking are filled in again
    // below.
    memset(s_entityWavVol, 0, sizeof(s_entityWavVol));
    for (int i = 0; i < MAX_CHANNELS; i++) {
        const channel_t &ch = s_channels[i];
        if (!ch.thesfx || ch.loopSound || !IsVoice(ch.entchannel) || ch.entnum < 0 || ch.entnum >= MAX_SOUND_ENTITIES)
            continue;
        const sfx_t *sfx = ch.thesfx;
        // A voice is measured in the mix where it starts and then whenever the shared timer has
        // run out.
        if (ch.startSample == paintedTimeAtStart || next_amplitude < s_soundtime) {
            int offset = paintedTimeAtStart - ch.startSample;
            if (offset >= 0 && offset < sfx->iSoundLengthInSamples && sfx->pSoundData) {
                float amplitude = static_cast<float>(MeasureVoice(ch, offset));
                float range = sfx->fVolRange;
                // The thresholds scale with the sound's own range: with the default values and a
                // range of 10 they are 3, 40, 60 and 80, so an amplitude of 50 gives level 2.
                int level = amplitude < s_threshold1->value * range   ? -1
                            : amplitude < s_threshold2->value * range ? 1
                            : amplitude < s_threshold3->value * range ? 2
                            : amplitude < s_threshold4->value * range ? 3
                                                                      : 4;
                s_entityWavVol_back[ch.entnum] = level;
            }
        }
        // Between measurements the stored level is published again. If an entity has two voices,
        // the later channel decides.
        s_entityWavVol[ch.entnum] = s_entityWavVol_back[ch.entnum];
        if (s_show->integer == 3)
            Com_Printf("(%i)%i %s vol = %i\n", ch.entnum, i, sfx->sSoundName, s_entityWavVol[ch.entnum]);
    }
    // Moved on after the loop, so that all voices are measured in the same call. 800 samples are
    // about 36 ms at 22050 Hz.
    if (next_amplitude < s_soundtime)
        next_amplitude = s_soundtime + 800;
}

// --- Start-up and shutdown -------------------------------------------------------

static const char *const soundCommands[] = {"play",      "music",     "stopmusic",    "soundlist",
                                            "soundinfo", "soundstop", "mp3_calcvols", "s_dynamic"};

static void S_SoundInfo_f();
static void S_SoundList_f();

void S_Init() {
    Com_Printf("\n------- sound initialization -------\n");
    // The variables are registered before the test of s_initsound, so code that reads them finds
    // valid pointers even when sound is off.
    s_volume = Cvar_Get("s_volume", "0.5", CVAR_ARCHIVE);
    s_volumeVoice = Cvar_Get("s_volumeVoice", "1.0", CVAR_ARCHIVE);
    s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
    s_separation = Cvar_Get("s_separation", "0.5", CVAR_ARCHIVE);
    s_khz = Cvar_Get("s_khz", "22", CVAR_ARCHIVE | CVAR_LATCHED);
    s_allowDynamicMusic = Cvar_Get("s_allowDynamicMusic", "1", CVAR_ARCHIVE);
    s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
    s_show = Cvar_Get("s_show", "0", CVAR_CHEAT_PROTECTED);
    s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT_PROTECTED);
    s_debugdynamic = Cvar_Get("s_debugdynamic", "0", 0);
    s_threshold1 = Cvar_Get("s_threshold1", "0.3", 0);
    s_threshold2 = Cvar_Get("s_threshold2", "4", 0);
    s_threshold3 = Cvar_Get("s_threshold3", "6", 0);
    s_threshold4 = Cvar_Get("s_threshold4", "8", 0);
    s_language = Cvar_Get("s_language", "english", CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART);
    MP3_InitCvars();
    s_initsound = Cvar_Get("s_initsound", "1", 0);

    if (!s_initsound->integer) {
        s_soundStarted = 0;
        Com_Printf("not initializing.\n");
        Com_Printf("------------------------------------\n");
        return;
    }

    // The names must match soundCommands, from which S_Shutdown removes them; a new command
    // belongs in both places.
    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("music", S_Music_f);
    Cmd_AddCommand("stopmusic", S_StopMusic_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cmd_AddCommand("soundstop", S_StopAllSounds);
    Cmd_AddCommand("mp3_calcvols", S_MP3_CalcVols_f);
    Cmd_AddCommand("s_dynamic", S_SetDynamicMusic_f);

    if (!SNDDMA_Init()) {
        // The ambient group is set up without a device too, so precache names can still be
        // collected.
        AS_Init();
        return;
    }
    // Set before S_StopAllSounds, which would otherwise return at once; the mute set next keeps
    // that call from writing to the output ring.
    s_soundStarted = 1;
    s_soundMuted = 1;
    S_ResetSoundtime();
    S_StopAllSounds();
    AS_Init();
}

void S_Shutdown() {
    if (!s_soundStarted)
        return;
    // Sample memory goes while the device is still up; slot 0 is left out. The slots themselves
    // remain in the table.
    for (int i = 1; i < s_numSfx; i++)
        SND_FreeSFXMem(&s_knownSfx[i]);
    S_FreeMusicData();
    SNDDMA_Shutdown();
    s_soundStarted = 0;
    for (const char *name : soundCommands)
        Cmd_RemoveCommand(name);
    AS_Free();
}

// --- Diagnostics -----------------------------------------------------------------

static float Megabytes(int bytes) { return static_cast<float>(bytes) * (1.0f / 1024.0f) * (1.0f / 1024.0f); }

// Z_Size is asked only about real blocks; a sound without data counts as 0.
static int BlockSize(void *block) { return block ? Z_Size(block) : 0; }

void S_DisplayFreeMemory() {
    int sounds = SND_MemUsed();
    int music = Z_MemSize(TAG_SND_DYNAMICMUSIC);
    if (!sounds && !music)
        return;
    Com_Printf("\n%.2fMB audio data:  ( %.2fMB WAV/MP3 ) + ( %.2fMB Music )\n", Megabytes(sounds + music),
               Megabytes(sounds), Megabytes(music));
    int level = RE_RegisterMedia_GetLevel();
    int thisLevel = 0;
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        // Counts only sounds last used on the current level, so this can be well below the total
        // above.
        if (sfx->iLastLevelUsedOn == level)
            thisLevel += BlockSize(sfx->pSoundData) + BlockSize(sfx->pMP3StreamHeader);
    }
    Com_Printf("%.2fMB in sfx_t alloc data (WAV/MP3) loaded this level\n", Megabytes(thisLevel));
}

static void S_SoundInfo_f() {
    Com_Printf("----- Sound Info -----\n");
    if (!s_soundStarted) {
        Com_Printf("sound system not started\n");
    } else {
        // Prints 1 for two output channels and 0 for mono, to be read as a yes or no.
        Com_Printf("%5d stereo\n", dma.channels - 1);
        Com_Printf("%5d samples\n", dma.samples);
        Com_Printf("%5d samplebits\n", dma.samplebits);
        Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
        Com_Printf("%5d speed\n", dma.speed);
        Com_Printf("%p dma buffer\n", static_cast<void *>(dma.buffer));
        S_MusicInfo();
    }
    S_DisplayFreeMemory();
    Com_Printf("----------------------\n");
}

// True when the name ends in one digit above cap and the same name ending
// in "1" is in the table.
static bool VariantCapped(const char *name, int cap) {
    int length = static_cast<int>(strlen(name));
    if (length < 3)
        return false;
    char last = name[length - 1], before = name[length - 2];
    // Two digits at the end are not taken as a variant number: with cap 2, "pain3" can be capped
    // but "pain13" cannot.
    if (last < '0' || last > '9' || (before >= '0' && before <= '9') || last - '0' <= cap)
        return false;
    char first[SOUND_NAME_LENGTH];
    Y_strncpyz(first, name, sizeof(first));
    // "pain3" is looked up as "pain1"; without that first variant the digit is taken as part of an
    // ordinary name.
    first[length - 1] = '1';
    return SND_LookupName(first) != nullptr;
}

static void S_SoundList_f() {
    bool wavOnly = false, shouldBeMp3 = false;
    int cap = 0;
    if (Cmd_Argc() == 2) {
        // An unknown word sets no option and gives the full list.
        const char *arg = Cmd_Argv(1);
        if (!Y_stricmp(arg, "wavonly"))
            wavOnly = true;
        else if (!Y_stricmp(arg, "shouldbeMP3"))
            shouldBeMp3 = true;
        else if (arg[0] >= '1' && arg[0] <= '3' && !arg[1])
            cap = arg[0] - '0';
    } else {
        Com_Printf("( additional (mutually exclusive) options available:\n'wavonly', 'ShouldBeMP3', '1'/'2'/'3' "
                   "for %%d-variant capping )\n");
    }
    Com_Printf("\n");
    Com_Printf("                    InMemory?\n");
    Com_Printf("                    |\n");
    Com_Printf("                    |  LevelLastUsedOn\n");
    Com_Printf("                    |  |\n");
    Com_Printf("                    |  |\n");
    Com_Printf(" Slot   Smpls Type  |  |   Name\n");

    // May be null if the variable was not registered; the size limit below is then 0.
    cvar_t *overhead = Cvar_FindVar("s_mp3overhead");
    int totalSamples = 0, totalBytes = 0;
    for (int i = 0; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (wavOnly && sfx->eSoundCompressionMethod != ct_16)
            continue;
        // Keeps loaded sounds without a stream header whose data is larger than s_mp3overhead.
        if (shouldBeMp3 && (sfx->bDefaultSound || sfx->pMP3StreamHeader ||
                            BlockSize(sfx->pSoundData) <= (overhead ? overhead->integer : 0)))
            continue;
        bool capped = cap && VariantCapped(sfx->sSoundName, cap);
        // Sounds that failed to load get a short line and do not enter the totals.
        if (sfx->bDefaultSound) {
            Com_Printf("%5d Missing file: \"%s\"\n", i, sfx->sSoundName);
            continue;
        }
        Com_Printf("%5d %7i [%s] %s %2d %s", i, sfx->iSoundLengthInSamples,
                   sSoundCompressionMethodStrings[sfx->eSoundCompressionMethod], sfx->bInMemory ? "y" : "n",
                   sfx->iLastLevelUsedOn, sfx->sSoundName);
        if (capped)
            Com_Printf("   ( Skipping, variant capped )");
        Com_Printf("\n");
        // Capped variants are listed but left out, so the totals show what would remain under the
        // chosen cap.
        if (sfx->bInMemory && !capped) {
            totalSamples += sfx->iSoundLengthInSamples;
            totalBytes += BlockSize(sfx->pSoundData) + (sfx->pMP3StreamHeader ? sizeof(MP3STREAM) : 0);
        }
    }
    Com_Printf(" Slot   Smpls Type  In? Lev  Name\n");
    Com_Printf("Total resident samples: %i %s ( not mem usage, see 'meminfo' ).\n", totalSamples,
               wavOnly ? "(WAV only)" : "");
    Com_Printf("%d out of %d sfx_t slots used\n", s_numSfx, MAX_SFX);
    Com_Printf("%.2fMB bytes used when counting sfx_t->pSoundData + MP3 headers (if any)\n", Megabytes(totalBytes));
    S_DisplayFreeMemory();
}
