// What the rest of the engine calls in the renderer: the records that cross
// its export table, the two function tables exchanged by GetRefAPI, and the
// few direct calls of the server and the zone.
#pragma once

#include <cstddef>

#include "collision/cm_public.h"
#include "collision/cm_trace.h"
#include "common/y_shared.h"
#include "skeletal/K2_public.h"

// Fixes the contract between the renderer and the engine and game code around it. The client fills
// a rendererImports_t and hands it with this version number to GetRefAPI, which keeps a copy and
// answers a rendererExports_t; from then on each side reaches the other through those tables,
// passing the plain records declared here. The server and the zone also call a few functions
// directly. Slot order and field offsets are part of the contract, and the static_asserts stop a
// build in which a size or a checked offset has moved.
constexpr int REF_API_VERSION = 13;

// Print levels of the import Printf: developer-only text shows while "developer" is set.
enum printParm_t { PRINT_ALL = 0, PRINT_DEVELOPER = 1, PRINT_WARNING = 2 };

// A plain int, so the compiler will not notice a shader handle passed where a model handle
// belongs.
typedef int qhandle_t;  // shader, model, skin and font handles; 0 is the default (no font)

// --- Records shared with the client, the menus and the game module ------------------
// The game module is built apart from the engine, so these layouts are a binary
// interface: every field keeps its offset and width on the 32-bit target.

// Entity kinds (refEntity_t::reType); the scene refuses anything outside 0 .. 11.
enum refEntityType_t {
    // Being 0, this is also what a zero-filled refEntity_t asks for.
    RT_MODEL = 0,
    RT_POLY = 1,    // not drawable as an entity
    RT_SPRITE = 2,  // faces the viewer; 2 to 9 and 11 are drawn by the entity surface
    RT_ORIENTED_QUAD = 3,
    RT_LINE = 4,  // origin to oldorigin, half-width radius
    RT_ELECTRICITY = 5,
    RT_CYLINDER = 6,
    RT_LATHE = 7,
    RT_BEAM = 8,
    RT_SABER_GLOW = 9,      // a blade's glow: from origin along axis[0] for rotation units
    RT_PORTALSURFACE = 10,  // adds no surface
    RT_SHOCK_RING = 11,
    // One past the last kind, so the accepted range is reType >= 0 and reType < 12. A new kind
    // takes 12 and pushes this to 13; the existing numbers stay, since the separately built game
    // module has them compiled in.
    RT_MAX_REF_ENTITY_TYPE = 12,
};

// Render flags (refEntity_t::renderfx) the renderer acts on.
constexpr int RF_MINLIGHT = 0x1;
// This and RF_FIRST_PERSON split the entities by view. With neither set an entity shows in both
// sorts of view; with both set it shows in none.
constexpr int RF_THIRD_PERSON = 0x2;  // only in portal and mirror views
constexpr int RF_FIRST_PERSON = 0x4;  // never in portal and mirror views
// Squeezes the entity into the front of the depth buffer: a depth of 0.9 becomes 0.27, which
// passes in front of a wall drawn at 0.5 with the full range. Parts of the entity still hide each
// other properly, as their order is kept.
constexpr int RF_DEPTHHACK = 0x8;     // depth range 0 .. 0.3
// Every fragment lands on depth 0, the nearest value, so depth no longer puts other geometry in
// front of the entity, but it cannot order the entity's own parts either.
constexpr int RF_NODEPTH = 0x10;      // depth range 0 .. 0
constexpr int RF_RGB_TINT = 0x20;
constexpr int RF_NOSHADOW = 0x40;
constexpr int RF_LIGHTING_ORIGIN = 0x80;
constexpr int RF_SHADOW_PLANE = 0x100;
constexpr int RF_WRAP_FRAMES = 0x200;
constexpr int RF_CAP_FRAMES = 0x400;
constexpr int RF_ALPHA_FADE = 0x800;  // sorts last in the view
constexpr int RF_RGB_FORCE = 0x2000;
constexpr int RF_SHADER_VARIANT1 = 0x4000;
constexpr int RF_SHADER_VARIANT2 = 0x8000;
constexpr int RF_SHADER_VARIANT3 = 0x10000;
constexpr int RF_SETANIMINDEX = 0x20000;
constexpr int RF_DISINTEGRATE1 = 0x40000;
constexpr int RF_DISINTEGRATE2 = 0x80000;
constexpr int RF_NOLOD = 0x100000;
constexpr int RF_ALPHA_DEPTH = 0x200000;
constexpr int RF_DISTORTION = 0x400000;

