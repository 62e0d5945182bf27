// The shader registry: finding a shader by name and lightmap set, parsing its
// script or building an implicit shader around an image, finishing it (light
// styles, stage defaults, sort, multitexture collapse, vertex-lit fallback),
// and the tables it keeps: by handle, by sort and by name hash.
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_level_probe.h"
#include "renderer/tr_local.h"

// Each set repeats one special value in all four slots because R_FindShader compares the whole
// array with memcmp and also checks slots 1 to 3. A set filled in slot 0 alone would count as a
// different key.
const int lightmapsNone[MAXLIGHTMAPS] = {LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE};
const int lightmapsFullBright[MAXLIGHTMAPS] = {LIGHTMAP_FULLBRIGHT, LIGHTMAP_FULLBRIGHT, LIGHTMAP_FULLBRIGHT,
                                               LIGHTMAP_FULLBRIGHT};
const int lightmapsVertex[MAXLIGHTMAPS] = {LIGHTMAP_VERTEX, LIGHTMAP_VERTEX, LIGHTMAP_VERTEX, LIGHTMAP_VERTEX};
const int lightmaps2d[MAXLIGHTMAPS] = {LIGHTMAP_2D, LIGHTMAP_2D, LIGHTMAP_2D, LIGHTMAP_2D};
const uint8_t stylesDefault[MAXLIGHTMAPS] = {LS_NORMAL, LS_NONE, LS_NONE, LS_NONE};

// Columns are name, mask, surface bits and content bits. The masks lack 0x1, 0x8000 or both, the
// two bits ClearGlobalShader puts in contentFlags: 0x8001 & 0xFFFF7FFE is 0, while 0x8001 &
// 0xFFFFFFFE leaves 0x8000.
const infoParm_t infoParms[NUM_INFO_PARMS] = {
    {"nonsolid", 0xFFFFFFFE, 0, 0},
    {"nonopaque", 0xFFFF7FFF, 0, 0},
    {"lava", 0xFFFFFFFE, 0, 0x2},
    {"slime", 0xFFFFFFFE, 0, 0x20000},
    {"water", 0xFFFFFFFE, 0, 0x4},
    {"fog", 0xFFFFFFFE, 0, 0x8},
    {"shotclip", 0xFFFFFFFE, 0, 0x80},
    {"playerclip", 0xFFFF7FFE, 0, 0x10},
    {"monsterclip", 0xFFFF7FFE, 0, 0x20},
    {"botclip", 0xFFFF7FFE, 0, 0x40},
    {"trigger", 0xFFFF7FFE, 0, 0x400},
    {"nodrop", 0xFFFF7FFE, 0, 0x800},
    {"terrain", 0xFFFF7FFE, 0, 0x1000},
    {"ladder", 0xFFFF7FFE, 0, 0x2000},
    {"abseil", 0xFFFF7FFE, 0, 0x4000},
    {"outside", 0xFFFF7FFE, 0, 0x10000},
    {"inside", 0xFFFF7FFE, 0, 0x10000000},
    {"detail", 0xFFFFFFFF, 0, 0x8000000},
    {"trans", 0xFFFFFFFF, 0, 0x80000000},
    {"sky", 0xFFFFFFFF, 0x2000, 0},
    {"slick", 0xFFFFFFFF, 0x4000, 0},
    {"nodamage", 0xFFFFFFFF, 0x40000, 0},
    {"noimpact", 0xFFFFFFFF, 0x80000, 0},
    {"nomarks", 0xFFFFFFFF, 0x100000, 0},
    {"nodraw", 0xFFFFFFFF, 0x200000, 0},
    {"nosteps", 0xFFFFFFFF, 0x400000, 0},
    {"nodlight", 0xFFFFFFFF, 0x800000, 0},
    {"metalsteps", 0xFFFFFFFF, 0x8000, 0},
    {"nomiscents", 0xFFFFFFFF, 0x1000000, 0},
    {"forcefield", 0xFFFFFFFF, 0x10000, 0},
    {"forcesight", 0xFFFFFFFF, 0x2000000, 0},
};

// A name's position is its material number, so "none" is 0 and "solidwood" 1. A name left off the
// end compiles but leaves a null pointer in the last place.
const char *const materialNames[MATERIAL_LAST] = {
    "none",   "solidwood", "hollowwood", "solidmetal", "hollowmetal", "shortgrass",   "longgrass", "dirt",
    "sand",   "gravel",    "glass",      "concrete",   "marble",      "water",        "snow",      "ice",
    "flesh",  "mud",       "bpglass",    "dryleaves",  "greenleaves", "fabric",       "canvas",    "rock",
    "rubber", "plastic",   "tiles",      "carpet",     "plaster",     "shatterglass", "armor",     "computer"};

// Shared workspace for the one shader being built. FinishShader edits it in place and
// GeneratePermanentShader copies it out, so a second build must not start before the first is
// finished.
shader_t shader;
shaderStage_t stages[MAX_SHADER_STAGES];
// Row i backs bundle[0] of stage i when a build starts. Code that moves stages must either carry
// the pointer along or copy the row.
texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

