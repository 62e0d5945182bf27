// The renderer's own records, shared by its files and by nothing outside the
// renderer but tests: the global record `tr`, the GL configuration and state
// cache, the back end's state, the render command queue and the settings.
#pragma once

#include <cstdint>

#include "common/common.h"
#include "common/cvar.h"
#include "common/y_math.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_image.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_platform.h"
#include "renderer/tr_public.h"

// --- Limits ------------------------------------------------------------------------
constexpr int MAX_DRAWSURFS = 0x10000;
constexpr int MAX_DLIGHTS = 32;
// The deepest node tree a world may have: the loader refuses deeper ones, and
// the world's walk keeps a stack of this many nodes.
constexpr int MAX_WORLD_TREE_DEPTH = 1024;
constexpr int MAX_REFENTITIES = 2047;  // the world entity takes the last number
constexpr int REFENTITYNUM_WORLD = MAX_REFENTITIES;
constexpr int MAX_POLYS = 2048;
constexpr int MAX_POLYVERTS = 8192;
constexpr int MAX_RENDER_COMMANDS = 0x40000;  // bytes of the command queue
constexpr int MAX_LIGHT_STYLES = 64;
constexpr int MAX_MOD_KNOWN = 1024;
constexpr int MAX_SHADERS = 8192;
constexpr int MAX_SKINS = 512;
constexpr int NUM_SCRATCH_IMAGES = 16;
constexpr int FUNCTABLE_SIZE = 1024;  // entries of each wave table
constexpr int FUNCTABLE_MASK = FUNCTABLE_SIZE - 1;
constexpr int FOG_TABLE_SIZE = 256;

// A name of at most N - 1 characters, ordered without regard to case: the
// key of the model file, animation configuration and font maps.
template <int N>
struct sstring {
    char text[N];
    explicit sstring(const char *s) { Y_strncpyz(text, s, N); }
    bool operator<(const sstring &other) const { return Y_stricmp(text, other.text) < 0; }
};

// Records of the resource and scene files, named here so the global records
// can point at them.
struct image_s;
typedef image_s image_t;
struct shader_s;
typedef shader_s shader_t;
struct model_s;
typedef model_s model_t;
struct skin_s;
typedef skin_s skin_t;
struct world_s;
typedef world_s world_t;
struct fog_s;
typedef fog_s fog_t;

// The kind word that begins every surface record; the back end draws a
// surface through rb_surfaceTable[kind] (tr_surface.cpp).
enum surfaceType_t : int {
    SF_BAD = 0,
    SF_SKIP = 1,           // a patch that draws nothing
    SF_FACE = 2,           // srfSurfaceFace_t
    SF_GRID = 3,           // srfGridMesh_t
    SF_TRIANGLES = 4,      // srfTriangles_t
    SF_POLY = 5,           // srfPoly_t
    SF_MD3 = 6,            // md3Surface_t of a vertex-animated model
    SF_KRAEL = 7,          // a skeletal model's renderable surface
    SF_FLARE = 8,          // srfFlare_t
    SF_ENTITY = 9,         // the entity itself (sprites, beams, ...)
    SF_DISPLAY_LIST = 10,  // srfDisplayList_t
    SF_NUM_SURFACE_TYPES
};

// --- World and shader records -------------------------------------------------------
// The fields the set-up code and the back end read; the world loader and the
// shader registry own these records and add the rest.
struct fogParms_t {
    vec3_t color;
    float depthForOpaque;  // distance at which the fog is opaque
};

struct fog_s {
    int originalBrushNumber;  // -1 for the global fog
    vec3_t bounds[2];
    unsigned colorInt;  // packed RGBA
    float tcScale;      // 1 / (8 x opaque distance)
    fogParms_t parms;
    int hasSurface;
    float surface[4];
};

#include "renderer/tr_shader.h"

// A vertex of patches and triangle soups, and of the file's vertex lump
// (80 bytes there, in this order).
struct drawVert_t {
    vec3_t xyz;
    float st[2];
    float lightmap[MAXLIGHTMAPS][2];  // one pair per light style
    vec3_t normal;
    byte color[MAXLIGHTMAPS][4];
};

// A face's point: position, texture coordinates, four lightmap pairs and four
// RGBA colours (one 32-bit word each), 17 words.
constexpr int VERTEXSIZE = 17;

struct srfSurfaceFace_t {
    surfaceType_t surfaceType;  // SF_FACE
    cplane_s plane;
    int dlightBits;
    int numPoints;
    int numIndices;
    int ofsIndices;               // bytes from the record's start to numIndices ints
    float points[1][VERTEXSIZE];  // numPoints of them, then the indexes
};

struct srfGridMesh_t {
    surfaceType_t surfaceType;  // SF_GRID
    int dlightBits;
    vec3_t meshBounds[2];
    vec3_t localOrigin;
    float meshRadius;
    vec3_t lodOrigin;  // the patch group's sphere drives the level of detail
    float lodRadius;
    int width, height;
    float *widthLodError;
    float *heightLodError;
    drawVert_t verts[1];  // width x height, row by row
};

struct srfTriangles_t {
    surfaceType_t surfaceType;  // SF_TRIANGLES
    int dlightBits;
    vec3_t bounds[2];
    int numIndexes;
    int *indexes;
    int numVerts;
    drawVert_t *verts;
};

struct srfFlare_t {
    surfaceType_t surfaceType;  // SF_FLARE
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
};

struct srfDisplayList_t {
    surfaceType_t surfaceType;  // SF_DISPLAY_LIST
    int listNum;
};

