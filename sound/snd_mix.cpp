// The mixer: once per frame it reads the play position, then paints the
// raw-sample stream s_rawsamples and every audible channel into paintbuffer
// and writes that into the output ring `dma` ahead of the play position.
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "sound/snd_local.h"

// Both clocks count frames, one left/right pair each, since the last reset: s_soundtime is the
// frame at the play position, s_paintedtime the first frame still to be mixed.
int s_soundtime;
int s_paintedtime;
// End of the raw stream on the same clock. The slot in s_rawsamples is this value masked with
// MAX_RAW_SAMPLES - 1, so that size must stay a power of two.
int s_rawend;
samplePair_t s_rawsamples[MAX_RAW_SAMPLES];

// Entry 0 stands for frame s_paintedtime. Values carry 8 extra low bits for volume, which Clamp16
// removes.
static samplePair_t paintbuffer[PAINTBUFFER_SIZE];
static short tempMP3Buffer[PAINTBUFFER_SIZE];

// The last play position read (16-bit values) and the ring wraps seen.
static int oldsamplepos;
static int buffers;

samplePair_t *S_GetRawSamplePointer() { return s_rawsamples; }

// --- Output timing ---------------------------------------------------------------

void S_ResetSoundtime() {
    s_soundtime = s_paintedtime = 0;
    // With the old position at 0 as well, the next read cannot look like a wrap.
    oldsamplepos = buffers = 0;
}

void S_GetSoundtime() {
    int fullsamples = dma.samples / dma.channels;
    int samplepos = SNDDMA_GetDMAPos();
    // A position below the last one means the ring has wrapped. One call can count a single wrap,
    // so calls must come more often than the ring takes to play through.
    if (samplepos < oldsamplepos) {
        buffers++;
        // About 6.7 hours at 44.1 kHz: start the clocks again before they overflow.
        if (s_paintedtime > 0x40000000) {
            buffers = 0;
            S_StopAllSounds();
        }
    }
    oldsamplepos = samplepos;
    // With 16384 values in stereo the ring holds 8192 frames; after 2 wraps, position 1000 gives 2
    // * 8192 + 500 = frame 16884.
    s_soundtime = buffers * fullsamples + samplepos / dma.channels;

    // Every frame mixes again from just ahead of the play position.
    if (dma.submission_chunk > 255)
        s_paintedtime = s_soundtime + dma.submission_chunk;
    else
        s_paintedtime = static_cast<int>(s_mixPreStep->value * static_cast<float>(dma.speed)) + s_soundtime;
}

void S_Update_() {
    if (!s_soundStarted || s_soundMuted)
        return;
    // Kept because S_PaintChannels moves s_paintedtime on, while the lip synch below needs the
    // time at which this mix began.
    const int paintedAtStart = s_paintedtime;

    for (channel_t &ch : s_channels) {
        if (!ch.thesfx || ch.loopSound)
            continue;
        // The marker value must give way to a real frame before the end test can use it. That test
        // adds in 64 bits, so a late start plus a long sound cannot overflow.
        if (ch.startSample == START_AT_NEXT_MIX)
            ch.startSample = paintedAtStart;
        else if (paintedAtStart >= static_cast<int64_t>(ch.startSample) + ch.thesfx->iSoundLengthInSamples)
            ch.thesfx = nullptr;
    }

    int endtime = static_cast<int>(s_mixahead->value * static_cast<float>(dma.speed)) + s_soundtime;
    // Rounds up to a whole submission chunk, which must be a power of two: with a chunk of 512,
    // 5000 becomes 5511 & ~511 = 5120.
    endtime = (endtime + dma.submission_chunk - 1) & ~(dma.submission_chunk - 1);
    int ringFrames = dma.samples >> (dma.channels - 1);
    // Painting further than one ring would overwrite frames not yet played. Compared as unsigned,
    // a negative distance becomes huge and gets the same cap.
    if (static_cast<unsigned>(endtime - s_soundtime) > static_cast<unsigned>(ringFrames))
        endtime = s_soundtime + ringFrames;

    // The ring is written between these two calls, from S_TransferPaintBuffer inside
    // S_PaintChannels.
    SNDDMA_BeginPainting();
    S_PaintChannels(endtime);
    SNDDMA_Submit();
    S_DoLipSynchs(paintedAtStart);
}

