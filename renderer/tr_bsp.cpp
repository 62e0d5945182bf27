// The world map's drawing data: reads a map file image into a world_t (the
// main world `s_worldData` or a sub-map of tr.bspModels) with its shaders,
// lightmaps, planes, fogs, surfaces, tree, submodels, visibility and, for the
// main world, the entity keys and the light grid. Every offset, length, count
// and index of the file is checked against the image before it is used.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_local.h"

world_t s_worldData;

namespace {

constexpr int BSP_VERSION = 1;
constexpr int HEADER_LUMPS = 18;
constexpr int HEADER_SIZE = 8 + HEADER_LUMPS * 8;  // identifier, version, then offset and length per lump

enum {
    LUMP_ENTITIES = 0,
    LUMP_SHADERS = 1,
    LUMP_PLANES = 2,
    LUMP_NODES = 3,
    LUMP_LEAFS = 4,
    LUMP_LEAFSURFACES = 5,
    LUMP_MODELS = 7,
    LUMP_BRUSHES = 8,
    LUMP_BRUSHSIDES = 9,
    LUMP_DRAWVERTS = 10,
    LUMP_DRAWINDEXES = 11,
    LUMP_FOGS = 12,
    LUMP_SURFACES = 13,
    LUMP_LIGHTMAPS = 14,
    LUMP_LIGHTGRID = 15,
    LUMP_VISIBILITY = 16,
    LUMP_LIGHTARRAY = 17,
};

// Record sizes in the file.
constexpr int SHADER_SIZE = 72, PLANE_SIZE = 16, FOG_SIZE = 72, BRUSH_SIZE = 12, BRUSHSIDE_SIZE = 12;
constexpr int SURFACE_SIZE = 148, DRAWVERT_SIZE = 80, INDEX_SIZE = 4, MARKSURFACE_SIZE = 4;
constexpr int NODE_SIZE = 36, LEAF_SIZE = 48, MODEL_SIZE = 40;
constexpr int LIGHTGRID_ENTRY_SIZE = 30;

constexpr int LIGHTMAP_SIZE = 128;
constexpr int LIGHTMAP_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;
constexpr int MAX_LIGHTMAPS = 256;  // places of the renderer's lightmap table

// A patch's sides are odd, 3 to 65 control points; the loader's work array
// holds 1024 of them.
constexpr int MAX_PATCH_SIDE = 65;
constexpr int MAX_PATCH_POINTS = 1024;
constexpr int MAX_TRI_VERTS = 1000;
constexpr int MAX_TRI_INDEXES = 6000;

constexpr int MAX_MAP_AREAS = MAX_MAP_AREA_BYTES * 8;

// The sort key's five fog bits number the file's fogs from 1, and behind them
// the goggles' fog or a sub-map's copy of the global fog: at most 30 in a file.
constexpr int FOG_NUMBERS = 1 << (QSORT_ENTITYNUM_SHIFT - QSORT_FOGNUM_SHIFT);
constexpr int MAX_FILE_FOGS = FOG_NUMBERS - 2;

constexpr int SURF_NODRAW = 0x200000;

// The bytes of all faces with their points and indexes; no well-formed map
// comes near this size.
constexpr int MAX_FACE_BYTES = 1 << 30;
// Surfaces loaded together: a batch's 148-byte records stay in the cache
// between the pass that sizes its faces and the one that parses them.
constexpr int SURFACE_BATCH = 256;

enum mapSurfaceType_t { MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 };

struct lump_t {
    int fileofs;
    int filelen;
};

// The image being loaded; valid only while a load runs.
const byte *fileBase;
int fileLength;
lump_t lumps[HEADER_LUMPS];
const char *loadName;              // the world's name, for the messages
int numFileFogs;                   // fog records of the file
int numFileLightmaps;              // lightmaps of the file's own lump
surfaceType_t skipData = SF_SKIP;  // every no-draw patch points here

[[noreturn]] void Broken(const char *what) { Com_Error(ERR_DROP, "LoadMap: %s is broken: %s", loadName, what); }

// A range of `num` entries from `first` must lie inside an array of `size`.
// One test rather than a chain of them: a compiler then sees the single
// unlikely way to the error, and does not take the checked path for a rare one.
bool RangeInside(int first, int num, int size) {
    return (first >= 0) & (num >= 0) & (static_cast<int64_t>(first) + num <= size);
}

// The bytes of a lump, after checking that it lies inside the file.
const byte *LumpBytes(int lump, int *length) {
    const lump_t &l = lumps[lump];
    if (!RangeInside(l.fileofs, l.filelen, fileLength))
        Broken(va("lump %i (offset %i, length %i) lies outside the file of %i bytes", lump, l.fileofs, l.filelen,
                  fileLength));
    *length = l.filelen;
    return fileBase + l.fileofs;
}

// The records of a lump, which must hold whole records.
const byte *LumpRecords(int lump, int recordSize, int *count) {
    int length;
    const byte *in = LumpBytes(lump, &length);
    if (length % recordSize)
        Com_Error(ERR_DROP, "LoadMap: funny lump size in %s", loadName);
    *count = length / recordSize;
    return in;
}

// An array of records, zero-filled unless the caller writes every one;
// counts come from the file, so the size is taken in 64 bits.
template <typename T>
T *Alloc(int count, bool zeroFill = true) {
    const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T));
    if (bytes > INT32_MAX)
        Broken(va("%i records of %i bytes do not fit one block", count, static_cast<int>(sizeof(T))));
    return static_cast<T *>(Z_Malloc(static_cast<int>(bytes), TAG_HUNKALLOC, zeroFill));
}

// Copies a fixed-size name field and ends it within the field.
void CopyName(char *out, const byte *in) {
    memcpy(out, in, MAX_QPATH);
    out[MAX_QPATH - 1] = 0;
}

// --- Colour shift ---------------------------------------------------------------

// How far the map's lighting bytes are shifted up: what the map's overbright
// bits ask beyond what the display gives.
int LightingShift() {
    // Larger shifts give the same colours (every lit channel overflows) and a
    // negative one would be undefined: the map is then shown as stored.
    int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
    if (shift < 0)
        shift = 0;
    if (shift > 8)
        shift = 8;
    return shift;
}

void ShiftLightingBytes(int shift, const byte in[4], byte out[4]) {
    int r = in[0] << shift;
    int g = in[1] << shift;
    int b = in[2] << shift;
    // Scaled back together when one overflows, so the hue is kept.
    if ((r | g | b) > 255) {
        int max = r > g ? r : g;
        max = max > b ? max : b;
        r = r * 255 / max;
        g = g * 255 / max;
        b = b * 255 / max;
    }
    const byte a = in[3];
    out[0] = static_cast<byte>(r);
    out[1] = static_cast<byte>(g);
    out[2] = static_cast<byte>(b);
    out[3] = a;
}

void R_ColorShiftLightingBytes(const byte in[4], byte out[4]) { ShiftLightingBytes(LightingShift(), in, out); }