struct msurface_t {
    int viewCount;  // the view that last added it
    int fogIndex;   // 0 for none
    shader_t *shader;
    surfaceType_t *data;
    // The surface cull's copies of the record's kind and of a face's plane
    // (normal, distance; zero for other kinds), made by R_SetupSurfaceCull
    // once the surface's record is in place: culling a face then reads nothing of
    // its record, which lies far from its neighbours' and is hundreds of
    // bytes long.
    surfaceType_t cullKind;
    float cullPlane[4];
    // The light bits last written to the record, so that a view handing the
    // surface the same lights again leaves the record's cache line alone.
    int dlightBits;
};

// Fills the surface cull's copies from the record the surface points to.
inline void R_SetupSurfaceCull(msurface_t &surf) {
    surf.cullKind = *surf.data;
    switch (surf.cullKind) {
    case SF_FACE: {
        const srfSurfaceFace_t *face = reinterpret_cast<const srfSurfaceFace_t *>(surf.data);
        VectorCopy(face->plane.normal, surf.cullPlane);
        surf.cullPlane[3] = face->plane.dist;
        surf.dlightBits = face->dlightBits;
        return;
    }
    case SF_GRID:
        surf.dlightBits = reinterpret_cast<const srfGridMesh_t *>(surf.data)->dlightBits;
        break;
    case SF_TRIANGLES:
        surf.dlightBits = reinterpret_cast<const srfTriangles_t *>(surf.data)->dlightBits;
        break;
    default:
        surf.dlightBits = 0;
        break;
    }
    memset(surf.cullPlane, 0, sizeof(surf.cullPlane));
}

// Decision nodes and leafs share one record and one array.
struct mnode_t {
    int contents;  // -1 for a decision node, 0 for a leaf
    int visframe;
    vec3_t mins, maxs;
    mnode_t *parent;
    // decision nodes
    cplane_s *plane;
    mnode_t *children[2];
    // leafs
    int cluster;  // -1 outside the world
    int area;
    msurface_t **firstmarksurface;
    int nummarksurfaces;
};

struct bmodel_t {
    vec3_t bounds[2];
    msurface_t *firstSurface;
    int numSurfaces;
};

// The file's shader record (72 bytes there).
struct dshader_t {
    char shader[MAX_QPATH];
    int surfaceFlags;
    int contentFlags;
};

struct world_s {
    char name[MAX_QPATH];
    char baseName[MAX_QPATH];
    int numShaders;
    dshader_t *shaders;
    bmodel_t *bmodels;  // entry 0 is the world itself
    int numplanes;
    cplane_s *planes;
    int numnodes;
    int numDecisionNodes;  // the leafs follow them in nodes
    mnode_t *nodes;
    int numsurfaces;
    msurface_t *surfaces;
    int nummarksurfaces;
    msurface_t **marksurfaces;
    int numfogs;    // fog volumes plus one (index 0 is no fog)
    fog_t *fogs;    // numfogs entries, the spare (the goggles' fog), then zeros to 32
    int globalFog;  // index into fogs, -1 for none
    int startLightMapIndex;
    vec3_t lightGridOrigin;
    vec3_t lightGridSize;
    vec3_t lightGridInverseSize;
    int lightGridBounds[3];
    byte *lightGridData;      // 30-byte entries, colour-shifted
    int numLightGridEntries;  // whole 30-byte entries in lightGridData
    unsigned short *lightGridArray;
    int numGridArrayElements;
    int numClusters;
    int clusterBytes;
    const byte *vis;  // numClusters rows of clusterBytes, or null
    byte *novis;      // a row of every cluster visible
};

// --- Models -------------------------------------------------------------------------
// The vertex-animated model's file records live with the model code
// (tr_model.cpp and tr_mesh.cpp); the registry only points at them.
struct md3Header_t;
struct md3Surface_t;

enum modtype_t { MOD_BAD = 0, MOD_BRUSH = 1, MOD_MESH = 2, MOD_KRAEL_MESH = 3, MOD_KRAEL_ANIM = 4 };

constexpr int MD3_MAX_LODS = 3;

struct model_s {
    char name[MAX_QPATH];  // as registered, case kept
    modtype_t type;
    int index;     // the handle
    int dataSize;  // bytes of file data (listings only)
    bmodel_t *brushModel;
    md3Header_t *lodData[MD3_MAX_LODS];  // slots may share one image
    void *meshData;                      // skeletal mesh file image
    void *animationData;                 // skeletal animation file image
    byte numLods;
    byte isSubMapInstance;
};

// --- Scene and view records ----------------------------------------------------------
struct trRefEntity_t {
    refEntity_t e;
    float axisLength;  // not used
    int needDlights;
    int lightingCalculated;
    vec3_t lightDir;  // unit, entity space, towards the light
    vec3_t ambientLight;
    int ambientLightInt;  // packed RGBA
    vec3_t directedLight;
    int dlightBits;  // bit i: scene light i touches the entity
};

struct dlight_t {
    vec3_t origin;
    vec3_t color;  // 0 .. 1
    float radius;
    vec3_t transformed;  // origin in the space of the entity being drawn
};

struct srfPoly_t {
    surfaceType_t surfaceType;  // always the polygon kind
    qhandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVert_t *verts;  // into the frame's vertex pool
};

struct drawSurf_t {
    unsigned sort;  // the sort key: shader, entity, fog and dynamic-light bits
    surfaceType_t *surface;
};

struct trRefdef_t {
    int x, y, width, height;
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int time;       // milliseconds
    int frametime;  // since the last scene that was not a sky-box portal view
    int rdflags;
    byte areamask[MAX_MAP_AREA_BYTES];
    int areamaskModified;
    float floatTime;  // seconds
    int num_entities;
    trRefEntity_t *entities;
    int num_dlights;
    dlight_t *dlights;
    int numPolys;
    srfPoly_t *polys;
    int numDrawSurfs;
    drawSurf_t *drawSurfs;
    int doLAGoggles;
    int fogIndex;  // world fog holding the view origin, 0 for none
};