// --- Writing the ring ------------------------------------------------------------

static int Clamp16(int value) {
    // Drops the 8 volume bits first, then saturates, so that a loud sum of channels flattens at
    // the limit instead of wrapping to the opposite sign in the cast to short.
    value >>= 8;
    return value > 32767 ? 32767 : value < -32768 ? -32768 : value;
}

static void S_WriteLinearBlastStereo16(const samplePair_t *in, short *out, int frames) {
    for (int i = 0; i < frames; i++) {
        out[2 * i] = static_cast<short>(Clamp16(in[i].left));
        out[2 * i + 1] = static_cast<short>(Clamp16(in[i].right));
    }
}

// Two linear runs at most: up to the ring's end, then from its start.
static void S_TransferStereo16(short *ring, int endtime) {
    const int ringFrames = dma.samples >> 1;
    const samplePair_t *in = paintbuffer;
    for (int t = s_paintedtime; t < endtime;) {
        // Works as a remainder because the ring length is a power of two. With 8192 frames,
        // painting 8000 to 8500 writes 192 frames at 8000 and then 308 at 0.
        int position = t & (ringFrames - 1);
        int frames = ringFrames - position;
        if (frames > endtime - t)
            frames = endtime - t;
        S_WriteLinearBlastStereo16(in, ring + 2 * position, frames);
        in += frames;
        t += frames;
    }
}

void S_TransferPaintBuffer(int endtime) {
    if (s_testsound && s_testsound->integer) {
        for (int t = s_paintedtime; t < endtime; t++) {
            // The tone replaces the mix. Its phase comes from the absolute frame, so it runs on
            // smoothly between steps, and the factor 256 supplies the bits that Clamp16 shifts
            // out.
            int v = static_cast<int>(sin(t * 0.1) * 20000 * 256);
            paintbuffer[t - s_paintedtime].left = paintbuffer[t - s_paintedtime].right = v;
        }
    }
    if (!dma.buffer)
        return;
    if (dma.samplebits == 16 && dma.channels == 2) {
        S_TransferStereo16(reinterpret_cast<short *>(dma.buffer), endtime);
        return;
    }
    if (dma.samplebits != 16 && dma.samplebits != 8)
        return;

    // Mono takes the left value of each pair, 8-bit stereo both in turn.
    const int *in = &paintbuffer[0].left;
    // A step of 2 skips the right values for mono, a step of 1 takes both for stereo. This relies
    // on left and right being adjacent ints in samplePair_t.
    const int step = 3 - dma.channels;
    const int64_t mask = dma.samples - 1;
    // Frame times channels can pass 32 bits when the clock nears its restart limit, hence the
    // 64-bit product. The index counts single values, not frames.
    int64_t index = (static_cast<int64_t>(s_paintedtime) * dma.channels) & mask;
    int count = (endtime - s_paintedtime) * dma.channels;
    for (int i = 0; i < count; i++, in += step, index = (index + 1) & mask) {
        int value = Clamp16(*in);
        // 8-bit output is unsigned around 128: -32768 is stored as 0, silence as 128 and 32767 as
        // 255.
        if (dma.samplebits == 16)
            reinterpret_cast<short *>(dma.buffer)[index] = static_cast<short>(value);
        else
            dma.buffer[index] = static_cast<byte>(((value >> 8) + 128) & 255);
    }
}

// --- Painting --------------------------------------------------------------------