constexpr int SHADER_HASH_SIZE = 1024;
// Chains are linked through shader_t::next with the newest shader in front. generateHashValue's
// result is used as the index unchecked, so it must stay below SHADER_HASH_SIZE.
static shader_t *sh_hashTable[SHADER_HASH_SIZE];

constexpr int GL_ADD_ = 0x104;
constexpr int GL_DECAL_ = 0x2101;

namespace {

// One rule for merging two passes: blendA and blendB are the blend bits stage 0 and stage 1 must
// have, and the other two fields are the texture environment and framebuffer blend of the merged
// pass.
struct collapse_t {
    int blendA;
    int blendB;
    int multitextureEnv;
    int multitextureBlend;
};

// A blendA of 0 means the first stage does not blend, so the merged pass does not either. Where
// both stages multiply into the framebuffer, dst * a * b equals dst * (a * b), so the merged pass
// keeps a multiplying blend. The -1 row ends the search and must stay last.
const collapse_t collapse[] = {{0, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GL_MODULATE, 0},
                               {0, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GL_MODULATE, 0},
                               {GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR,
                                GL_MODULATE, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
                               {GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR,
                                GL_MODULATE, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
                               {GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO,
                                GL_MODULATE, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
                               {GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO,
                                GL_MODULATE, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
                               {0, GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GL_ADD_, 0},
                               {GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GL_ADD_,
                                GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE},
                               {-1, 0, 0, 0}};

constexpr unsigned BLEND_BITS = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;

void ClearGlobalShader() {
    memset(&shader, 0, sizeof(shader));
    memset(stages, 0, sizeof(stages));
    // The memset above also wiped these pointers. The rows themselves keep old contents, which do
    // no harm because numTexMods is now 0 in each stage.
    for (int i = 0; i < MAX_SHADER_STAGES; i++)
        stages[i].bundle[0].texMods = texMods[i];
    shader.contentFlags = 0x8001;
}

// Removes stage i; the stages behind it move down and the last place is cleared.
void RemoveStage(int i) {
    // The ranges overlap, hence memmove. A moved stage keeps its pointer to its old texMods row,
    // so its modifications stay right without copying; the cleared last stage ends up with a null
    // pointer.
    memmove(&stages[i], &stages[i + 1], (MAX_SHADER_STAGES - 1 - i) * sizeof(shaderStage_t));
    memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(shaderStage_t));
}

// Merges stages 0 and 1 into one pass with two textures, at most once per shader. All tests come
// before the first write, so a false result leaves the stages and *numStages untouched.
bool CollapseMultitexture(int *numStages) {
    if (!ygl.ActiveTextureARB)
        return false;
    if (!stages[0].active || !stages[1].active)
        return false;
    // Everything but the blend must agree.
    if ((stages[0].stateBits ^ stages[1].stateBits) & ~0x1FFu)
        return false;
    const int abits = static_cast<int>(stages[0].stateBits & BLEND_BITS);
    const int bbits = static_cast<int>(stages[1].stateBits & BLEND_BITS);
    int i = 0;
    for (; collapse[i].blendA != -1; i++)
        if (abits == collapse[i].blendA && bbits == collapse[i].blendB)
            break;
    if (collapse[i].blendA == -1)
        return false;
    if (collapse[i].multitextureEnv == GL_ADD_ && !glConfig.textureEnvAddAvailable)
        return false;
    if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen)
        return false;
    // In the add environment the vertex color scales the first texture but not the second: color *
    // a + b. That equals the two separate passes when the color is identity.
    if (collapse[i].multitextureEnv == GL_ADD_ && stages[0].rgbGen != COLORGEN_IDENTITY)
        return false;
    // Equal generator types can still carry different wave parameters, and one pass can follow
    // just one wave.
    if (stages[0].rgbGen == COLORGEN_WAVE && memcmp(&stages[0].rgbWave, &stages[1].rgbWave, sizeof(waveForm_t)))
        return false;
    if (stages[0].alphaGen == ALPHAGEN_WAVE && memcmp(&stages[0].alphaWave, &stages[1].alphaWave, sizeof(waveForm_t)))
        return false;

    // A lightmap moves to the second bundle and the surface texture to the first. Swapping them
    // does not alter the result, since multiplying and adding are both commutative. The lightmap
    // is copied first because its place is overwritten.
    if (stages[0].bundle[0].isLightmap) {
        const textureBundle_t lightmap = stages[0].bundle[0];
        stages[0].bundle[0] = stages[1].bundle[0];
        stages[0].bundle[1] = lightmap;
    } else {
        stages[0].bundle[1] = stages[1].bundle[0];
    }
    shader.multitextureEnv = collapse[i].multitextureEnv;
    // Only the blend is replaced; the depth and other bits of stage 0 carry over to the merged
    // pass.
    stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | static_cast<unsigned>(collapse[i].multitextureBlend);
    RemoveStage(1);
    (*numStages)--;
    return true;
}

// Gives each light style after the first its own additive pass behind the first lightmap stage.
// With stages lightmap, texture and two styles, the result is lightmap 0, lightmap 1 added, then
// the texture, so the texture multiplies the sum of both lights.
void ExpandLightStyles() {
    int lmStage = 0;
    for (; lmStage < MAX_SHADER_STAGES; lmStage++)
        if (stages[lmStage].active && stages[lmStage].bundle[0].isLightmap)
            break;
    if (lmStage == MAX_SHADER_STAGES)
        return;

    // Vertex-lit surfaces have no lightmap to draw. When the lightmap was the base pass, the stage
    // behind it becomes the base and loses its blend, which counted on a lightmap already in the
    // framebuffer. Returning here also means the styles are not expanded for such surfaces.
    if (shader.lightmapIndex[0] == LIGHTMAP_VERTEX) {
        if (lmStage == 0) {
            RemoveStage(0);
            stages[0].stateBits = GLS_DEFAULT;
        }
        stages[lmStage].rgbGen = COLORGEN_EXACT_VERTEX;
        stages[lmStage].alphaGen = ALPHAGEN_SKIP;
        return;
    }

    // Counting stops at the first slot at or above LS_UNUSED, so used styles must be packed at the
    // front.
    int numStyles = 0;
    while (numStyles < MAXLIGHTMAPS && shader.styles[numStyles] < LS_UNUSED)
        numStyles++;
    if (numStyles == 0)
        return;
    stages[lmStage].lightmapStyle = shader.styles[0];
    const int extra = numStyles - 1;
    // The copies go right behind the lightmap stage; nothing is written past
    // the eighth stage, so stages pushed beyond it are lost. A moved stage takes
    // its texture modifications along into its new place's slice, which the
    // copies behind the lightmap stage would otherwise overwrite.
    for (int i = MAX_SHADER_STAGES - 1; i > lmStage + extra; i--) {
        stages[i] = stages[i - extra];
        stages[i].bundle[0].texMods = texMods[i];
        memcpy(texMods[i], texMods[i - extra], sizeof(texMods[i]));
    }
    for (int i = 1; i <= extra; i++) {
        const int at = lmStage + i;
        if (at >= MAX_SHADER_STAGES)
            break;
        // Slot i must hold a real lightmap or the vertex value, because any other negative value
        // would index in front of tr.lightmaps below.
        if (shader.lightmapIndex[i] < 0 && shader.lightmapIndex[i] != LIGHTMAP_VERTEX)
            Com_Error(ERR_DROP, "FinishShader: light style with no light map or vertex color for shader %s",
                      shader.name);
        stages[at] = stages[lmStage];
        stages[at].bundle[0].texMods = texMods[at];
        memcpy(texMods[at], texMods[lmStage], sizeof(texMods[at]));
        if (shader.lightmapIndex[i] == LIGHTMAP_VERTEX) {
            stages[at].bundle[0].image = tr.whiteImage;
        } else {
            stages[at].bundle[0].image = tr.lightmaps[shader.lightmapIndex[i]];
            // Relies on the lightmap coordinate generators being consecutive enum values, one for
            // each style slot.
            stages[at].bundle[0].tcGen = static_cast<texCoordGen_t>(TEXGEN_LIGHTMAP + i);
        }
        stages[at].rgbGen = COLORGEN_LIGHTMAP_STYLE;
        // One plus one blending sums the light of all styles; the copied bits outside the blend
        // stay as they were.
        stages[at].stateBits = (stages[at].stateBits & ~BLEND_BITS) | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
        stages[at].lightmapStyle = shader.styles[i];
    }
}

// Reduces the shader to one ordinary pass colored by vertex light, plus the later stages whose ss
// has a type. FinishShader must have settled shader.sort and the texture coordinate defaults
// first, since both steer the choice made here.
void VertexLightingCollapse() {
    if (shader.sort == static_cast<float>(SS_OPAQUE)) {
        int bestScore = -999999;
        int best = 0;
        for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active; i++) {
            const shaderStage_t &s = stages[i];
            // Penalties pick the stage that best stands for the surface. A plain texture scores 0,
            // an identity-colored one with other coordinates and texture modifications -10, a
            // lightmap -100. On a tie the earlier stage wins, because the test is strictly
            // greater.
            int score = 0;
            if (s.bundle[0].isLightmap)
                score -= 100;
            if (s.bundle[0].tcGen != TEXGEN_TEXTURE)
                score -= 5;
            if (s.bundle[0].numTexMods)
                score -= 5;
            if (s.rgbGen != COLORGEN_IDENTITY && s.rgbGen != COLORGEN_IDENTITY_LIGHTING)
                score -= 3;
            if (s.ss && s.ss->type)
                score -= 1000;
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        // Only the texture comes from the winner. As the sole ordinary pass it must cover what is
        // behind it, so blending is removed and depth writing turned on.
        stages[0].bundle[0] = stages[best].bundle[0];
        stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | GLS_DEPTHMASK_TRUE;
        // Uses the lightmap index before FinishShader may reset it to LIGHTMAP_NONE; after such a
        // reset the vertex color case could no longer be told apart.
        stages[0].rgbGen = shader.lightmapIndex[0] == LIGHTMAP_NONE ? COLORGEN_LIGHTING_DIFFUSE : COLORGEN_EXACT_VERTEX;
        stages[0].alphaGen = ALPHAGEN_SKIP;
    } else {
        if (stages[0].bundle[0].isLightmap)
            stages[0] = stages[1];
        const auto sawtooth = [](const shaderStage_t &s, genFunc_t f) {
            return s.rgbGen == COLORGEN_WAVE && s.rgbWave.func == f;
        };
        // Two stages on opposite sawtooth waves fade into each other, so one brightens as the
        // other dims. With one of them gone the remaining stage would pulse, so it gets a steady
        // color.
        if (stages[0].rgbGen == COLORGEN_ONE_MINUS_ENTITY || stages[1].rgbGen == COLORGEN_ONE_MINUS_ENTITY ||
            (sawtooth(stages[0], GENFUNC_SAWTOOTH) && sawtooth(stages[1], GENFUNC_INVERSE_SAWTOOTH)) ||
            (sawtooth(stages[0], GENFUNC_INVERSE_SAWTOOTH) && sawtooth(stages[1], GENFUNC_SAWTOOTH)))
            stages[0].rgbGen = COLORGEN_IDENTITY_LIGHTING;
    }
    // Stage 0 always stays. Kept stages are packed right behind it, because the callers' loops
    // stop at the first inactive stage.
    int kept = 1;
    for (int i = 1; i < MAX_SHADER_STAGES; i++) {
        if (stages[i].ss && stages[i].ss->type) {
            if (i != kept)
                stages[kept] = stages[i];
            kept++;
        }
    }
    for (int i = kept; i < MAX_SHADER_STAGES; i++)
        memset(&stages[i], 0, sizeof(shaderStage_t));
}

// Turns the workspace into a lasting shader and enters it in all three tables. The workspace
// itself is left unchanged, which R_InitShaders uses to build several shaders from one setup.
shader_t *GeneratePermanentShader() {
    if (tr.numShaders == MAX_SHADERS) {
        tr.numShadersOverflowed++;
        ri.Printf(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS (%d) hit (overflowed by %d)\n",
                  MAX_SHADERS, tr.numShadersOverflowed);
        // A full table gives the default shader instead of null, so callers can use the result
        // without a check. This needs the default shader to have been built first.
        return tr.defaultShader;
    }
    auto *newShader = static_cast<shader_t *>(Z_Malloc(sizeof(shader_t), TAG_HUNKALLOC, 1, 4));
    *newShader = shader;
    // Shaders up to the see-through sort get the equal fog pass. Later ones get a fog pass here
    // just when they carry content bit 0x8, the one in the "fog" row of infoParms.
    if (shader.sort <= static_cast<float>(SS_SEE_THROUGH))
        newShader->fogPass = FOGPASS_EQUAL;
    else if (shader.contentFlags & 0x8)
        newShader->fogPass = FOGPASS_LEQUAL;
    // index is the handle given out and stays fixed; sortedIndex changes as later shaders are
    // inserted in front.
    newShader->index = newShader->sortedIndex = tr.numShaders;
    tr.shaders[tr.numShaders] = newShader;
    tr.sortedShaders[tr.numShaders] = newShader;
    tr.numShaders++;

    // A shader without stages still gets room for one, so its stages pointer leads to an allocated
    // entry.
    const int count = newShader->numStages > 0 ? newShader->numStages : 1;
    newShader->stages = static_cast<shaderStage_t *>(Z_Malloc(count * sizeof(shaderStage_t), TAG_HUNKALLOC, 1, 4));
    for (int i = 0; i < newShader->numStages && stages[i].active; i++) {
        newShader->stages[i] = stages[i];
        // The modifications still lie in the shared texMods rows, which the next build overwrites,
        // so each bundle gets its own copy. Bundles without any are set to null to leave no
        // pointer into the workspace.
        for (textureBundle_t &bundle : newShader->stages[i].bundle) {
            if (!bundle.numTexMods) {
                bundle.texMods = nullptr;
                continue;
            }
            const int bytes = bundle.numTexMods * static_cast<int>(sizeof(texModInfo_t));
            auto *copy = static_cast<texModInfo_t *>(Z_Malloc(bytes, TAG_HUNKALLOC, 0, 4));
            memcpy(copy, bundle.texMods, bytes);
            bundle.texMods = copy;
        }
    }

    // Insertion into the sorted table: the new shader follows every shader of
    // equal or lower sort, and the ones it passes move one place back.
    int i = tr.numShaders - 2;
    for (; i >= 0 && tr.sortedShaders[i]->sort > newShader->sort; i--) {
        tr.sortedShaders[i + 1] = tr.sortedShaders[i];
        tr.sortedShaders[i + 1]->sortedIndex++;
    }
    tr.sortedShaders[i + 1] = newShader;
    newShader->sortedIndex = i + 1;

    const int hash = generateHashValue(newShader->name);
    newShader->next = sh_hashTable[hash];
    sh_hashTable[hash] = newShader;
    return newShader;
}

}  // namespace

// Completes the shader set up in the workspace and registers it. Order matters: light style copies
// are made first so they pass through the stage loop, the sort is settled before the vertex-light
// fallback tests it, and the lightmap check comes after stages have been dropped.
shader_t *FinishShader() {
    // Sky overrides a sort given earlier, while polygonOffset fills in a sort just when none was
    // set.
    if (shader.sky)
        shader.sort = SS_SKY;
    else if (shader.polygonOffset && !shader.sort)
        shader.sort = SS_DECAL;

    ExpandLightStyles();

    bool hasLightmapStage = false;
    int stage = 0;
    int kept = 0;
    int firstDropped = -1;  // the copy stops at a stage without an image
    while (stage < MAX_SHADER_STAGES && stages[stage].active) {
        shaderStage_t *pStage = &stages[stage];
        if (!pStage->bundle[0].image) {
            ri.Printf(PRINT_WARNING, "Shader %s has a stage with no image\n", shader.name);
            pStage->active = false;
            if (firstDropped < 0)
                firstDropped = stage;
            stage++;
            continue;
        }
        // The next stage slides into this place, so the loop goes round again without advancing;
        // advancing would skip it.
        if (pStage->isDetail && r_detailtextures && !r_detailtextures->integer) {
            RemoveStage(stage);
            continue;
        }
        pStage->index = static_cast<uint8_t>(kept);
        if (pStage->bundle[0].tcGen == TEXGEN_NONE) {
            if (pStage->bundle[0].isLightmap) {
                pStage->bundle[0].tcGen = TEXGEN_LIGHTMAP;
                hasLightmapStage = true;
            } else {
                pStage->bundle[0].tcGen = TEXGEN_TEXTURE;
            }
        }
        const unsigned blend = pStage->stateBits & BLEND_BITS;
        // Blending matters here when the first stage blends too. Over an opaque first stage, later
        // blended passes just decorate a solid surface, and the shader can still end up opaque.
        if (blend && (stages[0].stateBits & BLEND_BITS)) {
            if (blend == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE) ||
                blend == (GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR))
                pStage->fogAdjust = FOGADJUST_RGB;
            else if (blend == (GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA))
                pStage->fogAdjust = FOGADJUST_ALPHA;
            else if (blend == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA))
                pStage->fogAdjust = FOGADJUST_RGBA;
            // The first stage to reach this point fixes the sort. Depth writing takes precedence
            // over the blend kind, so an additive stage that writes depth becomes SS_SEE_THROUGH,
            // not SS_ADDITIVE.
            if (!shader.sort) {
                if (pStage->stateBits & GLS_DEPTHMASK_TRUE)
                    shader.sort = SS_SEE_THROUGH;
                else if (blend == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE))
                    shader.sort = SS_ADDITIVE;
                else
                    shader.sort = SS_BLEND;
            }
        }
        kept++;
        stage++;
    }
    // Only the stages in front of one without an image are copied, so the
    // count says that many: the back end walks numStages entries.
    int numStages = firstDropped >= 0 ? firstDropped : stage;

    // Must be taken before the opaque default is filled in: the fog case at the end needs to know
    // that no sort was given or derived.
    bool sortWasSet = shader.sort != 0;
    if (!shader.sort)
        shader.sort = SS_OPAQUE;
    bool collapsed = false;
    if (numStages > 1 || sortWasSet) {
        if (r_vertexLight && r_vertexLight->integer) {
            VertexLightingCollapse();
            int remaining = 0;
            // The fallback packs the stages from the front and clears the rest, so counting up to
            // the first inactive one gives the new total.
            while (remaining < MAX_SHADER_STAGES && stages[remaining].active)
                remaining++;
            // With at most one stage left there is no second texture to merge. In both branches
            // the lightmap is treated as gone, which lets the check below clear the lightmap set.
            if (remaining <= 1) {
                numStages = remaining;
                collapsed = true;
                if (shader.lightmapIndex[0] >= 0)
                    hasLightmapStage = false;
            } else {
                numStages = remaining;
                hasLightmapStage = false;
            }
        }
        if (!collapsed)
            CollapseMultitexture(&numStages);
    }

    // A real lightmap index promises a stage that draws it. Without one, the set is reset to
    // LIGHTMAP_NONE and the default styles so the finished shader does not claim a lightmap.
    if (shader.lightmapIndex[0] >= 0 && !hasLightmapStage) {
        ri.Printf(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
        memcpy(shader.lightmapIndex, lightmapsNone, sizeof(shader.lightmapIndex));
        memcpy(shader.styles, stylesDefault, sizeof(shader.styles));
    }
    // A shader with neither stages nor a sort draws no surface of its own, so it is placed with
    // the fog shaders.
    if (numStages == 0 && !sortWasSet)
        shader.sort = SS_FOG;

    shader.numStages = static_cast<int16_t>(numStages);
    return GeneratePermanentShader();
}

