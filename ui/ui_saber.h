// The saber files as the menus read them: one text of every ".sab" file of
// ext_data/sabers, queried by saber name and key, the colour and type names,
// and the blade shaders.
#pragma once

#include "ui/ui_local.h"

constexpr int MAX_SABER_DATA_SIZE = 0x80000;  // the whole text, terminator included

enum saber_colors_t { SABER_RED, SABER_ORANGE, SABER_YELLOW, SABER_GREEN, SABER_BLUE, SABER_PURPLE };

enum saberType_t {
    SABER_NONE,
    SABER_SINGLE,
    SABER_STAFF,
    SABER_DAGGER,
    SABER_BROAD,
    SABER_PRONG,
    SABER_ARC,
    SABER_SAI,
    SABER_CLAW,
    SABER_LANCE,
    SABER_STAR,
    SABER_TRIDENT,
    SABER_MORL_SWORD
};

extern char SaberParms[MAX_SABER_DATA_SIZE];
extern int ui_saber_parms_parsed;
extern qhandle_t redSaberGlowShader, redSaberCoreShader, orangeSaberGlowShader, orangeSaberCoreShader;
extern qhandle_t yellowSaberGlowShader, yellowSaberCoreShader, greenSaberGlowShader, greenSaberCoreShader;
extern qhandle_t blueSaberGlowShader, blueSaberCoreShader, purpleSaberGlowShader, purpleSaberCoreShader;

// Reads one token: 0 when it is the literal, else 1 after a message.
int UI_ParseLiteral(const char **data, const char *literal);
// 1 and the value, cut to outSize, when the saber's block holds the key.
int UI_SaberParseParm(const char *saberName, const char *key, char *out, int outSize);
int UI_SaberModelForSaber(const char *saberName, char *out, int outSize);
int UI_SaberSkinForSaber(const char *saberName, char *out, int outSize);
int UI_SaberTypeForSaber(const char *saberName, char *out, int outSize);
int UI_SaberProperNameForSaber(const char *saberName, char *out, int outSize);
int UI_SaberNumBladesForSaber(const char *saberName);  // 1 to 8
int UI_SaberShouldDrawBlade(const char *saberName, int bladeNum);
float UI_SaberBladeLengthForSaber(const char *saberName, int bladeNum);
float UI_SaberBladeRadiusForSaber(const char *saberName, int bladeNum);
saber_colors_t TranslateSaberColor(const char *name);
saberType_t TranslateSaberType(const char *name);

// The blades, drawn as two scene entities each (a glow and a core line) in
// the shaders of their colour. Nothing calls them yet: the previews show the
// hilts alone.
// The colour chosen for saber 0 or 1 ("ui_saber_color", "ui_saber2_color").
saber_colors_t UI_SaberBladeColor(int saberNum);
void UI_DoSaber(const vec3_t origin, const vec3_t dir, float length, float radius, saber_colors_t color);
// One blade of the saber whose hilt is model saberModel of the item's
// instance; origin and axis place the item's entity in the scene.
void UI_SaberDrawBlade(itemDef_s *item, const char *saberName, int saberModel, int saberNum, int bladeNum,
                       const vec3_t origin, const vec3_t axis[3]);
// Every blade of the item's sabers: a character preview's move-list sabers on
// the hilts attached to it, or a saber item's "ui_saber"/"ui_saber2" on its
// own model; origin and angles are those of the item's entity.
void UI_SaberDrawBlades(itemDef_s *item, const vec3_t origin, const vec3_t angles);