// --- Shaders and lightmaps --------------------------------------------------------

void R_LoadShaders(world_t &world) {
    int count;
    const byte *in = LumpRecords(LUMP_SHADERS, SHADER_SIZE, &count);
    world.shaders = Alloc<dshader_t>(count);
    world.numShaders = count;
    for (int i = 0; i < count; i++, in += SHADER_SIZE) {
        CopyName(world.shaders[i].shader, in);
        world.shaders[i].surfaceFlags = ReadLittleLong(in + 64);
        world.shaders[i].contentFlags = ReadLittleLong(in + 68);
    }
}

// Brightness as a colour of hue = intensity (0 to 1), saturation 1, value 0.5.
void BrightnessColor(float intensity, byte *out) {
    const int k = static_cast<int>(floorf(intensity * 5));
    const float f = intensity * 5 - k;
    const float v = 0.5f, q = 0.5f * (1 - f), t = 0.5f * f;
    float rgb[3];
    switch (k) {
    case 0:
        rgb[0] = v, rgb[1] = t, rgb[2] = 0;
        break;
    case 1:
        rgb[0] = q, rgb[1] = v, rgb[2] = 0;
        break;
    case 2:
        rgb[0] = 0, rgb[1] = v, rgb[2] = t;
        break;
    case 3:
        rgb[0] = 0, rgb[1] = q, rgb[2] = v;
        break;
    case 4:
        rgb[0] = t, rgb[1] = 0, rgb[2] = v;
        break;
    default:
        rgb[0] = v, rgb[1] = 0, rgb[2] = q;
        break;
    }
    for (int c = 0; c < 3; c++)
        out[c] = static_cast<byte>(rgb[c] * 255);
    out[3] = 255;
}

void R_LoadLightmaps(world_t &world, int index) {
    if (index == 0)
        tr.numLightmaps = 0;
    if (!tr.lightmaps) {
        tr.lightmaps = Alloc<image_t *>(MAX_LIGHTMAPS);
        tr.maxLightmaps = MAX_LIGHTMAPS;
    }
    int length;
    const byte *in = LumpBytes(LUMP_LIGHTMAPS, &length);
    numFileLightmaps = length / LIGHTMAP_BYTES;  // a remainder is ignored
    if (!length)
        return;
    if (numFileLightmaps > tr.maxLightmaps - tr.numLightmaps)
        Broken(va("its %i lightmaps do not fit the %i places left of %i", numFileLightmaps,
                  tr.maxLightmaps - tr.numLightmaps, tr.maxLightmaps));

    R_IssuePendingRenderCommands();
    world.startLightMapIndex = tr.numLightmaps;
    tr.numLightmaps += numFileLightmaps;
    if (r_vertexLight->integer)
        return;

    char base[MAX_QPATH];
    COM_StripExtension(world.name, base, sizeof(base));
    static byte image[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];
    float maxIntensity = 0;
    // The settings hold for the whole load: read once, not for each of a page's 16384 pixels.
    const bool brightness = r_lightmap->integer == 2;
    const int shift = LightingShift();
    for (int i = 0; i < numFileLightmaps; i++) {
        const byte *pixels = in + i * LIGHTMAP_BYTES;
        // One loop a way of reading the pixels: the one at shift 0 is a plain copy.
        if (brightness) {
            for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
                const byte *rgb = pixels + j * 3;
                float intensity = 0.33f * rgb[0] + 0.685f * rgb[1] + 0.063f * rgb[2];
                intensity = intensity > 255 ? 1.0f : intensity / 255.0f;
                if (intensity > maxIntensity)
                    maxIntensity = intensity;
                BrightnessColor(intensity, image + j * 4);
            }
        } else if (shift) {
            for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
                const byte in4[4] = {pixels[3 * j], pixels[3 * j + 1], pixels[3 * j + 2], 255};
                ShiftLightingBytes(shift, in4, image + j * 4);
            }
        } else if (Y_BIG_ENDIAN_HOST) {
            for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
                image[4 * j] = pixels[3 * j];
                image[4 * j + 1] = pixels[3 * j + 1];
                image[4 * j + 2] = pixels[3 * j + 2];
                image[4 * j + 3] = 255;
            }
        } else {
            // Four pixels at a time: their 12 bytes as three words, which
            // hold, lowest byte first, RGBR GBRG BRGB.
            for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j += 4) {
                uint32_t in3[3];
                memcpy(in3, pixels + 3 * j, sizeof(in3));
                const uint32_t out4[4] = {
                    in3[0] | 0xff000000u,
                    in3[0] >> 24 | in3[1] << 8 | 0xff000000u,
                    in3[1] >> 16 | in3[2] << 16 | 0xff000000u,
                    in3[2] >> 8 | 0xff000000u,
                };
                memcpy(image + 4 * j, out4, sizeof(out4));
            }
        }
        const int slot = world.startLightMapIndex + i;
        tr.lightmaps[slot] = R_CreateImage(va("$%s/lightmap%d", base, slot), image, LIGHTMAP_SIZE, LIGHTMAP_SIZE,
                                           GL_RGBA, 0, 0, r_ext_compress_lightmaps->integer, GL_CLAMP);
    }
    if (r_lightmap->integer == 2)
        ri.Printf(PRINT_ALL, "Brightest lightmap value: %d\n", static_cast<int>(maxIntensity * 255));
}

// --- Planes and fogs ----------------------------------------------------------------

void R_LoadPlanes(world_t &world) {
    int count;
    const byte *in = LumpRecords(LUMP_PLANES, PLANE_SIZE, &count);
    world.planes = Alloc<cplane_s>(count);
    world.numplanes = count;
    for (int i = 0; i < count; i++, in += PLANE_SIZE) {
        cplane_s &out = world.planes[i];
        for (int j = 0; j < 3; j++)
            out.normal[j] = ReadLittleFloat(in + 4 * j);
        out.dist = ReadLittleFloat(in + 12);
        out.type = static_cast<byte>(PlaneTypeForNormal(out.normal));
        SetPlaneSignbits(&out);
    }
}

void SetWorldBounds(vec3_t bounds[2]) {
    for (int j = 0; j < 3; j++) {
        bounds[0][j] = -65536;
        bounds[1][j] = 65536;
    }
}