// --- Lookup ------------------------------------------------------------------------------
static bool ValidLightmap(int index) { return index < tr.numLightmaps && tr.lightmaps && tr.lightmaps[index]; }

// Lightmaps the world did not load come from "<base name>/lm_NNNN.tga" (the map
// "maps/test.bsp" has "test/lm_0005.tga"); the table of lightmaps only grows
// up to its allocated size.
static bool LoadExternalLightmap(int index) {
    if (!tr.world || !tr.world->baseName[0] || !tr.lightmaps || index >= tr.maxLightmaps)
        return false;
    R_IssuePendingRenderCommands();
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "%s/lm_%04d.tga", tr.world->baseName, index);
    image_t *image =
        R_FindImageFile(path, 0, 0, r_ext_compress_lightmaps && r_ext_compress_lightmaps->integer, GL_CLAMP);
    if (!image)
        return false;
    tr.lightmaps[index] = image;
    // The count covers the highest loaded index, gaps included. With 3 lightmaps, loading number 5
    // makes the count 6 while slots 3 and 4 may be empty, which is why ValidLightmap also tests
    // the pointer.
    if (index >= tr.numLightmaps)
        tr.numLightmaps = index + 1;
    return true;
}

// Returns a registered shader with this name, lightmap set and styles, or builds one from its
// script or else from an image. Failures come back as a shader marked defaultShader or as
// tr.defaultShader. mipRawImage counts only when an image shader is built; an existing match is
// returned whatever was asked.
shader_t *R_FindShader(const char *name, const int *lightmapIndex, const uint8_t *styles, int mipRawImage) {
    if (!name || !name[0])
        return tr.defaultShader;
    if (strlen(name) >= MAX_QPATH) {
        Com_Printf("^1Shader name exceeds MAX_YPATH! %s\n", name);
        return tr.defaultShader;
    }
    // A map may name lightmaps it does not have; such surfaces fall back to
    // vertex light, as does any lightmap index below the special values.
    if (lightmapIndex[0] >= 0 && !ValidLightmap(lightmapIndex[0]) && !LoadExternalLightmap(lightmapIndex[0]))
        lightmapIndex = lightmapsVertex;
    else if (lightmapIndex[0] < LIGHTMAP_2D)
        lightmapIndex = lightmapsVertex;
    // Slots 1 to 3 are not tried as external files. One bad slot turns the whole set to vertex
    // light, which also keeps ExpandLightStyles from indexing the missing lightmap.
    for (int i = 1; i < MAXLIGHTMAPS; i++) {
        if (lightmapIndex[i] >= 0 && !ValidLightmap(lightmapIndex[i])) {
            lightmapIndex = lightmapsVertex;
            break;
        }
    }

    char strippedName[MAX_QPATH];
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    const int hash = generateHashValue(strippedName);
    for (shader_t *sh = sh_hashTable[hash]; sh; sh = sh->next) {
        if (Y_stricmp(sh->name, strippedName))
            continue;
        // One name may have several entries, one for each lightmap and style set. A defaulted
        // entry matches any set, so a name that failed once is not parsed or searched for on disk
        // again.
        if (sh->defaultShader || (!memcmp(sh->lightmapIndex, lightmapIndex, sizeof(sh->lightmapIndex)) &&
                                  !memcmp(sh->styles, styles, sizeof(sh->styles))))
            return sh;
    }

    R_IssuePendingRenderCommands();
    ClearGlobalShader();
    Y_strncpyz(shader.name, strippedName, sizeof(shader.name));
    memcpy(shader.lightmapIndex, lightmapIndex, sizeof(shader.lightmapIndex));
    memcpy(shader.styles, styles, sizeof(shader.styles));

    if (s_shaderText) {
        char lowered[MAX_QPATH];
        // The script lookup uses a lower-case copy; shader.name keeps the caller's spelling, since
        // the hash chains are compared without regard to case.
        Y_strncpyz(lowered, strippedName, sizeof(lowered));
        Y_strlwr(lowered);
        const char *text = ShaderEntryPtrs_Lookup(lowered);
        if (text) {
            {
                // The inner block ends the life of this object before FinishShader runs. A failed
                // parse is still finished and registered, so the failure is remembered under its
                // name.
                parseSessionScope_t session;
                if (!ParseShader(&text))
                    shader.defaultShader = true;
            }
            return FinishShader();
        }
    }

    // Passes the name as given, extension included, unlike the registry key. Images without
    // mipmaps are clamped, the others repeat.
    image_t *image = R_FindImageFile(name, mipRawImage, mipRawImage, 1, mipRawImage ? GL_REPEAT : GL_CLAMP);
    if (!image) {
        if (Y_stricmpn(name, "levelshots", 10) && Y_stricmp(name, "*off"))
            ri.Printf(PRINT_WARNING, "WARNING: Couldn't find image for shader %s\n", name);
        shader.defaultShader = true;
        return FinishShader();
    }

    stages[0].active = true;
    stages[0].bundle[0].image = image;
    switch (shader.lightmapIndex[0]) {
    case LIGHTMAP_NONE:
        stages[0].rgbGen = COLORGEN_LIGHTING_DIFFUSE;
        stages[0].stateBits = GLS_DEFAULT;
        break;
    case LIGHTMAP_VERTEX:
        stages[0].rgbGen = COLORGEN_EXACT_VERTEX;
        stages[0].alphaGen = ALPHAGEN_SKIP;
        stages[0].stateBits = GLS_DEFAULT;
        break;
    // Drawn over the screen without a depth test. As the first stage blends by alpha and does not
    // write depth, FinishShader sorts it as SS_BLEND.
    case LIGHTMAP_2D:
        stages[0].rgbGen = COLORGEN_VERTEX;
        stages[0].alphaGen = ALPHAGEN_VERTEX;
        stages[0].stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        break;
    // Built like the lightmapped case, with white in place of the lightmap. The two stages have
    // different rgbGen values, so CollapseMultitexture leaves them as two passes.
    case LIGHTMAP_FULLBRIGHT:
        stages[0].bundle[0].image = tr.whiteImage;
        stages[0].rgbGen = COLORGEN_IDENTITY_LIGHTING;
        stages[0].stateBits = GLS_DEFAULT;
        stages[1].active = true;
        stages[1].bundle[0].image = image;
        stages[1].rgbGen = COLORGEN_IDENTITY;
        stages[1].stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
        break;
    // The index was validated at the top of the function. The unblended lightmap and the
    // multiplying texture match the second row of the collapse table, so with multitexture these
    // two stages become one pass with the texture in bundle 0 and the lightmap in bundle 1.
    default:
        stages[0].bundle[0].image = tr.lightmaps[shader.lightmapIndex[0]];
        stages[0].bundle[0].isLightmap = true;
        stages[0].rgbGen = COLORGEN_IDENTITY;
        stages[0].stateBits = GLS_DEFAULT;
        stages[1].active = true;
        stages[1].bundle[0].image = image;
        stages[1].rgbGen = COLORGEN_IDENTITY;
        stages[1].stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
        break;
    }
    return FinishShader();
}