// View flags (refdef_t::rdflags).
constexpr int RDF_NOWORLDMODEL = 0x1;
// These bits live in rdflags and overlap the RF_ values: 0x4 is RF_FIRST_PERSON in renderfx, so
// the two sets must not be mixed. 0x2 has no name here.
constexpr int RDF_HYPERSPACE = 0x4;
constexpr int RDF_SKYBOXPORTAL = 0x8;
constexpr int RDF_DRAWSKYBOX = 0x10;
constexpr int RDF_doLAGoggles = 0x20;
constexpr int RDF_doFullbright = 0x40;
constexpr int RDF_ForceSightOn = 0x80;

constexpr int MAX_RENDER_STRINGS = 8;
constexpr int MAX_RENDER_STRING_LENGTH = 32;

// One render entity, 168 bytes on the target.
struct refEntity_t {
    // Held as int rather than refEntityType_t, which pins the width at four bytes and lets the
    // scene test a value outside the enum.
    int reType;
    int renderfx;
    qhandle_t hModel;
    vec3_t lightingOrigin;
    float shadowPlane;
    vec3_t axis[3];  // forward, left, up
    int nonNormalizedAxes;
    vec3_t origin;
    int frame;
    vec3_t oldorigin;
    int oldframe;
    // With frame 5, oldframe 4 and backlerp 0.25, a quarter of the pose comes from frame 4 and
    // three quarters from frame 5. The weight belongs to the old frame, so it falls as the
    // animation moves on.
    float backlerp;  // 0 draws frame, 1 oldframe
    int skinNum;
    qhandle_t customSkin;
    qhandle_t customShader;
    byte shaderRGBA[4];
    float shaderTexCoord[2];
    float shaderTime;
    float radius;
    // The use of the entity decides how this is read. As a start time it is still a float, exact
    // to the millisecond only up to 16,777,216, a little over four and a half hours; later times
    // round to even milliseconds.
    float rotation;  // degrees; the start time in milliseconds of a disintegration
    vec3_t angles;
    vec3_t modelScale;
    // Sits last, so the pointer's width moves no field before it; with 8-byte pointers it lands at
    // 168 and the record grows to 176. Copying an entity copies only this pointer, so the model
    // list must outlive each copy that is still to be drawn.
    CKrael2Info_v *krael2;
};

// The view to render; the renderer reads its first 116 bytes.
struct refdef_t {
    // OpenGL counts window rows from the bottom, so y has to be turned round: in a window 480
    // high, y 100 with height 200 becomes 480 - (100 + 200) = 180.
    int x, y, width, height;  // window pixels, y from the top
    float fov_x, fov_y;       // degrees
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int viewContents;  // the game module's; the renderer never reads it
    int time;          // milliseconds
    int rdflags;
    // Begins at 84 and fills the record to 116, which makes it 32 bytes, one bit for each of 256
    // areas. Zero-filled it hides nothing, so a caller without area data can simply clear it.
    byte areamask[MAX_MAP_AREA_BYTES];  // a set bit hides the area
};

// Position 12 bytes, coordinates 8 and colour 4 make 24 with no padding, so an array from the game
// module can be walked with the same stride.
struct polyVert_t {
    vec3_t xyz;
    float st[2];
    byte modulate[4];
};

// Filled by the platform's GL start-up, copied out by RE_BeginRegistration;
// a video width of 0 means no window is open.
enum textureCompression_t { TC_NONE = 0, TC_S3TC = 1, TC_S3TC_DXT = 2 };

struct glconfig_t {
    // Copying the record copies these four pointers and not the text, so the strings must live as
    // long as any copy is read.
    const char *rendererString;
    const char *vendorString;
    const char *versionString;
    const char *extensionsString;
    int maxTextureSize;
    int maxActiveTextures;             // 1 without multitexturing
    float maxTextureFilterAnisotropy;  // 0 when unsupported
    int colorBits, depthBits, stencilBits;
    int deviceSupportsGamma;
    // An int and not the enum itself, whose size C++ leaves to the compiler; the yes-or-no fields
    // are ints instead of bool, which keeps them four bytes wide too.
    int textureCompression;  // textureCompression_t
    int textureEnvAddAvailable;
    // Holds the place between textureEnvAddAvailable and clampToEdgeAvailable, at offset 52 on the
    // 32-bit target. Taking it out would shift every later field by four bytes, and the size
    // assert would fail.
    int reserved;  // always 0
    int clampToEdgeAvailable;
    int vidWidth, vidHeight;
    int displayFrequency;  // 0 when unknown
    int isFullscreen;
    int stereoEnabled;
};

enum stereoFrame_t { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 };

// Describes one polygon in a point buffer that all fragments of a call share. firstPoint 4 with
// numPoints 3 means points 4, 5 and 6.
struct markFragment_t {
    int firstPoint;  // index into the caller's point array
    int numPoints;
};

struct orientation_t {
    vec3_t origin;
    vec3_t axis[3];
};