void R_LoadFogs(world_t &world, int index) {
    int count;
    const byte *in = LumpRecords(LUMP_FOGS, FOG_SIZE, &count);
    if (count > MAX_FILE_FOGS)
        Broken(va("its %i fogs are more than the %i that draw surfaces can number", count, MAX_FILE_FOGS));
    numFileFogs = count;
    world.numfogs = count + 1;
    // Every number the key can carry has an entry, zero when unused: the back
    // end looks a sub-map surface's fog number up in the main world's table.
    world.fogs = Alloc<fog_t>(FOG_NUMBERS);
    world.globalFog = -1;

    // A sub-map shows the main world's global fog behind its own.
    if (index != 0 && tr.world && tr.world->globalFog != -1) {
        world.fogs[world.numfogs] = tr.world->fogs[tr.world->globalFog];
        world.globalFog = world.numfogs;
        world.numfogs++;
    }
    if (!count)
        return;

    int numBrushes, numSides;
    const byte *brushes = LumpRecords(LUMP_BRUSHES, BRUSH_SIZE, &numBrushes);
    const byte *sides = LumpRecords(LUMP_BRUSHSIDES, BRUSHSIDE_SIZE, &numSides);
    for (int k = 1; k <= count; k++, in += FOG_SIZE) {
        fog_t &out = world.fogs[k];
        char shaderName[MAX_QPATH];
        CopyName(shaderName, in);
        const int brushNum = ReadLittleLong(in + 64);
        const int visibleSide = ReadLittleLong(in + 68);
        out.originalBrushNumber = brushNum;

        int firstSide = 0;
        if (brushNum == -1) {
            if (index != 0)
                Com_Error(ERR_DROP, "LoadMap: global fog not allowed in bsp instances - %s", world.name);
            SetWorldBounds(out.bounds);
            world.globalFog = k;
        } else {
            if (static_cast<unsigned>(brushNum) >= static_cast<unsigned>(numBrushes))
                Com_Error(ERR_DROP, "fog brushNumber out of range");
            firstSide = ReadLittleLong(brushes + brushNum * BRUSH_SIZE);
            if (!RangeInside(firstSide, 6, numSides))
                Com_Error(ERR_DROP, "fog brush sideNumber out of range");
            // The box sides come first: -x, +x, -y, +y, -z, +z.
            for (int s = 0; s < 6; s++) {
                const int planeNum = ReadLittleLong(sides + (firstSide + s) * BRUSHSIDE_SIZE);
                if (planeNum < 0 || planeNum >= world.numplanes)
                    Broken(va("fog %i has a brush side with plane %i of %i", k - 1, planeNum, world.numplanes));
                const float dist = world.planes[planeNum].dist;
                out.bounds[s & 1][s >> 1] = (s & 1) ? dist : -dist;
            }
        }

        const int fogLightmaps[MAXLIGHTMAPS] = {LIGHTMAP_NONE, 0, 0, 0};
        const shader_t *sh = R_FindShader(shaderName, fogLightmaps, stylesDefault, 1);
        if (sh->fogParms) {
            out.parms = *sh->fogParms;
        } else {
            VectorSet(out.parms.color, 1, 0, 0);
            out.parms.depthForOpaque = 250;
        }
        out.colorInt = ColorBytes4(out.parms.color[0], out.parms.color[1], out.parms.color[2], 1.0f);
        out.tcScale = out.parms.depthForOpaque < 1 ? 0.125f : 1.0f / (out.parms.depthForOpaque * 8);

        // A global fog has no brush whose side it could show.
        if (visibleSide == -1 || brushNum == -1) {
            out.hasSurface = 0;
        } else {
            if (visibleSide < 0 || visibleSide >= numSides - firstSide)
                Broken(va("fog %i has visible side %i of %i", k - 1, visibleSide, numSides - firstSide));
            const int planeNum = ReadLittleLong(sides + (firstSide + visibleSide) * BRUSHSIDE_SIZE);
            if (planeNum < 0 || planeNum >= world.numplanes)
                Broken(va("fog %i has a visible side with plane %i of %i", k - 1, planeNum, world.numplanes));
            const cplane_s &plane = world.planes[planeNum];
            out.hasSurface = 1;
            out.surface[0] = -plane.normal[0];
            out.surface[1] = -plane.normal[1];
            out.surface[2] = -plane.normal[2];
            out.surface[3] = -plane.dist;
        }
    }

    // The spare entry behind the last fog: the light-amplification goggles' fog.
    if (index == 0) {
        fog_t &spare = world.fogs[world.numfogs];
        memset(&spare, 0, sizeof(spare));
        spare.originalBrushNumber = -1;
        SetWorldBounds(spare.bounds);
    }
}

// --- Surfaces ------------------------------------------------------------------------

// The fields of a surface record that loading reads.
struct mapSurface_t {
    int shaderNum, fogNum, surfaceType;
    int firstVert, numVerts, firstIndex, numIndexes;
    uint8_t lightmapStyles[MAXLIGHTMAPS], vertexStyles[MAXLIGHTMAPS];
    int lightmapNum[MAXLIGHTMAPS];
    vec3_t lightmapOrigin;
    vec3_t lightmapVecs[3];
    int patchWidth, patchHeight;
};

mapSurface_t ReadSurface(const byte *in) {
    mapSurface_t s;
    s.shaderNum = ReadLittleLong(in);
    s.fogNum = ReadLittleLong(in + 4);
    s.surfaceType = ReadLittleLong(in + 8);
    s.firstVert = ReadLittleLong(in + 12);
    s.numVerts = ReadLittleLong(in + 16);
    s.firstIndex = ReadLittleLong(in + 20);
    s.numIndexes = ReadLittleLong(in + 24);
    memcpy(s.lightmapStyles, in + 28, MAXLIGHTMAPS);
    memcpy(s.vertexStyles, in + 32, MAXLIGHTMAPS);
    for (int k = 0; k < MAXLIGHTMAPS; k++)
        s.lightmapNum[k] = ReadLittleLong(in + 36 + 4 * k);
    for (int j = 0; j < 3; j++)
        s.lightmapVecs[2][j] = ReadLittleFloat(in + 128 + 4 * j);
    // Of the rest a face needs nothing, and most surfaces are faces.
    if (s.surfaceType == MST_PLANAR) {
        VectorClear(s.lightmapOrigin);
        VectorClear(s.lightmapVecs[0]);
        VectorClear(s.lightmapVecs[1]);
        s.patchWidth = s.patchHeight = 0;
        return s;
    }
    for (int j = 0; j < 3; j++) {
        s.lightmapOrigin[j] = ReadLittleFloat(in + 92 + 4 * j);
        s.lightmapVecs[0][j] = ReadLittleFloat(in + 104 + 4 * j);
        s.lightmapVecs[1][j] = ReadLittleFloat(in + 116 + 4 * j);
    }
    s.patchWidth = ReadLittleLong(in + 140);
    s.patchHeight = ReadLittleLong(in + 144);
    return s;
}

// The four colours of a vertex record (RGBA bytes from offset 64) at a shift;
// at shift 0 they are the file's.
void ReadVertexColors(const byte *in, int shift, byte out[MAXLIGHTMAPS][4]) {
    if (!shift) {
        memcpy(out, in + 64, MAXLIGHTMAPS * 4);
        return;
    }
    for (int k = 0; k < MAXLIGHTMAPS; k++)
        ShiftLightingBytes(shift, in + 64 + 4 * k, out[k]);
}