struct orientationr_t {
    vec3_t origin;
    vec3_t axis[3];
    vec3_t viewOrigin;  // the eye in this entity's space
    float modelMatrix[16];
};

struct viewParms_t {
    orientationr_t ori;  // the eye
    orientationr_t world;
    vec3_t pvsOrigin;
    int isPortal;
    int isMirror;  // face culling is reversed
    int frameSceneNum;
    int frameCount;
    cplane_s portalPlane;
    int viewportX, viewportY, viewportWidth, viewportHeight;  // y from the window's bottom
    float fovX, fovY;
    float projectionMatrix[16];
    cplane_s frustum[5];  // left, right, top, bottom, far
    vec3_t visBounds[2];
    float zFar;
};

// --- Render commands -----------------------------------------------------------------
// Each record starts with its id word and is a multiple of 4 bytes. The 2-D
// commands carry the shader's handle, not its address, so that their sizes
// and the queue's limits are the same on a 64-bit host as on the target.
enum renderCommand_t {
    RC_END_OF_LIST = 0,
    RC_SET_COLOR = 1,
    RC_STRETCH_PIC = 2,
    RC_SCISSOR = 3,
    RC_ROTATE_PIC = 4,
    RC_ROTATE_PIC2 = 5,
    RC_DRAW_SURFS = 6,
    RC_DRAW_BUFFER = 7,
    RC_SWAP_BUFFERS = 8,
    RC_WORLD_EFFECTS = 9,
};

struct setColorCommand_t {
    int commandId;
    float color[4];
};

struct stretchPicCommand_t {
    int commandId;
    qhandle_t shader;
    float x, y, w, h;  // virtual 640 x 480 screen
    float s1, t1, s2, t2;
};

struct scissorCommand_t {
    int commandId;
    float x, y, w, h;  // window pixels, y from the top; x < 0 resets to the window
};

struct rotatePicCommand_t {
    int commandId;
    qhandle_t shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
    float a;  // degrees
};

struct drawSurfsCommand_t {
    int commandId;
    trRefdef_t refdef;
    viewParms_t viewParms;
    drawSurf_t *drawSurfs;
    int numDrawSurfs;
};

struct drawBufferCommand_t {
    int commandId;
    int buffer;  // GL_BACK, GL_BACK_LEFT or GL_BACK_RIGHT
};

struct swapBuffersCommand_t {
    int commandId;
};

struct worldEffectsCommand_t {
    int commandId;
};

static_assert(sizeof(setColorCommand_t) == 20);
static_assert(sizeof(stretchPicCommand_t) == 40);
static_assert(sizeof(scissorCommand_t) == 20);
static_assert(sizeof(rotatePicCommand_t) == 44);
static_assert(sizeof(drawBufferCommand_t) == 8);

// Writers may fill MAX_RENDER_COMMANDS - 4 bytes; the frame's swap command and
// the end-of-list word behind it always have their place after those.
struct renderCommandList_t {
    alignas(8) byte cmds[MAX_RENDER_COMMANDS + 4];
    int used;  // bytes in use
};

// The per-registration block: scene lists, draw surfaces and the queue.
struct backEndData_t {
    drawSurf_t drawSurfs[MAX_DRAWSURFS];
    dlight_t dlights[MAX_DLIGHTS];
    trRefEntity_t entities[MAX_REFENTITIES];
    srfPoly_t polys[MAX_POLYS];
    polyVert_t polyVerts[MAX_POLYVERTS];
    renderCommandList_t commands;
};
extern backEndData_t *backEndData;

// --- Back end ----------------------------------------------------------------------
// GL state word: blend factors, depth, polygon mode and alpha test in one.
constexpr unsigned GLS_SRCBLEND_ZERO = 0x1;
constexpr unsigned GLS_SRCBLEND_ONE = 0x2;
constexpr unsigned GLS_SRCBLEND_DST_COLOR = 0x3;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_DST_COLOR = 0x4;
constexpr unsigned GLS_SRCBLEND_SRC_ALPHA = 0x5;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x6;
constexpr unsigned GLS_SRCBLEND_DST_ALPHA = 0x7;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x8;
constexpr unsigned GLS_SRCBLEND_ALPHA_SATURATE = 0x9;
constexpr unsigned GLS_SRCBLEND_BITS = 0xF;
constexpr unsigned GLS_DSTBLEND_ZERO = 0x10;
constexpr unsigned GLS_DSTBLEND_ONE = 0x20;
constexpr unsigned GLS_DSTBLEND_SRC_COLOR = 0x30;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x40;
constexpr unsigned GLS_DSTBLEND_SRC_ALPHA = 0x50;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x60;
constexpr unsigned GLS_DSTBLEND_DST_ALPHA = 0x70;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x80;
constexpr unsigned GLS_DSTBLEND_BITS = 0xF0;
constexpr unsigned GLS_DEPTHMASK_TRUE = 0x100;
constexpr unsigned GLS_POLYMODE_LINE = 0x1000;
constexpr unsigned GLS_DEPTHTEST_DISABLE = 0x10000;
constexpr unsigned GLS_DEPTHFUNC_EQUAL = 0x20000;
constexpr unsigned GLS_ATEST_GT_0 = 0x10000000;
constexpr unsigned GLS_ATEST_LT_80 = 0x20000000;
constexpr unsigned GLS_ATEST_GE_80 = 0x40000000;
constexpr unsigned GLS_ATEST_GE_C0 = 0x80000000;
constexpr unsigned GLS_ATEST_BITS = 0xF0000000;
constexpr unsigned GLS_DEFAULT = GLS_DEPTHMASK_TRUE;

