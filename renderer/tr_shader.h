// Shader records: wave forms, texture bundles and their modifications, vertex
// deformations, stages, sky and fog parameters and the shader itself, with the
// enumerations the script language selects and the two flag tables.
#pragma once

#include <cstdint>

struct image_s;
struct shader_s;
struct fogParms_t;

constexpr int MAX_SHADER_STAGES = 8;
constexpr int MAX_SHADER_DEFORMS = 3;
constexpr int TR_MAX_TEXMODS = 4;
constexpr int MAX_IMAGE_ANIMATIONS = 32;

enum genFunc_t : int32_t {
    GENFUNC_NONE,
    GENFUNC_SIN,
    GENFUNC_SQUARE,
    GENFUNC_TRIANGLE,
    GENFUNC_SAWTOOTH,
    GENFUNC_INVERSE_SAWTOOTH,
    GENFUNC_NOISE,
    GENFUNC_RANDOM
};

struct waveForm_t {
    genFunc_t func;
    float base;
    float amplitude;
    float phase;      // in periods
    float frequency;  // periods per second; the threshold of GENFUNC_RANDOM
};

enum texMod_t : int32_t {
    TCMOD_NONE,
    TCMOD_TRANSFORM,
    TCMOD_TURB,
    TCMOD_SCROLL,
    TCMOD_SCALE,
    TCMOD_STRETCH,
    TCMOD_ROTATE,
    TCMOD_ENTITY_TRANSLATE
};

struct texModInfo_t {
    texMod_t type;
    waveForm_t wave;
    float matrix[2][2];
    float translate[2];  // also scale factors, scroll speeds and (first) degrees per second
};

enum deform_t : int32_t {
    DEFORM_NONE,
    DEFORM_WAVE,
    DEFORM_NORMALS,
    DEFORM_BULGE,
    DEFORM_MOVE,
    DEFORM_PROJECTION_SHADOW,
    DEFORM_AUTOSPRITE,
    DEFORM_AUTOSPRITE2,
    DEFORM_TEXT0,
    DEFORM_TEXT7 = DEFORM_TEXT0 + 7
};

struct deformStage_t {
    deform_t deformation;
    float moveVector[3];
    waveForm_t deformationWave;
    float deformationSpread;  // 1 / div
    float bulgeWidth;
    float bulgeHeight;
    float bulgeSpeed;
};

enum texCoordGen_t : int32_t {
    TEXGEN_NONE,
    TEXGEN_IDENTITY,
    TEXGEN_LIGHTMAP,
    TEXGEN_LIGHTMAP1,
    TEXGEN_LIGHTMAP2,
    TEXGEN_LIGHTMAP3,
    TEXGEN_TEXTURE,
    TEXGEN_ENVIRONMENT,
    TEXGEN_FOG,
    TEXGEN_VECTOR
};

struct textureBundle_t {
    // One image; with two or more animation frames an array of them.
    union {
        image_s *image;
        image_s **images;
    };
    texCoordGen_t tcGen;
    float (*tcGenVectors)[3];  // two vectors for TEXGEN_VECTOR
    texModInfo_t *texMods;
    int16_t numTexMods;
    int16_t numImageAnimations;
    float imageAnimationSpeed;  // frames per second
    bool isLightmap;
    bool oneShotAnimMap;
    bool isVideoMap;
    int32_t videoMapHandle;
};

enum colorGen_t : int32_t {
    COLORGEN_NONE,
    COLORGEN_IDENTITY_LIGHTING,
    COLORGEN_IDENTITY,
    COLORGEN_SKIP,
    COLORGEN_ENTITY,
    COLORGEN_ONE_MINUS_ENTITY,
    COLORGEN_EXACT_VERTEX,
    COLORGEN_VERTEX,
    COLORGEN_ONE_MINUS_VERTEX,
    COLORGEN_WAVE,
    COLORGEN_LIGHTING_DIFFUSE,
    COLORGEN_LIGHTING_DIFFUSE_ENTITY,
    COLORGEN_FOG,
    COLORGEN_CONST,
    COLORGEN_LIGHTMAP_STYLE
};

enum alphaGen_t : int32_t {
    ALPHAGEN_IDENTITY,
    ALPHAGEN_SKIP,
    ALPHAGEN_ENTITY,
    ALPHAGEN_ONE_MINUS_ENTITY,
    ALPHAGEN_VERTEX,
    ALPHAGEN_ONE_MINUS_VERTEX,
    ALPHAGEN_LIGHTING_SPECULAR,
    ALPHAGEN_WAVE,
    ALPHAGEN_PORTAL,
    ALPHAGEN_VERTEX_STAGE,
    ALPHAGEN_CONST,
    ALPHAGEN_DOT,
    ALPHAGEN_ONE_MINUS_DOT
};

enum fogAdjust_t : int32_t { FOGADJUST_NONE, FOGADJUST_RGB, FOGADJUST_RGBA, FOGADJUST_ALPHA };

// Drawn by the surface-sprite pass; the parser fills it.
struct surfaceSpriteParms_t {
    uint32_t type;  // 0 none, 1 vertical, 2 oriented, 3 effect, 4 weather effect, 5 flattened
    float width, height, density;
    float wind, windIdle;
    float fadeDist, fadeMax, fadeScale;
    float fxAlphaStart, fxAlphaEnd, fxDuration;
    float vertSkew;
    float variance[2];
    float fxGrow[2];
    int32_t facing;  // 0 normal, 1 up, 2 down, 3 any angle
};