// One vertex of the vertex lump, colours shifted.
void ReadDrawVert(const byte *in, int shift, drawVert_t &out) {
    for (int j = 0; j < 3; j++) {
        out.xyz[j] = ReadLittleFloat(in + 4 * j);
        out.normal[j] = ReadLittleFloat(in + 52 + 4 * j);
    }
    out.st[0] = ReadLittleFloat(in + 12);
    out.st[1] = ReadLittleFloat(in + 16);
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        out.lightmap[k][0] = ReadLittleFloat(in + 20 + 8 * k);
        out.lightmap[k][1] = ReadLittleFloat(in + 24 + 8 * k);
    }
    ReadVertexColors(in, shift, out.color);
}

struct surfaceLumps_t {
    const byte *verts;
    int numVerts;
    const byte *indexes;
    int numIndexes;
};

shader_t *ShaderForShaderNum(const world_t &world, int shaderNum, const int *lightmapNum, const uint8_t *lightmapStyles,
                             const uint8_t *vertexStyles) {
    if (shaderNum < 0 || shaderNum >= world.numShaders)
        Com_Error(ERR_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    const uint8_t *styles = lightmapStyles;
    if (r_vertexLight->integer || lightmapNum[0] == LIGHTMAP_VERTEX)
        styles = vertexStyles;
    if (r_vertexLight->integer)
        lightmapNum = lightmapsVertex;
    shader_t *sh = R_FindShader(world.shaders[shaderNum].shader, lightmapNum, styles, 1);
    if (sh->defaultShader)
        sh = tr.defaultShader;
    if (r_singleShader->integer && !sh->sky)
        sh = tr.defaultShader;
    return sh;
}

// The shaders of a load's surfaces by the record bytes that pick them: the
// kind, the shader number and the styles and lightmap numbers as stored.
// Surfaces mostly share a few shaders, and the registry's look-up by name is
// the slower way; what the bytes give (the lightmap numbers' check, their
// place in the table) is the same for equal bytes within one load.
struct surfaceShaderCache_t {
    // 32 bytes, compared as four words.
    struct key_t {
        uint64_t words[4];

        key_t() = default;
        key_t(int surfaceType, const byte *record) {
            // The first word made whole: read back from two halves stored
            // apart, it would wait for both stores to drain.
            words[0] = static_cast<uint32_t>(surfaceType) |
                       static_cast<uint64_t>(static_cast<uint32_t>(ReadLittleLong(record))) << 32;
            memcpy(words + 1, record + 28, 24);  // lightmap styles, vertex styles, lightmap numbers
        }
        bool operator==(const key_t &o) const {
            return ((words[0] ^ o.words[0]) | (words[1] ^ o.words[1]) | (words[2] ^ o.words[2]) |
                    (words[3] ^ o.words[3])) == 0;
        }
    };
    struct entry_t {
        key_t key;
        shader_t *shader;
    };
    static constexpr int SIZE = 64;
    entry_t entries[SIZE];
    int count = 0;
    int next = 0;  // the place the next new entry takes once all are used
    int last = 0;  // the entry of the previous surface, which the next one mostly shares

    surfaceShaderCache_t() : entries() {}

    // The entry for a surface's bytes, or null.
    shader_t *Find(const key_t &key) {
        if (count && entries[last].key == key)
            return entries[last].shader;
        for (int i = 0; i < count; i++) {
            if (entries[i].key == key) {
                last = i;
                return entries[i].shader;
            }
        }
        return nullptr;
    }

    void Add(const key_t &key, shader_t *shader) {
        last = count < SIZE ? count++ : next;
        if (count == SIZE && last == next)
            next = (next + 1) % SIZE;
        entries[last] = {key, shader};
    }
};

// The lightmap numbers of a face or patch must name lightmaps of its own
// world; a world without lightmaps may name any place of the table (the shader
// registry then looks for lightmap pictures beside the map).
void CheckLightmapNumbers(const world_t &world, int surfaceNum, const mapSurface_t &s) {
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        const int n = s.lightmapNum[k];
        if (n < 0)
            continue;
        if (numFileLightmaps > 0 && n >= numFileLightmaps)
            Broken(va("surface %i names lightmap %i of %i", surfaceNum, n, numFileLightmaps));
        if (n >= tr.maxLightmaps - world.startLightMapIndex)
            Broken(va("surface %i names lightmap %i, past the %i places of the lightmap table", surfaceNum,
                      n + world.startLightMapIndex, tr.maxLightmaps));
    }
}

void CheckVertexRange(int surfaceNum, int first, int num, const surfaceLumps_t &lumps) {
    if (!RangeInside(first, num, lumps.numVerts))
        Broken(va("surface %i has vertices %i + %i of %i", surfaceNum, first, num, lumps.numVerts));
}

// Index lists are whole triangles inside the index lump.
void CheckIndexRange(int surfaceNum, const mapSurface_t &s, const surfaceLumps_t &lumps) {
    if (!RangeInside(s.firstIndex, s.numIndexes, lumps.numIndexes))
        Broken(va("surface %i has indexes %i + %i of %i", surfaceNum, s.firstIndex, s.numIndexes, lumps.numIndexes));
    if (s.numIndexes % 3)
        Broken(va("surface %i has %i indexes, not whole triangles", surfaceNum, s.numIndexes));
}

// Bytes of a face record with its points and indexes.
int64_t FaceBytes(const mapSurface_t &s) {
    return static_cast<int64_t>(offsetof(srfSurfaceFace_t, points)) +
           static_cast<int64_t>(s.numVerts) * VERTEXSIZE * 4 + static_cast<int64_t>(s.numIndexes) * 4;
}

// A face's points are the first 13 floats of its vertex records as they lie
// (position, texture and the four lightmap coordinates) and then the four
// colours; the block is not cleared, so every field is written here.
srfSurfaceFace_t *ParseFace(int surfaceNum, const mapSurface_t &s, const surfaceLumps_t &lumps, int shift,
                            byte *block) {
    auto *face = reinterpret_cast<srfSurfaceFace_t *>(block);
    face->surfaceType = SF_FACE;
    face->dlightBits = 0;
    face->numPoints = s.numVerts;
    face->numIndices = s.numIndexes;
    face->ofsIndices = static_cast<int>(offsetof(srfSurfaceFace_t, points)) + s.numVerts * VERTEXSIZE * 4;
    const byte *in = lumps.verts + s.firstVert * DRAWVERT_SIZE;
    // Counts in locals: the stores below could otherwise alias s, which the
    // loops would read again at every step.
    const int numPoints = s.numVerts, numIndexes = s.numIndexes;
    float *point = face->points[0];
    if (!Y_BIG_ENDIAN_HOST && !shift) {
        // Both runs of a point lie in the file as the face keeps them.
        for (int i = 0; i < numPoints; i++, in += DRAWVERT_SIZE, point += VERTEXSIZE) {
            memcpy(point, in, 13 * 4);
            memcpy(point + 13, in + 64, MAXLIGHTMAPS * 4);
        }
    } else {
        for (int i = 0; i < numPoints; i++, in += DRAWVERT_SIZE, point += VERTEXSIZE) {
            for (int j = 0; j < 13; j++)
                point[j] = ReadLittleFloat(in + 4 * j);
            ReadVertexColors(in, shift, reinterpret_cast<byte(*)[4]>(point + 13));
        }
    }
    int *indexes = reinterpret_cast<int *>(block + face->ofsIndices);
    const byte *index = lumps.indexes + s.firstIndex * INDEX_SIZE;
    // As unsigned, a negative index is past every point too; the message names the first.
    unsigned outside = 0;
    for (int i = 0; i < numIndexes; i++) {
        const int v = ReadLittleLong(index + i * INDEX_SIZE);
        indexes[i] = v;
        outside |= static_cast<unsigned>(v) >= static_cast<unsigned>(numPoints);
    }
    if (outside)
        for (int i = 0; i < numIndexes; i++)
            if (indexes[i] < 0 || indexes[i] >= numPoints)
                Broken(va("surface %i has index %i of %i points", surfaceNum, indexes[i], numPoints));
    VectorCopy(s.lightmapVecs[2], face->plane.normal);
    face->plane.dist = s.numVerts ? DotProduct(face->points[0], face->plane.normal) : 0;
    face->plane.type = static_cast<byte>(PlaneTypeForNormal(face->plane.normal));
    SetPlaneSignbits(&face->plane);
    face->plane.pad[0] = face->plane.pad[1] = 0;
    return face;
}