enum cullType_t { CT_FRONT_SIDED = 0, CT_BACK_SIDED = 1, CT_TWO_SIDED = 2 };

struct backEndCounters_t {
    int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
    float c_overDraw;  // sum of stencil values
    int c_dlightVertexes, c_dlightIndexes;
    int c_flareAdds, c_flareTests, c_flareRenders;
    int msec;  // the back end's time
};

struct backEndState_t {
    trRefdef_t refdef;
    viewParms_t viewParms;
    orientationr_t ori;
    backEndCounters_t pc;
    int isHyperspace;
    trRefEntity_t *currentEntity;
    int skyRenderedThisView;
    int projection2D;
    byte color2D[4];
    trRefEntity_t entity2D;
};
extern backEndState_t backEnd;

// --- The global record ----------------------------------------------------------------
struct frontEndCounters_t {
    int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
    int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
    int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
    int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
    int c_leafs;
    int c_dlightSurfaces, c_dlightSurfacesCulled;
};

struct trGlobals_t {
    int registered;  // 1 between RE_BeginRegistration and RE_Shutdown

    int visCount;
    int frameCount;
    int sceneCount;
    int viewCount;
    int frameSceneNum;

    int worldMapLoaded;
    world_t *world;
    const byte *externalVisData;
    int numBSPModels;                // sub-maps loaded on this level
    world_t bspModels[MAX_SUB_BSP];  // sub-map n (1 to 32) is bspModels[n - 1]

    image_t *defaultImage;
    image_t *scratchImage[NUM_SCRATCH_IMAGES];
    image_t *fogImage;
    image_t *dlightImage;
    image_t *whiteImage;
    image_t *identityLightImage;
    image_t *screenImage;

    // Dynamic glow: program ids and three bare texture numbers.
    unsigned glowVShader;
    unsigned glowPShader;
    unsigned screenGlow;
    unsigned sceneImage;
    unsigned blurImage;

    shader_t *defaultShader;
    shader_t *shadowShader;
    shader_t *distortionShader;
    shader_t *projectionShadowShader;
    shader_t *sunShader;
    int numLightmaps;
    int maxLightmaps;  // places in `lightmaps`; set by the world loader
    image_t **lightmaps;

    trRefEntity_t *currentEntity;
    trRefEntity_t worldEntity;
    int currentEntityNum;
    int shiftedEntityNum;  // entity number shifted for the sort key
    model_t *currentModel;

    viewParms_t viewParms;
    orientationr_t ori;
    float identityLight;  // 1 / (1 << overbrightBits)
    int identityLightByte;
    int overbrightBits;

    trRefdef_t refdef;
    int viewCluster;
    vec3_t sunLight;
    vec3_t sunAmbient;  // the world entity's "_color" times its "ambient"
    vec3_t sunDirection;
    int sunSurfaceLight;
    float distanceCull;
    float preTransEntMatrix[16];

    frontEndCounters_t pc;
    int frontEndMsec;

    model_t *models[MAX_MOD_KNOWN];
    int numModels;
    int numShaders;
    shader_t *shaders[MAX_SHADERS];
    shader_t *sortedShaders[MAX_SHADERS];
    int numShadersOverflowed;
    int numSkins;
    skin_t *skins[MAX_SKINS];

    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];
    float fogTable[FOG_TABLE_SIZE];
    float rangedFog;
};
extern trGlobals_t tr;

// Outside `tr`, so they survive its clearing.
extern unsigned styleColors[MAX_LIGHT_STYLES];
extern float tr_distortionAlpha;
extern float tr_distortionStretch;
extern int tr_distortionPrePost;
extern int tr_distortionNegate;

extern bool g_bTextureRectangleHack;  // toggled by "r_atihack"