// Handle 0 belongs to the default shader, the first one R_InitShaders builds, so a defaulted
// shader's own index is hidden from callers and 0 serves as the failure value.
static qhandle_t HandleOf(const shader_t *sh) { return sh->defaultShader ? 0 : sh->index; }

qhandle_t RE_RegisterShaderLightMap(const char *name, const int *lightmapIndex, const uint8_t *styles) {
    if (name && strlen(name) >= MAX_QPATH) {
        Com_Printf("Shader name exceeds MAX_YPATH\n");
        return 0;
    }
    return HandleOf(R_FindShader(name, lightmapIndex, styles, 1));
}

qhandle_t RE_RegisterShader(const char *name) {
    if (name && strlen(name) >= MAX_QPATH) {
        Com_Printf("^1Shader name exceeds MAX_YPATH! %s\n", name);
        return 0;
    }
    return HandleOf(R_FindShader(name, lightmaps2d, stylesDefault, 1));
}

// Shares its lightmap set and styles with RE_RegisterShader, so both find the same entry for a
// name. Whichever call comes first decides whether an image shader has mipmaps.
qhandle_t RE_RegisterShaderNoMip(const char *name) {
    if (name && strlen(name) >= MAX_QPATH) {
        Com_Printf("^1Shader name exceeds MAX_YPATH! %s\n", name);
        return 0;
    }
    return HandleOf(R_FindShader(name, lightmaps2d, stylesDefault, 0));
}