surfaceType_t *ParseMesh(const world_t &world, int surfaceNum, const mapSurface_t &s, const surfaceLumps_t &lumps,
                         int shift) {
    const int width = s.patchWidth, height = s.patchHeight;
    if (width < 3 || width > MAX_PATCH_SIDE || !(width & 1) || height < 3 || height > MAX_PATCH_SIDE || !(height & 1) ||
        width * height > MAX_PATCH_POINTS)
        Broken(va("surface %i is a patch of %i x %i control points", surfaceNum, width, height));
    CheckVertexRange(surfaceNum, s.firstVert, width * height, lumps);
    if (world.shaders[s.shaderNum].surfaceFlags & SURF_NODRAW)
        return &skipData;

    static drawVert_t points[MAX_PATCH_POINTS];
    for (int i = 0; i < width * height; i++)
        ReadDrawVert(lumps.verts + (s.firstVert + i) * DRAWVERT_SIZE, shift, points[i]);
    srfGridMesh_t *grid = R_SubdividePatchToGrid(width, height, points);

    // The level of detail follows the whole patch group, whose bounds the
    // first two lightmap vectors hold.
    for (int j = 0; j < 3; j++)
        grid->lodOrigin[j] = 0.5f * (s.lightmapVecs[0][j] + s.lightmapVecs[1][j]);
    grid->lodRadius = Distance(s.lightmapVecs[0], grid->lodOrigin);
    return &grid->surfaceType;
}

surfaceType_t *ParseTriSurf(const world_t &world, int surfaceNum, const mapSurface_t &s, const surfaceLumps_t &lumps,
                            int shift) {
    const char *shaderName = world.shaders[s.shaderNum].shader;
    if (s.numVerts >= MAX_TRI_VERTS)
        Com_Error(ERR_DROP, "ParseTriSurf: verts > MAX (%d > %d) on misc_model %s", s.numVerts, MAX_TRI_VERTS,
                  shaderName);
    if (s.numIndexes >= MAX_TRI_INDEXES)
        Com_Error(ERR_DROP, "ParseTriSurf: indices > MAX (%d > %d) on misc_model %s", s.numIndexes, MAX_TRI_INDEXES,
                  shaderName);
    CheckVertexRange(surfaceNum, s.firstVert, s.numVerts, lumps);
    CheckIndexRange(surfaceNum, s, lumps);

    const int size =
        static_cast<int>(sizeof(srfTriangles_t) + s.numVerts * sizeof(drawVert_t) + s.numIndexes * sizeof(int));
    auto *tri = static_cast<srfTriangles_t *>(Z_Malloc(size, TAG_HUNKMISCMODELS));
    tri->surfaceType = SF_TRIANGLES;
    tri->dlightBits = 0;
    tri->numVerts = s.numVerts;
    tri->numIndexes = s.numIndexes;
    tri->verts = reinterpret_cast<drawVert_t *>(tri + 1);
    tri->indexes = reinterpret_cast<int *>(tri->verts + s.numVerts);

    ClearBounds(tri->bounds[0], tri->bounds[1]);
    for (int i = 0; i < s.numVerts; i++) {
        drawVert_t &v = tri->verts[i];
        ReadDrawVert(lumps.verts + (s.firstVert + i) * DRAWVERT_SIZE, shift, v);
        for (int j = 0; j < 3; j++) {
            if (v.xyz[j] < tri->bounds[0][j])
                tri->bounds[0][j] = v.xyz[j];
            if (v.xyz[j] > tri->bounds[1][j])
                tri->bounds[1][j] = v.xyz[j];
        }
    }
    for (int i = 0; i < s.numIndexes; i++) {
        tri->indexes[i] = ReadLittleLong(lumps.indexes + (s.firstIndex + i) * INDEX_SIZE);
        if (tri->indexes[i] < 0 || tri->indexes[i] >= s.numVerts)
            Com_Error(ERR_DROP, "Bad index in triangle surface");
    }
    return &tri->surfaceType;
}

surfaceType_t *ParseFlare(const mapSurface_t &s) {
    auto *flare = Alloc<srfFlare_t>(1);
    flare->surfaceType = SF_FLARE;
    VectorCopy(s.lightmapOrigin, flare->origin);
    VectorCopy(s.lightmapVecs[0], flare->color);
    VectorCopy(s.lightmapVecs[2], flare->normal);
    return &flare->surfaceType;
}

// The shader of a surface, its lightmap numbers checked and placed in the
// table among those of the other worlds.
shader_t *SurfaceShader(const world_t &world, int surfaceNum, const mapSurface_t &s) {
    int lightmapNum[MAXLIGHTMAPS];
    if (s.surfaceType == MST_PLANAR || s.surfaceType == MST_PATCH) {
        CheckLightmapNumbers(world, surfaceNum, s);
        for (int k = 0; k < MAXLIGHTMAPS; k++)
            lightmapNum[k] = s.lightmapNum[k] >= 0 ? s.lightmapNum[k] + world.startLightMapIndex : s.lightmapNum[k];
    } else if (s.surfaceType == MST_FLARE) {
        const int flareLightmaps[MAXLIGHTMAPS] = {LIGHTMAP_VERTEX, 0, 0, 0};
        memcpy(lightmapNum, flareLightmaps, sizeof(lightmapNum));
    } else {
        memcpy(lightmapNum, lightmapsVertex, sizeof(lightmapNum));
    }
    return ShaderForShaderNum(world, s.shaderNum, lightmapNum, s.lightmapStyles, s.vertexStyles);
}