// The fields before axis add up to 4 + 4 + 4 + 12 + 4 = 28 bytes. Everything ahead of krael2 is
// made of four-byte pieces, so these offsets hold whatever the pointer size; only the pointer's
// own offset and the total size depend on it, and those are checked apart.
static_assert(offsetof(refEntity_t, axis) == 28);
static_assert(offsetof(refEntity_t, nonNormalizedAxes) == 64);
static_assert(offsetof(refEntity_t, shaderRGBA) == 116);
static_assert(offsetof(refEntity_t, modelScale) == 152);
static_assert(offsetof(refdef_t, time) == 76);
static_assert(offsetof(refdef_t, areamask) == 84);
static_assert(sizeof(refdef_t) == 116);
static_assert(sizeof(polyVert_t) == 24);
static_assert(sizeof(markFragment_t) == 8);
static_assert(sizeof(orientation_t) == 48);
// Counted in pointer widths because the record opens with four pointers. The sixteen four-byte
// fields after them give the 64, so the size is 80 with 4-byte pointers and 96 with 8-byte ones.
static_assert(offsetof(glconfig_t, maxTextureSize) == 4 * sizeof(void *));
static_assert(sizeof(glconfig_t) == 4 * sizeof(void *) + 64);
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
// Checked only where pointers are four bytes wide, as the game module's layout is defined for that
// target. A wider build skips these and relies on the checks above.
static_assert(sizeof(refEntity_t) == 168);
static_assert(offsetof(refEntity_t, krael2) == 164);
static_assert(sizeof(glconfig_t) == 80);
#endif

// --- The import table ------------------------------------------------------------
// Filled by the client before GetRefAPI, which copies it into the renderer's
// own `ri`. Slots in order; those the renderer does not use keep their place.
struct CMiniHeap;
struct cvar_s;
// The fixed underlying type lets this enum be passed by value without its enumerators being known.
// The full definition has to repeat `: int`, or the two declarations clash.
enum EK2_Collision : int;  // the skeletal collision mode (server/g_public.h)

