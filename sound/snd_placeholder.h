// Probes of the sound folder's placeholders: a test sets them to see what
// reaches the MP3 side. Go with cl_mp3_placeholder.cpp.
#pragma once

// Told the name of every file that the loader hands to MP3_IsValid; the
// placeholder then refuses the file.
extern void (*snd_placeholderMp3Offered)(const char *filename);