void R_LoadSurfaces(world_t &world, int index) {
    int count;
    const byte *in = LumpRecords(LUMP_SURFACES, SURFACE_SIZE, &count);
    surfaceLumps_t lumps;
    lumps.verts = LumpRecords(LUMP_DRAWVERTS, DRAWVERT_SIZE, &lumps.numVerts);
    lumps.indexes = LumpRecords(LUMP_DRAWINDEXES, INDEX_SIZE, &lumps.numIndexes);

    world.surfaces = Alloc<msurface_t>(count, false);  // each is cleared as it is parsed
    world.numsurfaces = count;
    const int shift = LightingShift();

    // The surfaces go in batches small enough to stay in the cache between
    // two passes over their records: one that reads only the fields that size
    // a face, then one block for the batch's faces with their points and
    // indexes, then the parse. Sizes are summed in 64 bits, since faces may
    // share vertices and indexes.
    int64_t faceBytes = 0;
    int numFaces = 0, numMeshes = 0, numTriSurfs = 0, numFlares = 0;
    surfaceShaderCache_t shaders;
    for (int first = 0; first < count; first += SURFACE_BATCH) {
        const int last = count - first > SURFACE_BATCH ? first + SURFACE_BATCH : count;
        int64_t batchBytes = 0;
        for (int i = first; i < last; i++) {
            const byte *record = in + i * SURFACE_SIZE;
            if (ReadLittleLong(record + 8) != MST_PLANAR)
                continue;
            mapSurface_t s;
            s.firstVert = ReadLittleLong(record + 12);
            s.numVerts = ReadLittleLong(record + 16);
            s.firstIndex = ReadLittleLong(record + 20);
            s.numIndexes = ReadLittleLong(record + 24);
            CheckVertexRange(i, s.firstVert, s.numVerts, lumps);
            CheckIndexRange(i, s, lumps);
            batchBytes += FaceBytes(s);
            if (faceBytes + batchBytes > MAX_FACE_BYTES)
                Broken(va("its faces up to surface %i need more than %i bytes", i, MAX_FACE_BYTES));
        }
        faceBytes += batchBytes;
        // Not cleared: ParseFace writes every byte of the faces, which fill the block.
        byte *faceBlock =
            batchBytes ? static_cast<byte *>(Z_Malloc(static_cast<int>(batchBytes), TAG_HUNKALLOC)) : nullptr;

        for (int i = first; i < last; i++) {
            const byte *record = in + i * SURFACE_SIZE;
            const mapSurface_t s = ReadSurface(record);
            msurface_t &out = world.surfaces[i];
            out = msurface_t{};

            const surfaceShaderCache_t::key_t key(s.surfaceType, record);
            out.shader = shaders.Find(key);
            if (!out.shader) {
                out.shader = SurfaceShader(world, i, s);
                shaders.Add(key, out.shader);
            }

            if (s.fogNum < -1 || s.fogNum >= numFileFogs)
                Broken(va("surface %i has fog %i of %i", i, s.fogNum, numFileFogs));
            out.fogIndex = s.fogNum + 1;
            if (index != 0 && s.fogNum == -1 && tr.world && tr.world->globalFog != -1)
                out.fogIndex = world.globalFog;

            switch (s.surfaceType) {
            case MST_PLANAR:
                out.data = &ParseFace(i, s, lumps, shift, faceBlock)->surfaceType;
                faceBlock += FaceBytes(s);
                numFaces++;
                break;
            case MST_PATCH:
                out.data = ParseMesh(world, i, s, lumps, shift);
                numMeshes++;
                break;
            case MST_TRIANGLE_SOUP:
                out.data = ParseTriSurf(world, i, s, lumps, shift);
                numTriSurfs++;
                break;
            case MST_FLARE:
                out.data = ParseFlare(s);
                numFlares++;
                break;
            default:
                Com_Error(ERR_DROP, "Bad surfaceType");
            }
            // While its record is still in the cache.
            R_SetupSurfaceCull(out);
        }
    }
    ri.Printf(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", numFaces, numMeshes, numTriSurfs,
              numFlares);
}

// --- Tree, submodels and visibility ------------------------------------------------------

void R_LoadMarkSurfaces(world_t &world) {
    int count;
    const byte *in = LumpRecords(LUMP_LEAFSURFACES, MARKSURFACE_SIZE, &count);
    world.marksurfaces = Alloc<msurface_t *>(count);
    world.nummarksurfaces = count;
    for (int i = 0; i < count; i++) {
        const int surfaceNum = ReadLittleLong(in + i * MARKSURFACE_SIZE);
        if (surfaceNum < 0 || surfaceNum >= world.numsurfaces)
            Broken(va("leaf surface %i names surface %i of %i", i, surfaceNum, world.numsurfaces));
        world.marksurfaces[i] = &world.surfaces[surfaceNum];
    }
}

void ReadBounds(const byte *in, mnode_t &out) {
    for (int j = 0; j < 3; j++) {
        out.mins[j] = static_cast<float>(ReadLittleLong(in + 4 * j));
        out.maxs[j] = static_cast<float>(ReadLittleLong(in + 12 + 4 * j));
    }
}

// Sets every node's parent from the root down, refusing a tree that reaches a
// node twice (a loop or a shared subtree) or that is too deep to walk.
void SetParents(world_t &world) {
    if (!world.numDecisionNodes)
        return;  // the root is a leaf
    byte *seen = static_cast<byte *>(Z_Malloc(world.numDecisionNodes, TAG_TEMP_WORKSPACE, 1));
    struct pending_t {
        int node, depth;
    };
    auto *stack = static_cast<pending_t *>(
        Z_Malloc(world.numDecisionNodes * static_cast<int>(sizeof(pending_t)), TAG_TEMP_WORKSPACE));
    int count = 0;
    stack[count++] = {0, 1};
    seen[0] = 1;
    const char *fault = nullptr;
    while (count && !fault) {
        const pending_t p = stack[--count];
        if (p.depth > MAX_WORLD_TREE_DEPTH) {
            fault = va("its node tree is deeper than %i nodes", MAX_WORLD_TREE_DEPTH);
            break;
        }
        mnode_t *node = &world.nodes[p.node];
        for (mnode_t *child : node->children) {
            child->parent = node;
            const int c = static_cast<int>(child - world.nodes);
            if (c >= world.numDecisionNodes)
                continue;
            if (seen[c]) {
                fault = "its node tree loops or shares a subtree";
                break;
            }
            seen[c] = 1;
            stack[count++] = {c, p.depth + 1};
        }
    }
    Z_Free(seen);
    Z_Free(stack);
    if (fault)
        Broken(fault);
}