// Calls go by position, so client and renderer must be built with the same order. As GetRefAPI
// keeps a copy, changing a slot in the client's own table afterwards has no effect on the
// renderer; the slots it uses must be filled before that call.
struct rendererImports_t {
    void (*Printf)(int printLevel, const char *fmt, ...);                 // 0: 0 normal, 1 developer, 2 warning
    void (*Error)(int code, const char *fmt, ...);                        // 1
    int (*Milliseconds)();                                                // 2
    void (*Hunk_ClearToMark)();                                           // 3
    // The block belongs to the zone and carries a tag, so it goes back through slot 5, not through
    // the C library's free.
    void *(*Malloc)(int size, int tag, int zeroFill, int alignment);      // 4
    int (*Free)(void *ptr);                                               // 5
    int (*Z_MemSize)(int tag);                                            // 6
    void (*Z_MorphMallocTag)(void *ptr, int newTag);                      // 7
    void (*Cmd_ExecuteString)(const char *text);                          // 8
    int (*Cmd_Argc)();                                                    // 9
    char *(*Cmd_Argv)(int arg);                                           // 10
    void (*Cmd_ArgsBuffer)(char *buffer, int bufferLength);               // 11
    // The handler gets no parameters and reads its words through slots 9 to 11.
    void (*Cmd_AddCommand)(const char *name, void (*function)());         // 12
    void (*Cmd_RemoveCommand)(const char *name);                          // 13
    void (*Cvar_Set)(const char *name, const char *value);                // 14
    // Hands back the setting's record instead of its value, so a caller can keep the pointer and
    // see later changes without another search by name.
    cvar_s *(*Cvar_Get)(const char *name, const char *value, int flags);  // 15
    void (*Cvar_SetValue)(const char *name, float value);                 // 16
    void (*Cvar_CheckRange)(cvar_s *cv, float minVal, float maxVal, int integral);                         // 17
    void (*Cvar_VariableStringBuffer)(const char *name, char *buffer, int size);                           // 18
    const char *(*Cvar_VariableString)(const char *name);                                                  // 19
    float (*Cvar_VariableValue)(const char *name);                                                         // 20
    int (*Cvar_VariableIntegerValue)(const char *name);                                                    // 21
    int (*LowPhysicalMemory)();                                                                            // 22
    const char *(*SE_GetString)(const char *reference);                                                    // 23
    // Releases the buffer that FS_ReadFile stored through its second parameter. Lists from
    // FS_ListFiles have their own release in the next slot, and file handles close through slot
    // 28, so each kind must go back its own way.
    void (*FS_FreeFile)(void *buffer);                                                                     // 24
    void (*FS_FreeFileList)(char **fileList);                                                              // 25
    int (*FS_Read)(void *buffer, int len, int f);                                                          // 26
    int (*FS_ReadFile)(const char *name, void **buffer);                                                   // 27
    void (*FS_FCloseFile)(int f);                                                                          // 28
    int (*FS_FOpenFileRead)(const char *qpath, int *file, int uniqueFILE);                                 // 29
    int (*FS_FOpenFileWrite)(const char *qpath, int safe);                                                 // 30
    int (*FS_FOpenFileByMode)(const char *qpath, int *f, int mode);                                        // 31
    int (*FS_FileExists)(const char *file);                                                                // 32
    int (*FS_FileIsInPAK)(const char *filename);                                                           // 33
    char **(*FS_ListFiles)(const char *directory, const char *extension, int *numfiles);                   // 34
    int (*FS_Write)(const void *buffer, int len, int f);                                                   // 35
    int (*FS_WriteFile)(const char *qpath, const void *buffer, int size);                                  // 36
    void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));                // 37
    int (*CM_CullWorldBox)(const struct cplane_s *frustum, const vec3_t bounds[2]);                        // 38
    byte *(*CM_ClusterPVS)(int cluster);                                                                   // 39
    int (*CM_PointContents)(const vec3_t p, int model);                                                    // 40
    void (*S_RestartMusic)();                                                                              // 41
    int (*SND_RegisterAudio_LevelLoadEnd)(int deleteUnused);                                               // 42
    int (*CIN_RunCinematic)(int handle);                                                                   // 43
    int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int flags, const char *extra);  // 44
    void (*CIN_UploadCinematic)(int handle);                                                               // 45
    void (*IN_Init)(void *window);                                                                         // 46
    void (*IN_Shutdown)();                                                                                 // 47
    void (*IN_Restart)();                                                                                  // 48
    CMiniHeap *(*GetK2VertSpaceServer)();                                                                  // 49
    bool (*PD_Store)(const char *name, const void *data, unsigned int size);                               // 50
    void *(*PD_Load)(const char *name, unsigned int *size);                                                // 51
    void (*SV_Trace)(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                     int passEntityNum, int contentmask, EK2_Collision skeletalMode,
                     int useLod);                                      // 52
    int (*SG_Append)(unsigned chunkId, const void *data, int length);  // 53
    int (*SV_PointContents)(const float *p, int passEntityNum);        // 54
    int (*CM_DeleteCachedMap)(int force);                              // 55
    int (*CL_IsRunningInGameCinematic)();                              // 56
    void *(*get_gpvCachedMapDiskImage)(int *length);                   // 57
    char *(*get_gsCachedMapDiskImage)();                               // 58
    // Answers the address of the engine's flag, as slot 60 does, so the renderer can set it as
    // well as read it. Slot 61 beside them answers a plain value.
    int *(*get_gbUsingCachedMapDataRightNow)();                        // 59
    int *(*get_gbAlreadyDoingLoad)();                                  // 60
    int (*get_com_frameTime)();                                        // 61
};
// Slots 0 to 61 make 62, or 248 bytes with four-byte pointers. The count catches an added or
// dropped slot but not two that changed places.
static_assert(sizeof(rendererImports_t) == 62 * sizeof(void *));

// --- The export table ------------------------------------------------------------
// 151 slots; GetRefAPI clears them all and fills 0 to 148. Slots 73 to 148
// are the skeletal system's (skeletal/K2_public.h holds their records);
// booleans come back as int 0 or 1.
struct CRagDollParams;
// Like the structs beside it, this stays incomplete here: the slots below take them by pointer or
// reference only.
struct CRagDollUpdateParams;
struct sharedIKMoveParams_t;
struct sharedSetBoneIKStateParams_t;
struct SSkinGoreData_s;

