// Placeholder for layer III until its decoder lands: set-up refuses every
// layer III stream, so the interface reports that the decoder failed to
// initialise, and the frame routine consumes and produces nothing.
#include "mp3/mp3_decoder.h"

int L3audio_decode_init(const MP3HEADER *h, int framebytes_arg, int reduction, int convert, int freq_limit) {
    return 0;
}

MP3INOUT L3audio_decode(const byte *frame, void *pcm) { return {0, 0}; }