void R_LoadNodesAndLeafs(world_t &world) {
    int numNodes, numLeafs;
    const byte *in = LumpRecords(LUMP_NODES, NODE_SIZE, &numNodes);
    const byte *inLeaf = LumpRecords(LUMP_LEAFS, LEAF_SIZE, &numLeafs);
    if (numLeafs < 1)
        Broken("it has no leafs");
    world.nodes = Alloc<mnode_t>(numNodes + numLeafs);
    world.numnodes = numNodes + numLeafs;
    world.numDecisionNodes = numNodes;

    for (int i = 0; i < numNodes; i++, in += NODE_SIZE) {
        mnode_t &out = world.nodes[i];
        const int planeNum = ReadLittleLong(in);
        if (planeNum < 0 || planeNum >= world.numplanes)
            Broken(va("node %i has plane %i of %i", i, planeNum, world.numplanes));
        out.contents = -1;
        out.plane = &world.planes[planeNum];
        for (int j = 0; j < 2; j++) {
            const int child = ReadLittleLong(in + 4 + 4 * j);
            if (child >= numNodes || (child < 0 && -1 - child >= numLeafs))
                Broken(va("node %i has child %i (%i nodes, %i leafs)", i, child, numNodes, numLeafs));
            out.children[j] = child >= 0 ? &world.nodes[child] : &world.nodes[numNodes + (-1 - child)];
        }
        ReadBounds(in + 12, out);
    }

    for (int i = 0; i < numLeafs; i++, inLeaf += LEAF_SIZE) {
        mnode_t &out = world.nodes[numNodes + i];
        out.contents = 0;
        out.cluster = ReadLittleLong(inLeaf);
        out.area = ReadLittleLong(inLeaf + 4);
        ReadBounds(inLeaf + 8, out);
        const int first = ReadLittleLong(inLeaf + 32);
        const int num = ReadLittleLong(inLeaf + 36);
        // Every cluster has a leaf, so no cluster number reaches the leaf
        // count; a leaf in a cluster is in an area of the view's area mask.
        if (out.cluster < -1 || out.cluster >= numLeafs)
            Broken(va("leaf %i has cluster %i", i, out.cluster));
        if (out.area < -1 || out.area >= MAX_MAP_AREAS || (out.cluster >= 0 && out.area < 0))
            Broken(va("leaf %i of cluster %i has area %i (at most %i areas)", i, out.cluster, out.area, MAX_MAP_AREAS));
        if (!RangeInside(first, num, world.nummarksurfaces))
            Broken(va("leaf %i lists leaf surfaces %i + %i of %i", i, first, num, world.nummarksurfaces));
        out.firstmarksurface = world.marksurfaces + first;
        out.nummarksurfaces = num;
        if (out.cluster >= world.numClusters)
            world.numClusters = out.cluster + 1;
    }
    SetParents(world);
}

void R_LoadSubmodels(world_t &world, int index) {
    int count;
    const byte *in = LumpRecords(LUMP_MODELS, MODEL_SIZE, &count);
    if (count < 1)
        Broken("it has no models");
    world.bmodels = Alloc<bmodel_t>(count);
    for (int i = 0; i < count; i++, in += MODEL_SIZE) {
        bmodel_t &out = world.bmodels[i];
        const int first = ReadLittleLong(in + 24);
        const int num = ReadLittleLong(in + 28);
        if (!RangeInside(first, num, world.numsurfaces))
            Broken(va("model %i has surfaces %i + %i of %i", i, first, num, world.numsurfaces));
        model_t *model = R_AllocModel();
        if (!model)
            Com_Error(ERR_DROP, "R_LoadSubmodels: R_AllocModel() failed");
        model->type = MOD_BRUSH;
        model->brushModel = &out;
        if (index == 0) {
            Com_sprintf(model->name, sizeof(model->name), "*%d", i);
        } else {
            Com_sprintf(model->name, sizeof(model->name), "*%d-%d", index, i);
            model->isSubMapInstance = 1;
        }
        for (int j = 0; j < 3; j++) {
            out.bounds[0][j] = ReadLittleFloat(in + 4 * j);
            out.bounds[1][j] = ReadLittleFloat(in + 12 + 4 * j);
        }
        RE_InsertModelIntoHash(model->name, model);
        out.firstSurface = world.surfaces + first;
        out.numSurfaces = num;
    }
}

void R_LoadVisibility(world_t &world) {
    const int novisBytes = (world.numClusters + 63) & ~63;
    world.novis = static_cast<byte *>(Z_Malloc(novisBytes, TAG_HUNKALLOC));
    memset(world.novis, 0xff, novisBytes);

    int length;
    const byte *in = LumpBytes(LUMP_VISIBILITY, &length);
    if (!length)
        return;
    if (length < 8)
        Broken(va("its visibility lump of %i bytes has no header", length));
    const int clusters = ReadLittleLong(in);
    const int rowBytes = ReadLittleLong(in + 4);
    // Every leaf's cluster needs a row that holds a bit for every cluster.
    if (clusters < world.numClusters || rowBytes < (static_cast<int64_t>(clusters) + 7) / 8 ||
        static_cast<int64_t>(clusters) * rowBytes > length - 8)
        Broken(va("its visibility of %i clusters in rows of %i bytes (%i bytes) does not fit %i clusters", clusters,
                  rowBytes, length - 8, world.numClusters));
    world.numClusters = clusters;
    world.clusterBytes = rowBytes;
    if (tr.externalVisData) {
        world.vis = tr.externalVisData;
    } else {
        byte *vis = static_cast<byte *>(Z_Malloc(length - 8, TAG_HUNKALLOC));
        memcpy(vis, in + 8, length - 8);
        world.vis = vis;
    }
}

// --- Entity keys and the light grid (main world only) --------------------------------------

void R_LoadEntities(world_t &world) {
    VectorSet(world.lightGridSize, 64, 64, 128);
    VectorSet(tr.sunAmbient, 1, 1, 1);
    tr.distanceCull = 12000;
    float ambient = 1;

    int length;
    const byte *in = LumpBytes(LUMP_ENTITIES, &length);
    // The lump need not end its text; the copy does.
    char *text = static_cast<char *>(Z_Malloc(length + 1, TAG_TEMP_WORKSPACE));
    memcpy(text, in, length);
    text[length] = 0;

    const char *p = text;
    COM_BeginParseSession();
    if (strcmp(COM_ParseExt(&p, 1), "{")) {
        COM_EndParseSession();
        Z_Free(text);
        return;
    }
    while (true) {
        char key[1024], value[1024];
        const char *token = COM_ParseExt(&p, 1);
        if (!token[0] || !strcmp(token, "}"))
            break;
        Y_strncpyz(key, token, sizeof(key));
        token = COM_ParseExt(&p, 1);
        if (!token[0] || !strcmp(token, "}"))
            break;
        Y_strncpyz(value, token, sizeof(value));

        if (!Y_stricmp(key, "distanceCull")) {
            sscanf(value, "%f", &tr.distanceCull);
        } else if (!Y_stricmp(key, "linFogStart")) {
            float start = 0;
            sscanf(value, "%f", &start);
            tr.rangedFog = -start;
        } else if (!Y_stricmp(key, "gridsize")) {
            // A spacing of 0 (or below, or not a number) would divide by
            // zero: that axis keeps its default.
            vec3_t size = {0, 0, 0};
            sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]);
            for (int j = 0; j < 3; j++)
                if (size[j] > 0 && std::isfinite(size[j]))
                    world.lightGridSize[j] = size[j];
        } else if (!Y_stricmp(key, "_color")) {
            sscanf(value, "%f %f %f", &tr.sunAmbient[0], &tr.sunAmbient[1], &tr.sunAmbient[2]);
        } else if (!Y_stricmp(key, "ambient")) {
            sscanf(value, "%f", &ambient);
        }
    }
    VectorScale(tr.sunAmbient, ambient, tr.sunAmbient);
    COM_EndParseSession();
    Z_Free(text);
}