// The caller gets addresses, not names, so a slot inserted in the middle would make every later
// call reach the wrong function with the wrong parameters.
struct rendererExports_t {
    void (*Shutdown)(int destroyWindow, int restarting);                                                  // 0
    void (*BeginRegistration)(glconfig_t *config);                                                        // 1
    qhandle_t (*RegisterModel)(const char *name);                                                         // 2
    qhandle_t (*RegisterSkin)(const char *name);                                                          // 3
    int (*GetAnimationCFG)(const char *fileName, char *dest, int destSize);                               // 4
    qhandle_t (*RegisterShader)(const char *name);                                                        // 5
    qhandle_t (*RegisterShaderNoMip)(const char *name);                                                   // 6
    void (*LoadWorld)(const char *name);                                                                  // 7
    // On failure *pic is null and the sizes may be untouched, so test the pointer before reading
    // width and height.
    void (*LoadImage)(const char *name, byte **pic, int *width, int *height);                             // 8
    // Opens a level's load and has to come before its media are registered: images are stamped
    // with the media level, and one registered earlier would carry the previous level's stamp.
    void (*RegisterMedia_LevelLoadBegin)(const char *mapName, int forceReload, int allowScreenDissolve);  // 9
    void (*RegisterMedia_LevelLoadEnd)();                                                                 // 10
    int (*RegisterMedia_GetLevel)();                                                                      // 11
    int (*RegisterModels_LevelLoadEnd)(int deleteUnused);                                                 // 12
    int (*RegisterImages_LevelLoadEnd)();                                                                 // 13
    // The renderer keeps the pointer and not a copy, so the data must stay in place while the
    // world is in use.
    void (*SetWorldVisData)(const byte *vis);                                                             // 14
    void (*EndRegistration)();                                                                            // 15
    // Slots 16 to 20 form one sequence: clear, add entities, polygons and lights, then
    // RenderScene. Things have to be added before the call that draws them.
    void (*ClearScene)();                                                                                 // 16
    void (*AddRefEntityToScene)(const refEntity_t *re);                                                   // 17
    void (*AddPolyToScene)(qhandle_t hShader, int numVerts, const polyVert_t *verts);                     // 18
    void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);                // 19
    void (*RenderScene)(const refdef_t *fd);                                                              // 20
    // An answer of 0 can leave the three vectors unwritten, so a caller should give them values
    // first or test the answer.
    int (*GetLighting)(const vec3_t origin, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);  // 21
    void (*SetColor)(const float *rgba);                                                                  // 22
    // The rectangle is given by corner and size, the picture by two corners in texture
    // coordinates: 0, 0, 1, 1 shows all of it, and 0, 0, 0.5, 1 its left half.
    void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t hShader);  // 23
    void (*DrawRotatePic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                          qhandle_t hShader);  // 24
    void (*DrawRotatePic2)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                           qhandle_t hShader);            // 25
    void (*LAGoggles)();                                  // 26
    void (*Scissor)(float x, float y, float w, float h);  // 27
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                           int dirty);                                                     // 28
    void (*UploadCinematic)(int cols, int rows, const byte *data, int client, int dirty);  // 29
    void (*BeginFrame)(stereoFrame_t stereoFrame);                                         // 30
    void (*EndFrame)(int *frontEndMsec, int *backEndMsec);                                 // 31
    int (*ProcessDissolve)();                                                              // 32
    int (*InitDissolve)(int forceIris);                                                    // 33
    void (*GetScreenShot)(byte *buffer, int w, int h);                                     // 34
    int (*SaveJPGToBuffer)(byte *buffer, int bufferSize, int quality, int width, int height, byte *pixels,
                           int padding);                                                           // 35
    void (*LoadJPGFromBuffer)(const byte *data, int length, byte **pic, int *width, int *height);  // 36
    // Null when the file gave no picture. Slot 38 takes no argument and so cannot single out one
    // picture; finish with the result before calling it.
    byte *(*TempRawImage_ReadFromFile)(const char *fileName, int *width, int *height, byte *buffer,
                                       int flipVertical);  // 37
    void (*TempRawImage_CleanUp)();                        // 38
    // pointBuffer is declared vec3_t, but as a parameter that is just a float pointer; it has to
    // hold maxPoints whole vectors, so 384 points need 1152 floats. The answer counts the
    // fragments found.
    int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                         vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);  // 39
    int (*LerpTag)(orientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac,
                   const char *tagName);                                      // 40
    void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);           // 41
    void (*GetLightStyle)(int style, byte *color);                            // 42
    void (*SetLightStyle)(int style, int color);                              // 43
    void (*GetBModelVerts)(int bmodelIndex, vec3_t *verts, vec3_t normal);    // 44
    void (*WorldEffectCommand)(const char *command);                          // 45
    void (*GetModelBounds)(refEntity_t *refEnt, vec3_t mins, vec3_t maxs);    // 46
    int (*RegisterFont)(const char *fontName);                                // 47
    int (*Font_HeightPixels)(int fontHandle, float scale);                    // 48
    int (*Font_StrLenPixels)(const char *text, int fontHandle, float scale);  // 49
    void (*Font_DrawString)(int x, int y, const char *text, const float *rgba, int fontHandle, int maxPixelWidth,
                            float scale);                                                                    // 50
    int (*Font_StrLenChars)(const char *text);                                                               // 51
    int (*Language_IsAsian)();                                                                               // 52
    int (*Language_UsesSpaces)();                                                                            // 53
    // One character may span several bytes, so `advance` reports how far to step. Slot 55 takes
    // the address of the text pointer instead and can move it itself.
    unsigned (*AnyLanguage_ReadCharFromString)(const char *text, int *advance, int *isTrailingPunctuation);  // 54
    unsigned (*AnyLanguage_ReadCharFromString2)(char **text, int *isTrailingPunctuation);                    // 55
    void (*InitWorldEffects)();                                                                              // 56
    void (*ClearStuffToStopKrael2CrashingThings)();                                                          // 57
    int (*inPVS)(const vec3_t p1, const vec3_t p2);                                                          // 58
    void (*SVModelInit)();                                                                                   // 59
    // Slots 60 to 63 answer the addresses of the renderer's own distortion settings, so writing
    // through them changes a setting without a separate setter.
    float *(*get_tr_distortionAlpha)();                                                                      // 60
    float *(*get_tr_distortionStretch)();                                                                    // 61
    int *(*get_tr_distortionPrePost)();                                                                      // 62
    int *(*get_tr_distortionNegate)();                                                                       // 63
    int (*GetWindVector)(float *windVector, float *atPoint);                                                 // 64
    int (*GetWindGusting)(float *atPoint);                                                                   // 65
    int (*IsOutside)(float *pos);                                                                            // 66
    float (*IsOutsideCausingPain)(float *pos);                                                               // 67
    float (*GetChanceOfSaberFizz)();                                                                         // 68
    int (*IsShaking)(float *pos);                                                                            // 69
    void (*AddWeatherZone)(float *mins, float *maxs);                                                        // 70
    int (*SetTempGlobalFogColor)(float *color);                                                              // 71
    void (*SetRangedFog)(float range);                                                                       // 72
    IKrael2InfoArray &(*TheKrael2InfoArray)();                                                               // 73
    // From here on a CKrael2Info pointer names one model and a CKrael2Info_v reference a whole
    // list, within which modelIndex picks one. The bolt index answered here is what slots 94 and
    // 120 expect.
    int (*K2API_AddBolt)(CKrael2Info *model, const char *boneOrSurfaceName);                                 // 74
    int (*K2API_AddBoltSurfNum)(CKrael2Info *model, int surfaceIndex);                                       // 75
    int (*K2API_AddSurface)(CKrael2Info *model, int surfaceNumber, int polyNumber, float weightI, float weightJ,
                            int lod);                                                            // 76
    void (*K2API_AnimateK2Models)(CKrael2Info_v &list, int time, CRagDollUpdateParams *params);  // 77
    int (*K2API_AttachEnt)(int *attachment, CKrael2Info *model, int boltIndex, int entityNumber,
                           int modelNumber);                                                                    // 78
    int (*K2API_AttachK2Model)(CKrael2Info *model, CKrael2Info *target, int boltIndex, int targetModelNumber);  // 79
    // Writes its hits into records and uses workSpace as scratch for transformed vertices; see
    // CMiniHeap at the end.
    void (*K2API_CollisionDetect)(CCollisionRecord *records, CKrael2Info_v &list, const float *angles,
                                  const float *position, int frameNumber, int entityNumber, const float *rayStart,
                                  const float *rayEnd, const float *scale, CMiniHeap *workSpace, EK2_Collision mode,
                                  int useLod, float radius);                                              // 80
    void (*K2API_CleanKrael2Models)(CKrael2Info_v &list);                                                 // 81
    int (*K2API_CopyKrael2Instance)(CKrael2Info_v &from, CKrael2Info_v &to, int modelIndex);              // 82
    void (*K2API_DetachEnt)(int *attachment);                                                             // 83
    int (*K2API_DetachK2Model)(CKrael2Info *model);                                                       // 84
    int (*K2API_GetAnimFileName)(CKrael2Info *model, char **name);                                        // 85
    const char *(*K2API_GetAnimFileNameIndex)(qhandle_t modelHandle);                                     // 86
    const char *(*K2API_GetAnimFileInternalNameIndex)(qhandle_t modelHandle);                             // 87
    int (*K2API_GetAnimIndex)(CKrael2Info *model);                                                        // 88
    int (*K2API_GetAnimRange)(CKrael2Info *model, const char *boneName, int *startFrame, int *endFrame);  // 89
    int (*K2API_GetAnimRangeIndex)(CKrael2Info *model, int boneIndex, int *startFrame, int *endFrame);    // 90
    int (*K2API_GetBoneAnim)(CKrael2Info *model, const char *boneName, int currentTime, float *currentFrame,
                             int *startFrame, int *endFrame, int *flags, float *animSpeed, int *modelList);  // 91
    // The Index twin of a slot takes the number from slot 93 instead of a name, which spares a
    // search by name on calls made often. The index belongs to that model only.
    int (*K2API_GetBoneAnimIndex)(CKrael2Info *model, int boneIndex, int currentTime, float *currentFrame,
                                  int *startFrame, int *endFrame, int *flags, float *animSpeed, int *modelList);  // 92
    int (*K2API_GetBoneIndex)(CKrael2Info *model, const char *boneName, int addIfMissing);                        // 93
    int (*K2API_GetBoltMatrix)(CKrael2Info_v &list, int modelIndex, int boltIndex, mdxaBone_t *out, const float *angles,
                               const float *position, int frameNumber, int *modelList, const float *scale);  // 94
    int (*K2API_GetKrael2ModelFlags)(CKrael2Info *model);                                                    // 95
    const char *(*K2API_GetKRAName)(CKrael2Info *model);                                                     // 96
    int (*K2API_GetParentSurface)(CKrael2Info *model, int surfaceIndex);                                     // 97
    int (*K2API_GetRagBonePos)(CKrael2Info_v &list, const char *boneName, float *pos, float *angles, float *position,
                               float *scale);                                                        // 98
    int (*K2API_GetSurfaceIndex)(CKrael2Info *model, const char *surfaceName);                       // 99
    const char *(*K2API_GetSurfaceName)(CKrael2Info *model, int surfaceIndex);                       // 100
    int (*K2API_GetSurfaceRenderStatus)(CKrael2Info *model, const char *surfaceName);                // 101
    int (*K2API_GetTime)(int ignored);                                                               // 102
    // The reference to an array of exactly three floats makes the compiler reject a shorter array
    // or a bare float pointer.
    void (*K2API_GiveMeVectorFromMatrix)(mdxaBone_t &matrix, Eorientations which, float (&out)[3]);  // 103
    int (*K2API_HaveWeKrael2Models)(CKrael2Info_v &list);                                            // 104
    int (*K2API_IKMove)(CKrael2Info_v &list, int time, sharedIKMoveParams_t *params);                // 105
    int (*K2API_InitKrael2Model)(CKrael2Info_v &list, const char *fileName, int modelIndex, qhandle_t customSkin,
                                 qhandle_t customShader, int modelFlags, int lodBias);  // 106
    int (*K2API_IsPaused)(CKrael2Info *model, const char *boneName);                    // 107
    void (*K2API_ListBones)(CKrael2Info *model, int frame);                             // 108
    void (*K2API_ListSurfaces)(CKrael2Info *model);                                     // 109
    // The chunk's data and its length, which the server's game import takes
    // from the save reader's last "KRL2" chunk.
    void (*K2API_LoadKrael2Models)(CKrael2Info_v &list, char *buffer, int length);                     // 110
    void (*K2API_LoadSaveCodeDestructKrael2Info)(CKrael2Info_v &list);                                 // 111
    int (*K2API_PauseBoneAnim)(CKrael2Info *model, const char *boneName, int currentTime);             // 112
    int (*K2API_PauseBoneAnimIndex)(CKrael2Info *model, int boneIndex, int currentTime);               // 113
    qhandle_t (*K2API_PrecacheKrael2Model)(const char *fileName);                                      // 114
    int (*K2API_RagEffectorGoal)(CKrael2Info_v &list, const char *boneName, float *position);          // 115
    int (*K2API_RagEffectorKick)(CKrael2Info_v &list, const char *boneName, float *velocity);          // 116
    int (*K2API_RagForceSolve)(CKrael2Info_v &list, int force);                                        // 117
    int (*K2API_RagPCJConstraint)(CKrael2Info_v &list, const char *boneName, float *min, float *max);  // 118
    int (*K2API_RagPCJGradientSpeed)(CKrael2Info_v &list, const char *boneName, float speed);          // 119
    int (*K2API_RemoveBolt)(CKrael2Info *model, int boltIndex);                                        // 120
    int (*K2API_RemoveBone)(CKrael2Info *model, const char *boneName);                                 // 121
    int (*K2API_RemoveKrael2Model)(CKrael2Info_v &list, int modelIndex);                               // 122
    int (*K2API_RemoveSurface)(CKrael2Info *model, int overrideIndex);                                 // 123
    void (*K2API_SaveKrael2Models)(CKrael2Info_v &list);                                               // 124
    int (*K2API_SetAnimIndex)(CKrael2Info *model, int animIndexOffset);                                // 125
    int (*K2API_SetBoneAnim)(CKrael2Info *model, const char *boneName, int startFrame, int endFrame, int flags,
                             float animSpeed, int currentTime, float setFrame, int blendTime);  // 126
    int (*K2API_SetBoneAnimIndex)(CKrael2Info *model, int boneIndex, int startFrame, int endFrame, int flags,
                                  float animSpeed, int currentTime, float setFrame, int blendTime);  // 127
    int (*K2API_SetBoneAngles)(CKrael2Info *model, const char *boneName, const float *angles, int flags,
                               Eorientations up, Eorientations left, Eorientations forward, int *modelList,
                               int blendTime, int currentTime);  // 128
    int (*K2API_SetBoneAnglesIndex)(CKrael2Info *model, int boneIndex, const float *angles, int flags, Eorientations up,
                                    Eorientations left, Eorientations forward, int *modelList, int blendTime,
                                    int currentTime);  // 129
    int (*K2API_SetBoneAnglesMatrix)(CKrael2Info *model, const char *boneName, const mdxaBone_t &matrix, int flags,
                                     int *modelList, int blendTime, int currentTime);  // 130
    int (*K2API_SetBoneAnglesMatrixIndex)(CKrael2Info *model, int boneIndex, const mdxaBone_t &matrix, int flags,
                                          int *modelList, int blendTime, int currentTime);  // 131
    int (*K2API_SetBoneIKState)(CKrael2Info_v &list, int time, const char *boneName, int ikState,
                                sharedSetBoneIKStateParams_t *params);                                    // 132
    int (*K2API_SetKrael2ModelFlags)(CKrael2Info *model, int flags);                                      // 133
    // No length comes with the two arrays, so each needs an entry for every model index the list
    // refers to.
    void (*K2API_SetKrael2ModelIndexes)(CKrael2Info_v &list, qhandle_t *modelList, qhandle_t *skinList);  // 134
    int (*K2API_SetLodBias)(CKrael2Info *model, int lodBias);                                             // 135
    int (*K2API_SetNewOrigin)(CKrael2Info *model, int boltIndex);                                         // 136
    void (*K2API_SetRagDoll)(CKrael2Info_v &list, CRagDollParams *params);                                // 137
    int (*K2API_SetRootSurface)(CKrael2Info_v &list, int modelIndex, const char *surfaceName);            // 138
    int (*K2API_SetShader)(CKrael2Info *model, qhandle_t shaderHandle);                                   // 139
    int (*K2API_SetSkin)(CKrael2Info *model, qhandle_t customSkin, qhandle_t renderSkin);                 // 140
    int (*K2API_SetSurfaceOnOff)(CKrael2Info *model, const char *surfaceName, int flags);                 // 141
    void (*K2API_SetTime)(int time, int base);                                                            // 142
    int (*K2API_StopBoneAnim)(CKrael2Info *model, const char *boneName);                                  // 143
    int (*K2API_StopBoneAnimIndex)(CKrael2Info *model, int boneIndex);                                    // 144
    int (*K2API_StopBoneAngles)(CKrael2Info *model, const char *boneName);                                // 145
    int (*K2API_StopBoneAnglesIndex)(CKrael2Info *model, int boneIndex);                                  // 146
    void (*K2API_AddSkinGore)(CKrael2Info_v &list, SSkinGoreData_s &gore);                                // 147
    void (*K2API_ClearSkinGore)(CKrael2Info_v &list);                                                     // 148
    // Declared as data pointers, so they cannot be called by mistake; they keep the table at 151
    // slots, which the size check below counts.
    void *unused149;  // 149: always null
    void *unused150;  // 150: always null
};
// That is 604 bytes with four-byte pointers. Like the import check it sees the number of slots,
// not their order.
static_assert(sizeof(rendererExports_t) == 151 * sizeof(void *));