// Handles index the table in creation order, so they stay valid while sorting moves shaders about.
// Bad handles yield the default shader.
shader_t *R_GetShaderByHandle(qhandle_t handle) {
    if (handle < 0 || handle >= tr.numShaders) {
        ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return tr.defaultShader;
    }
    return tr.shaders[handle];
}

// Looks only among registered shaders and builds nothing. Lightmaps and styles are ignored, so of
// several entries with the same name the newest is returned, being first in its chain.
shader_t *R_FindShaderByName(const char *name) {
    if (!name || !name[0])
        return tr.defaultShader;
    char strippedName[MAX_QPATH];
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    for (shader_t *sh = sh_hashTable[generateHashValue(strippedName)]; sh; sh = sh->next)
        if (!Y_stricmp(sh->name, strippedName))
            return sh;
    return tr.defaultShader;
}

void R_ShaderList_f() {
    ri.Printf(PRINT_ALL, "-----------------------\n");
    for (int i = 0; i < tr.numShaders; i++) {
        // Any extra argument lists the shaders in drawing order instead of creation order.
        const shader_t *sh = ri.Cmd_Argc() > 1 ? tr.sortedShaders[i] : tr.shaders[i];
        ri.Printf(PRINT_ALL, "%i ", sh->numStages);
        ri.Printf(PRINT_ALL, sh->lightmapIndex[0] >= 0 ? "L " : "  ");
        if (sh->multitextureEnv == GL_ADD_)
            ri.Printf(PRINT_ALL, "MT(a) ");
        else if (sh->multitextureEnv == GL_MODULATE)
            ri.Printf(PRINT_ALL, "MT(m) ");
        else if (sh->multitextureEnv == GL_DECAL_)
            ri.Printf(PRINT_ALL, "MT(d) ");
        else
            ri.Printf(PRINT_ALL, "      ");
        ri.Printf(PRINT_ALL, sh->explicitlyDefined ? "E " : "  ");
        ri.Printf(PRINT_ALL, sh->sky ? "sky " : "gen ");
        if (sh->defaultShader)
            ri.Printf(PRINT_ALL, ": %s (DEFAULTED)\n", sh->name);
        else
            ri.Printf(PRINT_ALL, ": %s\n", sh->name);
    }
    ri.Printf(PRINT_ALL, "%i total shaders\n", tr.numShaders);
    ri.Printf(PRINT_ALL, "------------------\n");
}