// --- Settings (tr_init.cpp) --------------------------------------------------------------
extern cvar_t *r_allowExtensions;
extern cvar_t *r_ext_compress_textures;
extern cvar_t *r_ext_compress_lightmaps;
extern cvar_t *r_ext_preferred_tc_method;
extern cvar_t *r_ext_gamma_control;
extern cvar_t *r_ext_multitexture;
extern cvar_t *r_ext_compiled_vertex_array;
extern cvar_t *r_ext_texture_env_add;
extern cvar_t *r_ext_texture_filter_anisotropic;
extern cvar_t *r_DynamicGlow;
extern cvar_t *r_DynamicGlowPasses;
extern cvar_t *r_DynamicGlowDelta;
extern cvar_t *r_DynamicGlowIntensity;
extern cvar_t *r_DynamicGlowSoft;
extern cvar_t *r_DynamicGlowWidth;
extern cvar_t *r_DynamicGlowHeight;
extern cvar_t *r_picmip;
extern cvar_t *r_colorMipLevels;
extern cvar_t *r_detailtextures;
extern cvar_t *r_texturebits;
extern cvar_t *r_texturebitslm;
extern cvar_t *r_colorbits;
extern cvar_t *r_stereo;
extern cvar_t *r_stencilbits;
extern cvar_t *r_depthbits;
extern cvar_t *r_overBrightBits;
extern cvar_t *r_mapOverBrightBits;
extern cvar_t *r_ignorehwgamma;
extern cvar_t *r_mode;
extern cvar_t *r_fullscreen;
extern cvar_t *r_customwidth;
extern cvar_t *r_customheight;
extern cvar_t *r_noborder;
extern cvar_t *r_centerWindow;
extern cvar_t *r_simpleMipMaps;
extern cvar_t *r_vertexLight;
extern cvar_t *r_subdivisions;
extern cvar_t *r_intensity;
extern cvar_t *r_displayRefresh;
extern cvar_t *r_fullbright;
extern cvar_t *r_singleShader;
extern cvar_t *r_lodCurveError;
extern cvar_t *r_lodbias;
extern cvar_t *r_flares;
extern cvar_t *r_lodscale;
extern cvar_t *r_znear;
extern cvar_t *r_ignoreGLErrors;
extern cvar_t *r_fastsky;
extern cvar_t *r_drawSun;
extern cvar_t *r_dynamiclight;
extern cvar_t *r_finish;
extern cvar_t *r_textureMode;
extern cvar_t *r_swapInterval;
extern cvar_t *r_gamma;
extern cvar_t *r_facePlaneCull;
extern cvar_t *r_dlightStyle;
extern cvar_t *r_surfaceSprites;
extern cvar_t *r_surfaceWeather;
extern cvar_t *r_windSpeed;
extern cvar_t *r_windAngle;
extern cvar_t *r_windGust;
extern cvar_t *r_windDampFactor;
extern cvar_t *r_windPointForce;
extern cvar_t *r_windPointX;
extern cvar_t *r_windPointY;
extern cvar_t *r_primitives;
extern cvar_t *r_ambientScale;
extern cvar_t *r_directedScale;
extern cvar_t *r_showImages;
extern cvar_t *r_debuglight;
extern cvar_t *r_debugStyle;
extern cvar_t *r_debugSort;
extern cvar_t *r_nocurves;
extern cvar_t *r_drawworld;
extern cvar_t *r_drawfog;
extern cvar_t *r_lightmap;
extern cvar_t *r_portalOnly;
extern cvar_t *r_skipBackEnd;
extern cvar_t *r_measureOverdraw;
extern cvar_t *r_norefresh;
extern cvar_t *r_drawentities;
extern cvar_t *r_ignore;
extern cvar_t *r_nocull;
extern cvar_t *r_novis;
extern cvar_t *r_showcluster;
extern cvar_t *r_speeds;
extern cvar_t *r_verbose;
extern cvar_t *r_logFile;
extern cvar_t *r_debugSurface;
extern cvar_t *r_nobind;
extern cvar_t *r_showtris;
extern cvar_t *r_showtriscolor;
extern cvar_t *r_showsky;
extern cvar_t *r_shownormals;
extern cvar_t *r_clear;
extern cvar_t *r_offsetfactor;
extern cvar_t *r_offsetunits;
extern cvar_t *r_lockpvs;
extern cvar_t *r_noportals;
extern cvar_t *cg_shadows;
extern cvar_t *r_shadowRange;
extern cvar_t *r_nokrael2;
extern cvar_t *r_krael2animsmooth;
extern cvar_t *r_krael2unsquash;
extern cvar_t *r_krael2timebase;
extern cvar_t *r_krael2nolerp;
extern cvar_t *r_krael2noblend;
extern cvar_t *r_krael2blendmultiplier;
extern cvar_t *r_krael2unsquashaftersmooth;
extern cvar_t *vandrel;
extern cvar_t *vandrel_kickbones;
extern cvar_t *vandrel_kickorigin;
extern cvar_t *vandrel_dontstopanim;
extern cvar_t *vandrel_waitforshot;
extern cvar_t *vandrel_playflop;
extern cvar_t *vandrel_smallbbox;
extern cvar_t *vandrel_extra1;
extern cvar_t *vandrel_extra2;
extern cvar_t *vandrel_effcorr;
extern cvar_t *vandrel_ragtobase;
extern cvar_t *vandrel_dircap;
extern cvar_t *r_modelpoolmegs;
extern cvar_t *r_environmentMapping;
extern cvar_t *r_screenshotJpegQuality;

// --- Functions ---------------------------------------------------------------------------
// Start-up and settings (tr_init.cpp).
void R_Init();
void R_Register();
void GL_SetDefaultState();
void GL_CheckErrors();
void GfxInfo_f();
void R_ModeList_f();
void R_PrintLongString(const char *text);

// The command queue and the frame (tr_cmds.cpp).
void *R_GetCommandBuffer(int bytes);
void R_IssueRenderCommands(int runPerformanceCounters);
void R_IssuePendingRenderCommands();
void R_AddDrawSurfCmd(drawSurf_t *drawSurfs, int numDrawSurfs);
void R_PerformanceCounters();
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader);
void RE_RotatePic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                  qhandle_t hShader);
void RE_RotatePic2(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                   qhandle_t hShader);
void RE_Scissor(float x, float y, float w, float h);
void RE_RenderWorldEffects();
void RE_LAGoggles();
void RE_BeginFrame(stereoFrame_t stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);

// The back end and its GL state cache (tr_backend.cpp).
void GL_Bind(image_t *image);
void GL_SelectTexture(int unit);
void GL_State(unsigned long stateBits);
void GL_Cull(int cullType);
void GL_TexEnv(int env);
// The same on a given unit: the unit is selected only when the call is sent,
// and may stay selected.
void GL_BindUnit(int unit, image_t *image);
void GL_TexEnvUnit(int unit, int env);
// Client arrays the next draw reads: colours (4 bytes each), a unit's texture
// coordinates (2 floats each); null turns the array off. GL_TextureUnit turns
// GL_TEXTURE_2D of unit 1 or up on or off. All take effect at GL_ApplyArrays,
// which every draw of the batch calls first, so that an array turned off and on
// again between two draws costs no call.
void GL_ColorArray(const void *colors);
void GL_TexCoordArray(int unit, const void *st);
void GL_TextureUnit(int unit, bool enabled);
void GL_ApplyArrays();
// The vertex array's pointer (3 floats with a stride of 16 bytes), sent when it changes.
void GL_VertexArray(const void *xyz);
void RB_SetGL2D();
void SetViewportAndScissor();
void RB_ShowImages();
void RB_ExecuteRenderCommands(const void *data);
void BeginPixelShader(unsigned type, unsigned id);
void EndPixelShader();