// Copies the imports into `ri` and answers the filled export table, or null
// (after a message) for any version other than REF_API_VERSION.
rendererExports_t *GetRefAPI(int apiVersion, const rendererImports_t *imports);

// Level-stamped purges, also run by the zone when the C heap runs out; each
// answers true when it released anything, and false while the renderer has
// not started.
int RE_RegisterImages_LevelLoadEnd();
int RE_RegisterModels_LevelLoadEnd(int deleteUnused);
// The media level: grows when a level load begins on a different map. The
// sound system stamps its sounds with it.
int RE_RegisterMedia_GetLevel();

// The server's calls: the level load notice and the server's model registry;
// the skeletal clock and hit test it reaches through the export table.

// Bump-allocated scratch space for transformed skeletal vertices.
struct CMiniHeap {
    // Start of the block. The scratch space is reset by moving current back here, after which
    // pointers handed out before must not be used. The struct has no destructor, so releasing the
    // memory is up to whoever set base.
    char *base;
    // Next unused byte. An allocation hands this out and moves it up, so it stays between base and
    // base + size.
    char *current;
    // Total bytes, not what is left: with size 1000 and current at base + 300, 700 remain. A
    // request must be checked against that remainder before current moves.
    int size;
};

// Same parameters as export slot 9, reached without the table. The map name decides whether the
// media level grows, so loading the same map again leaves the stamps of its media current.
void RE_RegisterMedia_LevelLoadBegin(const char *mapName, int forceReload, int allowScreenDissolve);
void RE_SVModelInit();