// Volume factors of 0 to 256 (the variables at 0 to 1) keep every product
// sample * ear volume * factor within 32 bits.
static int VolumeFactor(const cvar_t *var) {
    int factor = static_cast<int>(var->value * 256);
    return factor < 0 ? 0 : factor > 256 ? 256 : factor;
}

static void PaintSamples(const short *samples, int count, int leftvol, int rightvol, int factor, samplePair_t *out) {
    // One shift by 8 leaves the scale Clamp16 expects: sample 1000 at ear volume 128 and factor
    // 256 adds 128000, which comes out as 500. Adding to the pair is what mixes the channels.
    const int left = leftvol * factor, right = rightvol * factor;
    for (int j = 0; j < count; j++) {
        out[j].left += (samples[j] * left) >> 8;
        out[j].right += (samples[j] * right) >> 8;
    }
}

static void S_PaintChannelFromMP3(channel_t *ch, int count, int sampleOffset, samplePair_t *out, int factor) {
    // The decoded samples pass through one shared buffer, so count must not exceed
    // PAINTBUFFER_SIZE; the step length chosen in S_PaintChannels ensures it.
    MP3Stream_GetSamples(ch, sampleOffset, count, tempMP3Buffer, 0);
    PaintSamples(tempMP3Buffer, count, ch->leftvol, ch->rightvol, factor, out);
}

// One channel over the step [s_paintedtime, end); a loop repeats from its start.
static void PaintChannel(channel_t *ch, int end, int factor) {
    const sfx_t *sfx = ch->thesfx;
    const int length = sfx->iSoundLengthInSamples;
    // Freed samples (the sound was purged) paint nothing.
    if (!sfx->pSoundData || length <= 0)
        return;
    int t = s_paintedtime;
    // A sound that starts inside this step leaves the frames before its start untouched; one that
    // starts at or after the end skips the loop below.
    if (!ch->loopSound && ch->startSample > t)
        t = ch->startSample;
    while (t < end) {
        // A loop takes its phase from the global clock, not from its start. At length 1000,
        // painting 2300 to 3200 reads 700 samples from offset 300, then 200 from offset 0.
        int offset = ch->loopSound ? t % length : t - ch->startSample;
        int count = end - t;
        if (offset + count > length)
            count = length - offset;
        // A one-shot sound that has already run out gets a zero or negative count here.
        if (count <= 0)
            return;
        samplePair_t *out = paintbuffer + (t - s_paintedtime);
        if (sfx->eSoundCompressionMethod == ct_MP3)
            S_PaintChannelFromMP3(ch, count, offset, out, factor);
        else
            PaintSamples(sfx->pSoundData + offset, count, ch->leftvol, ch->rightvol, factor, out);
        t += count;
        if (!ch->loopSound)
            return;
    }
}

void S_PaintChannels(int endtime) {
    const int effectVolume = VolumeFactor(s_volume);
    const int voiceVolume = VolumeFactor(s_volumeVoice);
    while (s_paintedtime < endtime) {
        int end = endtime;
        if (endtime - s_paintedtime > PAINTBUFFER_SIZE)
            end = s_paintedtime + PAINTBUFFER_SIZE;

        // The raw stream comes first; reading it does not consume it.
        int t = s_paintedtime;
        // Raw pairs are copied, not added, so they form the base the channels are mixed onto. They
        // already carry their own volume, and the two volume variables leave them alone.
        if (s_rawend >= s_paintedtime) {
            int stop = s_rawend < end ? s_rawend : end;
            for (; t < stop; t++)
                paintbuffer[t - s_paintedtime] = s_rawsamples[t & (MAX_RAW_SAMPLES - 1)];
        }
        // Clears whatever the stream did not cover; otherwise the channels would add to the
        // previous step's mix.
        memset(paintbuffer + (t - s_paintedtime), 0, (end - t) * sizeof(samplePair_t));

        for (channel_t &ch : s_channels) {
            if (!ch.thesfx || (ch.leftvol <= 0 && ch.rightvol <= 0))
                continue;
            bool voice = ch.entchannel >= CHAN_VOICE && ch.entchannel <= CHAN_VOICE_GLOBAL;
            PaintChannel(&ch, end, voice ? voiceVolume : effectVolume);
        }

        // Must come before s_paintedtime moves, since the transfer takes paintbuffer[0] to be that
        // frame.
        S_TransferPaintBuffer(end);
        s_paintedtime = end;
    }
}