// The batch of the back end (tr_shade.cpp): vertices of one shader and fog.
constexpr int SHADER_MAX_VERTEXES = 1000;
constexpr int SHADER_MAX_INDEXES = 6 * SHADER_MAX_VERTEXES;

struct shaderCommands_t {
    alignas(16) unsigned indexes[SHADER_MAX_INDEXES];
    alignas(16) float xyz[SHADER_MAX_VERTEXES][4];
    alignas(16) float normal[SHADER_MAX_VERTEXES][4];
    alignas(16) float texCoords[SHADER_MAX_VERTEXES][5][2];  // texture, then lightmaps 0 to 3
    alignas(16) byte vertexColors[SHADER_MAX_VERTEXES][4];
    alignas(16) byte vertexAlphas[SHADER_MAX_VERTEXES][4];  // one per stage position
    int vertexDlightBits[SHADER_MAX_VERTEXES];
    alignas(16) byte svarsColors[SHADER_MAX_VERTEXES][4];         // the current stage's colours
    alignas(16) float svarsTexcoords[2][SHADER_MAX_VERTEXES][2];  // its two bundles' coordinates
    shader_t *shader;
    int fogNum;
    int dlightBits;
    int numIndexes;
    int numVertexes;
    int numPasses;
    void (*currentStageIteratorFunc)();
    shaderStage_t *xstages;
    int SSInitializedWind;  // the surface sprites' wind points are computed for this batch
    bool presetColors;      // the surfaces wrote svarsColors themselves
};
extern shaderCommands_t tess;

void RB_BeginSurface(shader_t *shader, int fogNum);
void RB_EndSurface();
void RB_CheckOverflow(int verts, int indexes);
void RB_DrawSurfs(const drawSurfsCommand_t *cmd);
void RB_StageIteratorGeneric();
void RB_StageIteratorSky();
// The sky (tr_sky.cpp): the visible rectangles of the cube's sides from a
// sky batch, and the cloud grid that replaces the batch's contents.
void RB_ClipSkyPolygons(shaderCommands_t *input);
void R_BuildCloudData(shaderCommands_t *input);
void R_DrawElements(int numIndexes, const unsigned *indexes);
void R_BindAnimatedImage(textureBundle_t *bundle);
extern bool tr_stencilled;            // a distortion surface wrote stencil bits this frame
extern int skyboxportal;              // a sky-box portal view was rendered (tr_scene.cpp)
extern int drawskyboxportal;          // the latest scene asked for the portal's own surfaces
extern bool g_bRenderGlowingObjects;  // the glow pass is drawing (tr_backend.cpp)
// Loads the glow pass's vertex and fragment programs (tr_backend.cpp); one
// that does not compile prints the GL's message and switches glow off.
void ARB_InitGlowShaders();
void ARB_DeleteGlowShaders();  // deletes the glow programs made, if any

// Quads appended to the batch (tr_surface.cpp).
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                        float s2, float t2);
void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color);

// Per-vertex calculations of the stages (tr_shade_calc.cpp): colours are 4
// bytes a vertex, texture coordinates 2 floats, numVertexes of each.
void RB_DeformTessGeometry();
void RB_CalcDeformVertexes(deformStage_t *ds);
void RB_CalcDeformNormals(deformStage_t *ds);
void RB_CalcBulgeVertexes(deformStage_t *ds);
void RB_CalcMoveVertexes(deformStage_t *ds);
void RB_CalcColorFromEntity(unsigned char *dstColors);
void RB_CalcColorFromOneMinusEntity(unsigned char *dstColors);
void RB_CalcAlphaFromEntity(unsigned char *dstColors);
void RB_CalcAlphaFromOneMinusEntity(unsigned char *dstColors);
void RB_CalcWaveColor(const waveForm_t *wf, unsigned char *dstColors);
void RB_CalcWaveAlpha(const waveForm_t *wf, unsigned char *dstColors);
void RB_CalcSpecularAlpha(unsigned char *alphas);
void RB_CalcDiffuseColor(unsigned char *colors);
void RB_CalcDiffuseEntityColor(unsigned char *colors);
void RB_CalcDisintegrateColors(unsigned char *colors, colorGen_t rgbGen);
void RB_CalcDisintegrateVertDeform();
void RB_CalcFogTexCoords(float *st);
void RB_CalcModulateColorsByFog(unsigned char *colors);
void RB_CalcModulateAlphasByFog(unsigned char *colors);
void RB_CalcModulateRGBAsByFog(unsigned char *colors);
void RB_CalcEnvironmentTexCoords(float *st);
void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *st);
void RB_CalcScaleTexCoords(const float scale[2], float *st);
void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st);
void RB_CalcRotateTexCoords(float degsPerSecond, float *st);
void RB_CalcStretchTexCoords(const waveForm_t *wf, float *st);
void RB_CalcTransformTexCoords(const texModInfo_t *tmi, float *st);

// Hooks of the passes that their own files fill: the projection-shadow
// deformation, the shadow volumes and the screen distortion (tr_shadows.cpp),
// dynamic-light projection (tr_dlight.cpp) and surface sprites
// (tr_surfacesprites.cpp).
void RB_ProjectionShadowDeform();
void RB_ShadowTessEnd();
void RB_ShadowFinish();        // darkens the stencil-marked shadow pixels of the view
void RB_CaptureScreenImage();  // copies the frame buffer's centre into the screen image
void RB_DistortionFill();      // draws the screen image back where the stencil is marked
void ProjectDlightTexture();
void ProjectDlightTexture2();
void RB_DrawSurfaceSprites(shaderStage_t *stage, shaderCommands_t *input);
void RB_RenderWorldEffects();