struct shaderStage_t {
    bool active;
    bool isDetail;
    uint8_t index;  // among the kept stages
    uint8_t lightmapStyle;
    textureBundle_t bundle[2];
    waveForm_t rgbWave;
    colorGen_t rgbGen;
    waveForm_t alphaWave;
    alphaGen_t alphaGen;
    uint8_t constantColor[4];
    uint32_t stateBits;
    fogAdjust_t fogAdjust;
    surfaceSpriteParms_t *ss;
    bool glow;
};

struct skyParms_t {
    float cloudHeight;
    image_s *outerbox[6];  // rt, lf, bk, ft, up, dn
};

enum fogPass_t : int32_t { FOGPASS_NONE, FOGPASS_EQUAL, FOGPASS_LEQUAL };

enum shaderSort_t {
    SS_BAD = 0,
    SS_PORTAL = 1,
    SS_SKY = 2,
    SS_OPAQUE = 3,
    SS_DECAL = 4,
    SS_SEE_THROUGH = 5,
    SS_BANNER = 6,
    SS_INSIDE = 7,
    SS_MID_INSIDE = 8,
    SS_MIDDLE = 9,
    SS_MID_OUTSIDE = 10,
    SS_OUTSIDE = 11,
    SS_FOG = 12,
    SS_UNDERWATER = 13,
    SS_BLEND = 14,
    SS_ADDITIVE = 15,
    SS_NEAREST = 21
};

constexpr int MAXLIGHTMAPS = 4;
constexpr int LIGHTMAP_NONE = -1;
constexpr int LIGHTMAP_FULLBRIGHT = -2;
constexpr int LIGHTMAP_VERTEX = -3;
constexpr int LIGHTMAP_2D = -4;
constexpr uint8_t LS_NORMAL = 0;
constexpr uint8_t LS_UNUSED = 254;
constexpr uint8_t LS_NONE = 255;

extern const int lightmapsNone[MAXLIGHTMAPS];
extern const int lightmapsFullBright[MAXLIGHTMAPS];
extern const int lightmapsVertex[MAXLIGHTMAPS];
extern const int lightmaps2d[MAXLIGHTMAPS];
extern const uint8_t stylesDefault[MAXLIGHTMAPS];

struct shader_s {
    char name[64];
    int32_t lightmapIndex[MAXLIGHTMAPS];
    uint8_t styles[MAXLIGHTMAPS];
    int32_t index;        // the handle
    int32_t sortedIndex;  // into draw-surface keys, 13 bits
    float sort;
    int32_t surfaceFlags;  // bits 0 to 4 hold the material
    int32_t contentFlags;
    bool defaultShader;
    bool explicitlyDefined;
    bool entityMergable;
    skyParms_t *sky;
    fogParms_t *fogParms;
    float portalRange;
    int32_t multitextureEnv;  // 0, GL_MODULATE or GL_ADD
    int32_t cullType;         // cullType_t of the back end
    bool polygonOffset;
    bool noMipMaps;
    bool noPicMip;
    bool noTC;
    fogPass_t fogPass;
    deformStage_t *deforms[MAX_SHADER_DEFORMS];
    int16_t numDeforms;
    int16_t numStages;
    shaderStage_t *stages;
    bool hasGlow;
    shader_s *next;  // hash bucket chain
};

struct infoParm_t {
    const char *name;
    uint32_t clearSolid;
    uint32_t surfaceFlags;
    uint32_t contents;
};
constexpr int NUM_INFO_PARMS = 31;
extern const infoParm_t infoParms[NUM_INFO_PARMS];
constexpr int MATERIAL_LAST = 32;
extern const char *const materialNames[MATERIAL_LAST];

// --- Parser and registry (tr_shader*.cpp) -------------------------------------------
// Working records that a script is parsed into and that FinishShader copies.
extern shader_s shader;
extern shaderStage_t stages[MAX_SHADER_STAGES];
extern texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
extern char *s_shaderText;

// One word of a script, read as COM_ParseExt reads it but with bytes above 127
// inside words.
char *ShaderToken(const char **text, int allowLineBreaks);
void ScanAndLoadShaderFiles();
void ShaderEntryPtrs_Insert(const char *name, const char *text);
const char *ShaderEntryPtrs_Lookup(const char *name);
int ShaderEntryPtrs_Size();
void ShaderEntryPtrs_Clear();
bool ParseShader(const char **text);
bool ParseStage(shaderStage_t *stage, const char **text);
void ParseWaveForm(const char **text, waveForm_t *wave);
genFunc_t NameToGenFunc(const char *funcname);
bool ParseVector(const char **text, int count, float *v);
void ParseSort(const char **text);

shader_s *R_FindShader(const char *name, const int *lightmapIndex, const uint8_t *styles, int mipRawImage);
shader_s *R_FindShaderByName(const char *name);
qhandle_t RE_RegisterShaderLightMap(const char *name, const int *lightmapIndex, const uint8_t *styles);
shader_s *FinishShader();

// Hooks filled by the sky (cloud texture coordinates for a height).
void R_InitSkyTexCoords(float cloudHeight);