// --- The raw-sample stream -------------------------------------------------------

static void PutRaw(int left, int right, bool first) {
    // A slot still holds the pair from MAX_RAW_SAMPLES frames earlier until a write with `first`
    // set replaces it; other writes add to it.
    samplePair_t &pair = s_rawsamples[s_rawend++ & (MAX_RAW_SAMPLES - 1)];
    if (first) {
        pair.left = left;
        pair.right = right;
    } else {
        pair.left += left;
        pair.right += right;
    }
}

static int Sample16(const byte *data, int index) {
    short value;
    // Copying the bytes avoids a misaligned read, as the data may start at an odd address.
    memcpy(&value, data + 2 * index, 2);
    return value;
}

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume, int firstFlag) {
    if (!s_soundStarted || s_soundMuted)
        return;
    // The play position has overtaken the stream, so new data restarts at the present instead of
    // landing in the past.
    if (s_rawend < s_soundtime) {
        Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", s_rawend, s_soundtime);
        s_rawend = s_soundtime;
    }
    // Up to 256 (volume 1.0): a 16-bit value times it stays far inside 32 bits.
    int intVolume = static_cast<int>(volume * 256);
    intVolume = intVolume < 0 ? 0 : intVolume > 256 ? 256 : intVolume;
    // Source frames per output frame: 22050 Hz into 44100 Hz gives 0.5, so output frame 5 reads
    // source frame 2. Frames are repeated or skipped, not interpolated.
    const float scale = static_cast<float>(rate) / static_cast<float>(dma.speed);
    const bool first = firstFlag != 0;

    // One ring's worth at most: more would overwrite this call's own frames.
    if (channels == 2 && width == 2 && scale == 1.0f) {
        int frames = samples < MAX_RAW_SAMPLES ? samples : MAX_RAW_SAMPLES;
        for (int i = 0; i < frames; i++)
            PutRaw(Sample16(data, 2 * i) * intVolume, Sample16(data, 2 * i + 1) * intVolume, first);
    } else if ((channels == 1 || channels == 2) && (width == 1 || width == 2)) {
        for (int i = 0; i < MAX_RAW_SAMPLES; i++) {
            int src = static_cast<int>(static_cast<float>(i) * scale);
            // Ends the loop when the source runs out; with zero samples it stops at the first
            // frame.
            if (src >= samples || src < 0)
                break;
            int left, right;
            if (width == 2 && channels == 2) {
                left = Sample16(data, 2 * src) * intVolume;
                right = Sample16(data, 2 * src + 1) * intVolume;
            } else if (width == 2) {
                left = right = Sample16(data, src) * intVolume;
            } else if (channels == 2) {
                // The extra 256 lifts an 8-bit value to the 16-bit range, so both widths reach the
                // mixer at the same scale.
                left = static_cast<signed char>(data[2 * src]) * intVolume * 256;
                right = static_cast<signed char>(data[2 * src + 1]) * intVolume * 256;
            } else {
                // Silence is 128 here. A byte of 192 at full volume gives 64 * 256 * 256 =
                // 4194304, which Clamp16 turns into 16384.
                left = right = (static_cast<int>(data[src]) - 128) * intVolume * 256;
            }
            PutRaw(left, right, first);
        }
    }

    // Being more than a ring ahead means slots for frames from s_soundtime on have been reused;
    // this reports it and leaves the stream as it is.
    if (s_rawend > s_soundtime + MAX_RAW_SAMPLES)
        Com_DPrintf("S_RawSamples: overflowed %i > %i\n", s_rawend, s_soundtime);
}
