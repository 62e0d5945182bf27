// The character preview's own records: the animation-name table, the animation
// sets read from the models' "animation.cfg" files, and the readers of those
// files and of the models' "sounds.cfg".
#pragma once

#include <cstdint>

#include "common/y_shared.h"
#include "ui/ui_local.h"

constexpr int MAX_ANIMATIONS = 1544;
constexpr int MAX_ANIM_FILES = 4;
constexpr int MAX_ANIM_CFG = 80000;  // the buffer an animation file's text is copied into

// One animation of a model's animation file.
struct animation_t {
    uint16_t firstFrame;
    uint16_t numFrames;
    int16_t frameLerp;  // ms per frame, never 0; negative plays backwards
    int8_t loopFrames;  // -1: the animation does not loop
};

struct animFileSet_t {
    char filename[64];  // the folder of the model's animation file
    animation_t animations[MAX_ANIMATIONS];
};

// The 1544 animation names by number, ended by a row without a name.
extern stringID_table_s animTable[MAX_ANIMATIONS + 1];
extern animFileSet_t ui_knownAnimFileSets[MAX_ANIM_FILES];
extern int ui_numKnownAnimFileSets;

// Builds animTable; every reader of it calls this first.
void UI_InitAnimTable();
// The set of the animation file's folder, reading its animation.cfg when new:
// 1 and its index, or 0 and -1.
int UI_ParseAnimFileSet(const char *animFileName, int *animFileIndex);
// Reads an animation.cfg into the set being added; 1 when it was read.
int UI_ParseAnimationFile(const char *path);
// The ms per frame of a rate in frames per second.
int16_t UI_FrameLerpForRate(float framesPerSecond);

// A model of an item's skeletal instance, or null.
CKrael2Info *UI_ItemModel(itemDef_s *item, int index);

// Reads a sounds.cfg text in place: its first line is the voice folder (the
// text is cut after it) and an "f" on its last line marks a female voice.
// Returns 1 for a female voice.
int UI_ParseCharacterSounds(char *text, int length);
// The "updatecharcvars" script: the voice folder and sex of "ui_char_model"
// into "snd" and "sex", then the "ui_char_" choices into the "g_char_" cvars.
void UI_UpdateCharacterCvars();