// Resources and scenes, reached from start-up, the export table and the queue.
void ShaderEntryPtrs_Clear();
void R_InitShaders();
void R_ShaderList_f();
shader_t *R_GetShaderByHandle(qhandle_t handle);
qhandle_t RE_RegisterShader(const char *name);
qhandle_t RE_RegisterShaderNoMip(const char *name);
void R_InitSkins();
void R_SkinList_f();
qhandle_t RE_RegisterSkin(const char *name);
int RE_GetAnimationCFG(const char *fileName, char *dest, int destSize);
void R_InitFonts();
void R_ShutdownFonts();
void R_FontList_f();
void R_ReloadFonts_f();
int RE_RegisterFont(const char *fontName);
int RE_Font_HeightPixels(int fontHandle, float scale);
int RE_Font_StrLenPixels(const char *text, int fontHandle, float scale);
void RE_Font_DrawString(int x, int y, const char *text, const float *rgba, int fontHandle, int maxPixelWidth,
                        float scale);
int RE_Font_StrLenChars(const char *text);
int Language_IsAsian();
int Language_UsesSpaces();
unsigned AnyLanguage_ReadCharFromString(const char *text, int *advance, int *isTrailingPunctuation);
unsigned AnyLanguage_ReadCharFromString(char **text, int *isTrailingPunctuation);
void R_ModelInit();
void R_Modellist_f();
void RE_RegisterModels_Info_f();
qhandle_t RE_RegisterModel(const char *name);
int R_LerpTag(orientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(qhandle_t model, vec3_t mins, vec3_t maxs);
void RE_GetModelBounds(refEntity_t *refEnt, vec3_t mins, vec3_t maxs);
void RE_RegisterMedia_LevelLoadEnd();
int RE_RegisterMedia_GetLevel();
// Screen capture and picture writing (tr_screenshot.cpp). Pixels read back
// are RGB, bottom row first, each row followed by `padding` bytes up to the
// GL pack alignment; the read's data starts `offset` bytes into the returned
// block, at least the caller's `offset` in (room for a file header).
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding);
bool R_TakeScreenshot(int x, int y, int width, int height, const char *fileName);
bool R_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName);
void R_LevelShot();
void R_ScreenshotFilename(char *buffer, int size, const char *extension);
void R_ScreenShot_f();
void R_ScreenShotPNG_f();
void R_ScreenShotTGA_f();
void RE_GetScreenShot(byte *buffer, int w, int h);
// Answers the bytes written, or 0 (after a warning) when the picture does not
// fit the buffer.
int RE_SaveJPGToBuffer(byte *buffer, int bufferSize, int quality, int width, int height, byte *pixels, int padding);
bool RE_SaveJPG(const char *fileName, int quality, int width, int height, byte *pixels, int padding);
// `pixels` are packed RGB rows, bottom row first; 0 on success, -1 on failure.
int RE_SavePNG(const char *fileName, byte *pixels, int width, int height, int byteDepth);
void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty);
void RE_UploadCinematic(int cols, int rows, const byte *data, int client, int dirty);
int RE_ProcessDissolve();
int RE_InitDissolve(int forceIris);
byte *RE_TempRawImage_ReadFromFile(const char *fileName, int *width, int *height, byte *buffer, int flipVertical);
void RE_TempRawImage_CleanUp();
// Box-filters pic into buffer at *outWidth x *outHeight; with no buffer or the
// same size, answers pic and sets the size to the input's.
byte *RE_ReSample(byte *pic, int inWidth, int inHeight, byte *buffer, int *outWidth, int *outHeight);
// The image cache was emptied: a running dissolve ends, its images are gone.
void R_Dissolve_ForgetImages();
void R_InitWorldEffects();
void R_ShutdownWorldEffects();
void R_WorldEffect_f();
void R_WorldEffectCommand(const char *command);
int R_GetWindVector(float *windVector, float *atPoint);
int R_GetWindGusting(float *atPoint);
int R_IsOutside(float *pos);
float R_IsOutsideCausingPain(float *pos);
float R_GetChanceOfSaberFizz();
int R_IsShaking(float *pos);
int R_GetWindSpeed(float &windSpeed, float *atPoint);
int R_IsRaining();  // a particle cloud exists
int R_IsPuffing();
bool WE_ParseVector(const char **text, int count, float *v);
void R_AddWeatherZone(float *mins, float *maxs);
int R_SetTempGlobalFogColor(float *color);
void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
int R_inPVS(const vec3_t p1, const vec3_t p2);
void RE_GetBModelVerts(int bmodelIndex, vec3_t *verts, vec3_t normal);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer);
// Keeps the part of a polygon (at most 61 points) in front of the plane (tr_marks.cpp).
void R_ChopPolyBehindPlane(int numInPoints, vec3_t inPoints[64], int *numOutPoints, vec3_t outPoints[64],
                           const vec3_t normal, float dist, float epsilon);
int RE_GetLighting(const vec3_t origin, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
void R_InitNextFrame();
void RE_ClearScene();
void RE_AddRefEntityToScene(const refEntity_t *ent);
void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts);
void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b);
void RE_RenderScene(const refdef_t *fd);
void RestoreKrael2InfoArray();
void SaveKrael2InfoArray();
// Puts the skeletal entry points into export slots 73 to 148.
void R_FillSkeletalExports(rendererExports_t *re);