// The light grid's points, or 0 when the grid does not fit (then it is not used).
int64_t R_SetupLightGrid(world_t &world) {
    int64_t points = 1;
    for (int j = 0; j < 3; j++) {
        const float size = world.lightGridSize[j];
        world.lightGridInverseSize[j] = 1.0f / size;
        world.lightGridOrigin[j] = size * ceilf(world.bmodels[0].bounds[0][j] / size);
        const float bound = (size * floorf(world.bmodels[0].bounds[1][j] / size) - world.lightGridOrigin[j]) / size + 1;
        // Checked before the conversion, which a huge or broken value would overflow.
        if (!(bound >= 1 && bound < 2147483648.0f))
            return 0;
        world.lightGridBounds[j] = static_cast<int>(bound);
        points *= world.lightGridBounds[j];
        if (points > INT32_MAX)
            return 0;
    }
    return points;
}

void R_LoadLightGrid(world_t &world) {
    const int64_t points = R_SetupLightGrid(world);
    world.numGridArrayElements = static_cast<int>(points);

    int length;
    const byte *in = LumpBytes(LUMP_LIGHTGRID, &length);
    const int numEntries = length / LIGHTGRID_ENTRY_SIZE;
    if (numEntries) {
        // One more entry, a sample inside solid (first style 255), for the
        // grid array's entries that name no entry of the lump.
        byte *data = static_cast<byte *>(Z_Malloc((numEntries + 1) * LIGHTGRID_ENTRY_SIZE, TAG_HUNKALLOC, 1));
        memcpy(data, in, numEntries * LIGHTGRID_ENTRY_SIZE);
        for (int i = 0; i < numEntries; i++) {
            byte *entry = data + i * LIGHTGRID_ENTRY_SIZE;
            for (int c = 0; c < 8; c++) {
                byte rgb[4] = {entry[3 * c], entry[3 * c + 1], entry[3 * c + 2], 0};
                R_ColorShiftLightingBytes(rgb, rgb);
                memcpy(entry + 3 * c, rgb, 3);
            }
        }
        memset(data + numEntries * LIGHTGRID_ENTRY_SIZE + 24, LS_NONE, MAXLIGHTMAPS);
        world.lightGridData = data;
        world.numLightGridEntries = numEntries + 1;
    }
}

// Each grid point's entry of the grid data; a number past the lump's entries
// names the sample inside solid that ends the data.
void R_LoadLightGridArray(world_t &world) {
    const int points = world.numGridArrayElements;
    const int numEntries = world.numLightGridEntries ? world.numLightGridEntries - 1 : 0;
    int length;
    const byte *array = LumpBytes(LUMP_LIGHTARRAY, &length);
    if (points < 1 || length != 2 * points) {
        if (length)
            ri.Printf(PRINT_WARNING, "WARNING: light grid array mismatch\n");
        world.lightGridData = nullptr;
        return;
    }
    world.lightGridArray = Alloc<unsigned short>(static_cast<int>(points));
    for (int i = 0; i < points; i++) {
        short v;
        memcpy(&v, array + 2 * i, sizeof(v));
        unsigned short entry = static_cast<unsigned short>(LittleShort(v));
        if (entry >= numEntries)
            entry = static_cast<unsigned short>(numEntries);
        world.lightGridArray[i] = entry;
    }
}

// Frees a file read for the load, and forgets the image, however the load ends.
struct mapImage_t {
    void *owned = nullptr;
    ~mapImage_t() {
        if (owned)
            ri.FS_FreeFile(owned);
        fileBase = nullptr;
        fileLength = 0;
    }
};

}  // namespace

void RE_LoadWorldMap_Actual(const char *name, world_t &world, int index) {
    if (index == 0) {
        if (tr.worldMapLoaded)
            Com_Error(ERR_DROP, "ERROR: attempted to redundantly load world map\n");
        tr.world = nullptr;
        tr.worldMapLoaded = 1;
        VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
        VectorNormalize(tr.sunDirection);
        skyboxportal = 0;
    }

    // The collision model's image of the same file serves in place.
    mapImage_t image;
    int length = 0;
    const void *cached = ri.get_gpvCachedMapDiskImage(&length);
    if (cached && !strcmp(ri.get_gsCachedMapDiskImage(), name)) {
        fileBase = static_cast<const byte *>(cached);
    } else {
        void *buffer = nullptr;
        length = ri.FS_ReadFile(name, &buffer);
        if (!buffer || length < 0)
            Com_Error(ERR_DROP, "RE_LoadWorldMap: %s not found", name);
        image.owned = buffer;
        fileBase = static_cast<const byte *>(buffer);
    }
    fileLength = length;

    memset(&world, 0, sizeof(world));
    Y_strncpyz(world.name, name, sizeof(world.name));
    char path[MAX_QPATH];
    Y_strncpyz(path, name, sizeof(path));
    COM_StripExtension(COM_SkipPath(path), world.baseName, sizeof(world.baseName));
    loadName = world.name;

    if (fileLength < HEADER_SIZE)
        Broken(va("its header needs %i bytes and the file has %i", HEADER_SIZE, fileLength));
    const int version = ReadLittleLong(fileBase + 4);
    if (version != BSP_VERSION)
        Com_Error(ERR_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name, version,
                  BSP_VERSION);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        lumps[i].fileofs = ReadLittleLong(fileBase + 8 + 8 * i);
        lumps[i].filelen = ReadLittleLong(fileBase + 12 + 8 * i);
    }

    R_LoadShaders(world);
    R_LoadLightmaps(world, index);
    R_LoadPlanes(world);
    R_LoadFogs(world, index);
    R_LoadSurfaces(world, index);
    R_LoadMarkSurfaces(world);
    R_LoadNodesAndLeafs(world);
    R_LoadSubmodels(world, index);
    R_LoadVisibility(world);
    if (index == 0) {
        R_LoadEntities(world);
        R_LoadLightGrid(world);
        R_LoadLightGridArray(world);
        tr.world = &world;
    }
}

void RE_LoadWorldMap(const char *name) {
    // While the flag is set the collision model keeps its image; it is
    // cleared however the load ends.
    struct usingCachedImage_t {
        int *flag;
        ~usingCachedImage_t() { *flag = 0; }
    } inUse{ri.get_gbUsingCachedMapDataRightNow()};
    *inUse.flag = 1;
    RE_LoadWorldMap_Actual(name, s_worldData, 0);
}

void RE_SetWorldVisData(const byte *vis) { tr.externalVisData = vis; }