// Takes the shaders numbered count and up out of all three tables; their memory is not released
// here. Handles from count on become out of range and are given out again to later shaders, so
// none may be kept. A count outside the table, or equal to its size, changes nothing.
void R_TruncateShaders(int count) {
    if (count < 0 || count >= tr.numShaders)
        return;
    for (int i = tr.numShaders - 1; i >= count; i--) {
        // Walks by the address of each link, so removing the chain head needs no special case.
        shader_t **link = &sh_hashTable[generateHashValue(tr.shaders[i]->name)];
        while (*link && *link != tr.shaders[i])
            link = &(*link)->next;
        if (*link)
            *link = tr.shaders[i]->next;
    }
    // Packs the survivors in place without changing their relative order. With count 2 and sorted
    // numbers 0, 3, 1, 2, the table becomes 0, 1 and their places are renumbered 0 and 1.
    int kept = 0;
    for (int i = 0; i < tr.numShaders; i++) {
        if (tr.sortedShaders[i]->index < count) {
            tr.sortedShaders[kept] = tr.sortedShaders[i];
            tr.sortedShaders[kept]->sortedIndex = kept;
            kept++;
        }
    }
    tr.numShaders = count;
}

void R_InitShaders() {
    // Forgets the old chains without freeing their shaders. The table must be emptied together
    // with numShaders, or lookups would still find entries whose numbers are being reused.
    memset(sh_hashTable, 0, sizeof(sh_hashTable));
    tr.numShaders = 0;
    tr.numShadersOverflowed = 0;
    s_shaderText = nullptr;
    // The server's model start-up may come before the first registration:
    // no images and no scripts to read yet.
    if (!glConfig.vidWidth)
        return;

    ClearGlobalShader();
    Y_strncpyz(shader.name, "<default>", sizeof(shader.name));
    memcpy(shader.lightmapIndex, lightmapsNone, sizeof(shader.lightmapIndex));
    memcpy(shader.styles, stylesDefault, sizeof(shader.styles));
    stages[0].active = true;
    stages[0].bundle[0].image = tr.defaultImage;
    stages[0].stateBits = GLS_DEFAULT;
    // Must be the first shader built: it takes index 0, which HandleOf returns for failures, and
    // it is what GeneratePermanentShader falls back on when the table is full.
    tr.defaultShader = FinishShader();

    // The next two shaders reuse the finished workspace with its single default-image stage. Each
    // needs a new sort, because FinishShader left the previous one behind.
    Y_strncpyz(shader.name, "<stencil shadow>", sizeof(shader.name));
    shader.sort = SS_BANNER;
    tr.shadowShader = FinishShader();

    Y_strncpyz(shader.name, "internal_distortion", sizeof(shader.name));
    shader.defaultShader = false;
    shader.sort = SS_BLEND;
    tr.distortionShader = FinishShader();

    ARB_InitGlowShaders();
    // Comes before the lookups below so that scripts can define those shaders; until then
    // s_shaderText is null and R_FindShader would go straight to image files.
    ScanAndLoadShaderFiles();

    tr.projectionShadowShader = R_FindShader("projectionShadow", lightmapsNone, stylesDefault, 1);
    tr.projectionShadowShader->sort = 19;
    tr.sunShader = R_FindShader("sun", lightmapsVertex, stylesDefault, 1);
}