// Start-up and shutdown entry points of the export table (tr_init.cpp).
void RE_BeginRegistration(glconfig_t *config);
void RE_EndRegistration();
void RE_Shutdown(int destroyWindow, int restarting);
void R_ClearStuffToStopKrael2CrashingThings();
void RE_SetLightStyle(int style, int color);
void RE_GetLightStyle(int style, byte *color);
void RE_SetRangedFog(float range);
void R_Splash();

// --- Front end: views, culling and draw surfaces (tr_main.cpp) ----------------------
constexpr int CULL_IN = 0;    // completely unclipped
constexpr int CULL_CLIP = 1;  // clipped by one or more planes
constexpr int CULL_OUT = 2;   // completely outside the clipping planes

// Sort key: dlight bits 0-1, fog 2-6, entity 7-17, sorted shader 18-30, bit 31
// for entities drawn after everything else.
constexpr int QSORT_FOGNUM_SHIFT = 2;
constexpr int QSORT_ENTITYNUM_SHIFT = 7;
constexpr int QSORT_SHADERNUM_SHIFT = 18;
constexpr unsigned QSORT_LAST_BIT = 0x80000000u;

extern surfaceType_t entitySurface;  // the record of every procedural entity surface

void R_AddDrawSurf(surfaceType_t *surface, shader_t *shader, int fogIndex, int dlightMap);
void R_DecomposeSort(unsigned sort, int *entityNum, shader_t **shader, int *fogNum, int *dlightMap);
// Sorts by key, ascending and stable; at most MAX_DRAWSURFS entries.
void R_RadixSort(drawSurf_t *source, int size);
void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs);
void R_RenderView(viewParms_t *parms);
void R_AddEntitySurfaces();
void R_AddPolygonSurfaces();
int R_SpriteFogNum(trRefEntity_t *ent);
// The world fog a box of the scene lies in, 0 for none (tr_scene.cpp).
int R_FogForBounds(const vec3_t mins, const vec3_t maxs);
bool R_FogParmsMatch(int fogA, int fogB);
void R_RotateForViewer();
void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *ori);
void R_SetupFrustum();
void R_SetupProjection();
int R_CullLocalBox(const vec3_t bounds[2]);
int R_CullPointAndRadius(const vec3_t origin, float radius);
int R_CullLocalPointAndRadius(const vec3_t origin, float radius);
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_WorldToLocal(const vec3_t world, vec3_t local);
void R_WorldNormalToEntity(const vec3_t worldNormal, vec3_t entityNormal);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst);
void R_TransformClipToWindow(const vec4_t clip, const viewParms_t *view, vec4_t normalized, vec4_t window);
void myGlMultMatrix(const float *a, const float *b, float *out);
// The inverse of a rigid column-order matrix (src and dst must differ).
void R_InvertMatrix(const float *src, float *dst);

// --- World (tr_bsp.cpp, tr_curve.cpp, tr_world.cpp) -----------------------------------
extern world_t s_worldData;
void RE_LoadWorldMap_Actual(const char *name, world_t &world, int index);
srfGridMesh_t *R_SubdividePatchToGrid(int width, int height, drawVert_t *points);
void R_AddWorldSurfaces();
// Copies what the surface cull reads beside each surface; again whenever a surface's data changes.
void R_SetupSurfaceCull(msurface_t *surfaces, int count);
void R_SetSurfaceDlightBits(msurface_t *surf, int dlightBits);
void R_AddBrushModelSurfaces(trRefEntity_t *ent);
// Size measure of a quadrilateral: the squared halves of its two triangles' areas, added.
float GetQuadArea(const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t d);

// --- Lighting (tr_light.cpp) ----------------------------------------------------------
void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent);
void R_DlightBmodel(bmodel_t *bmodel, bool noLight);
void R_TransformDlights(int count, dlight_t *dl, orientationr_t *ori);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);

// --- Surfaces drawn into the batch ------------------------------------------------------
extern void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *surface);  // tr_surface.cpp
void RB_SurfaceEntity(surfaceType_t *surface);                        // tr_surface_entity.cpp
// The entity surfaces' pieces (tr_surface_entity.cpp): a view-facing quad of
// the current entity's colour, one jagged bolt segment that may fork, and
// the bolt's subdivision into `count` levels of three pieces each.
void DoSprite(const vec3_t origin, float radius);
void DoBoltSeg(const vec3_t start, const vec3_t end, const vec3_t right, float radius);
void ApplyShape(const vec3_t start, const vec3_t end, const vec3_t right, float sradius, float eradius, int count,
                float starcoord, float endtcoord);
void RB_SurfaceMesh(md3Surface_t *surface);                           // tr_mesh.cpp
void RB_SurfaceKrael(void *surface);                                  // the skeletal system
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs);  // tr_backend.cpp
// Draws one surface into the batch through rb_surfaceTable; a kind outside the
// table is drawn as a bad surface. Inline: the draw list calls it for every
// surface of a view.
inline void RB_TessellateSurface(surfaceType_t *surface) {
    const unsigned kind = static_cast<unsigned>(*surface);
    rb_surfaceTable[kind < static_cast<unsigned>(SF_NUM_SURFACE_TYPES) ? kind : static_cast<unsigned>(SF_BAD)](surface);
}

// --- Models (tr_model.cpp, tr_mesh.cpp) ------------------------------------------------
model_t *R_GetModelByHandle(qhandle_t handle);
model_t *R_AllocModel();
void RE_InsertModelIntoHash(const char *name, model_t *model);
void R_AddMD3Surfaces(trRefEntity_t *ent);

// The skeletal system's side of the front and back ends.
void R_AddKraelSurfaces(trRefEntity_t *ent);
int K2API_HaveWeKrael2Models(CKrael2Info_v &krael2);  // the list holds models

// The model file records, the skins and the model cache calls.
#include "renderer/tr_model.h"
