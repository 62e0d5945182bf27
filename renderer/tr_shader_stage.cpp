// The keywords of one stage block: images and animations, blending, depth and
// alpha test, colour, alpha and texture-coordinate generators, texture
// modifications, surface-sprite parameters, and the defaults at the block's end.
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_local.h"

namespace {

// The parser's state for the block being read; it becomes stateBits at its end.
struct StageState {
    // Zero in both blend fields means that no blendFunc has been taken, and such a stage draws
    // without blending.
    unsigned blendSrc = 0;
    unsigned blendDst = 0;
    // Depth writing starts on. A blendFunc switches it off, unless a depthwrite keyword has been
    // read in the same block.
    unsigned depthMask = GLS_DEPTHMASK_TRUE;
    // Set by depthwrite so that a blendFunc further down the block leaves the mask alone. The two
    // keywords can therefore come in either order.
    bool depthMaskExplicit = false;
    // Zero stands for the lequal test, so a stage without the depthfunc keyword gets the same
    // result as one that names lequal.
    unsigned depthFunc = 0;
    unsigned atest = 0;
};

// Source and destination names have separate tables because one GL name maps to different state
// bits in each position. GL_DST_COLOR is accepted here but not as a destination, while
// GL_SRC_COLOR is a destination name and as a source falls through to the warning and GL_ONE.
unsigned NameToSrcBlendMode(const char *name) {
    static const struct {
        const char *name;
        unsigned bits;
    } modes[] = {{"GL_ONE", GLS_SRCBLEND_ONE},
                 {"GL_ZERO", GLS_SRCBLEND_ZERO},
                 {"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
                 {"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
                 {"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
                 {"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
                 {"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
                 {"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
                 {"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE}};
    for (const auto &mode : modes)
        if (!Y_stricmp(name, mode.name))
            return mode.bits;
    // A misspelt name does not fail the stage. It gets a usable nonzero factor, so the pair still
    // counts as blending at the end of ParseStage.
    ri.Printf(PRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              shader.name);
    return GLS_SRCBLEND_ONE;
}

// Works like NameToSrcBlendMode, but returns destination bits. The results of the two lookups are
// kept apart in StageState until ParseStage joins them into stateBits.
unsigned NameToDstBlendMode(const char *name) {
    static const struct {
        const char *name;
        unsigned bits;
    } modes[] = {{"GL_ONE", GLS_DSTBLEND_ONE},
                 {"GL_ZERO", GLS_DSTBLEND_ZERO},
                 {"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
                 {"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
                 {"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
                 {"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
                 {"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
                 {"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR}};
    for (const auto &mode : modes)
        if (!Y_stricmp(name, mode.name))
            return mode.bits;
    ri.Printf(PRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              shader.name);
    return GLS_DSTBLEND_ONE;
}

// A float read from a gathered line; false when the line has no more words.
bool NextValue(const char **text, float *value) {
    // The 0 keeps the read on the current line, so an absent value gives an empty word instead of
    // taking the next keyword. A word that is not a number still counts as present, because atof
    // turns it into 0.
    const char *token = ShaderToken(text, 0);
    if (!*token)
        return false;
    *value = static_cast<float>(atof(token));
    return true;
}

// The rest of the keyword's line, each word followed by a blank, cut at the
// first word that no longer fits with its blank (the buffer's last byte is the
// terminator). The words after the cut are read and left out, so that the
// next keyword starts on the next line, as it would have.
void GatherLine(const char **text, char *buffer, int size) {
    // The buffer is a valid empty string from the start, so a keyword with nothing after it
    // reaches its parser as an empty line and gets the missing-parameter warning there.
    buffer[0] = 0;
    int length = 0;
    bool full = false;
    while (true) {
        const char *token = ShaderToken(text, 0);
        if (!*token)
            break;
        const int tokenLength = static_cast<int>(strlen(token));
        // The extra 1 is the blank, and >= keeps the last byte for the terminator. With size 8,
        // "ab cd efg" stores "ab " (3) and "cd " (6), then stops at "efg" because 6 + 3 + 1 is 10.
        // The full flag also shuts out later, shorter words, which would otherwise move up into
        // the place of the one left out.
        if (full || length + tokenLength + 1 >= size) {
            full = true;
            continue;
        }
        memcpy(buffer + length, token, tokenLength);
        length += tokenLength;
        buffer[length++] = ' ';
        buffer[length] = 0;
    }
}

// The shader's no-mipmap, no-picmip and no-compression switches are read at the moment of this
// call, so they have to be set before the stage's image keywords are parsed to have an effect
// here.
image_t *FindStageImage(const char *name, int clamp) {
    return R_FindImageFile(name, !shader.noMipMaps, !shader.noPicMip, !shader.noTC, clamp ? GL_CLAMP : GL_REPEAT);
}

// Works on the copy made by GatherLine, so the caller's text already stands behind this line.
// Leaving early on a fault, or ignoring surplus words, cannot disturb the next keyword.
void ParseTexMod(const char *line, shaderStage_t *stage) {
    const char **text = &line;
    textureBundle_t &bundle = stage->bundle[0];
    // The test has to come before the slot is taken, because numTexMods is the index of the next
    // free entry in texMods.
    if (bundle.numTexMods == TR_MAX_TEXMODS) {
        // One modification too many is a script fault, not a reason to end the level.
        ri.Printf(PRINT_WARNING, "WARNING: too many tcMod stages in shader '%s'\n", shader.name);
        return;
    }
    // The slot is counted before its parameters are known and is not given back on a fault. For
    // that reason type is assigned last in each branch, after the values have been read, so a
    // half-read modification keeps the zero type.
    texModInfo_t *tmi = &bundle.texMods[bundle.numTexMods++];
    // A slot whose parameters are missing stays inert instead of keeping
    // whatever an earlier shader left in the shared storage.
    memset(tmi, 0, sizeof(*tmi));

    const char *token = ShaderToken(text, 0);
    if (!Y_stricmp(token, "turb")) {
        // The script gives the numbers in this order. "turb 0 0.1 0.5 2" sets base 0, amplitude
        // 0.1, phase 0.5 and frequency 2. No wave function is read here, unlike in stretch.
        float *const fields[4] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
        for (int i = 0; i < 4; i++) {
            if (!NextValue(text, fields[i])) {
                ri.Printf(PRINT_WARNING,
                          i ? "WARNING: missing tcMod turb in shader '%s'\n"
                            : "WARNING: missing tcMod turb parms in shader '%s'\n",
                          shader.name);
                return;
            }
        }
        tmi->type = TCMOD_TURB;
    } else if (!Y_stricmp(token, "scale") || !Y_stricmp(token, "scroll")) {
        // Both forms read two numbers into translate, and the type alone tells whether they are
        // factors or speeds. Code that reads translate must therefore look at type first.
        const bool scale = !Y_stricmp(token, "scale");
        for (float &t : tmi->translate) {
            if (!NextValue(text, &t)) {
                ri.Printf(PRINT_WARNING,
                          scale ? "WARNING: missing scale parms in shader '%s'\n"
                                : "WARNING: missing scale scroll parms in shader '%s'\n",
                          shader.name);
                return;
            }
        }
        tmi->type = scale ? TCMOD_SCALE : TCMOD_SCROLL;
    } else if (!Y_stricmp(token, "stretch")) {
        token = ShaderToken(text, 0);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: missing stretch parms in shader '%s'\n", shader.name);
            return;
        }
        // stretch names its wave function before the four numbers, as in "stretch sin 1 0.2 0
        // 0.5", where base is 1 and frequency 0.5.
        tmi->wave.func = NameToGenFunc(token);
        float *const fields[4] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
        for (float *field : fields) {
            if (!NextValue(text, field)) {
                ri.Printf(PRINT_WARNING, "WARNING: missing stretch parms in shader '%s'\n", shader.name);
                return;
            }
        }
        tmi->type = TCMOD_STRETCH;
    } else if (!Y_stricmp(token, "transform")) {
        // Six numbers in script order: the 2x2 matrix by its first index, then the two offsets.
        // "transform 1 0 0 1 0.5 0" gives an identity matrix and moves by 0.5 in the first
        // coordinate.
        float *const fields[6] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
                                  &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
        for (float *field : fields) {
            if (!NextValue(text, field)) {
                ri.Printf(PRINT_WARNING, "WARNING: missing transform parms in shader '%s'\n", shader.name);
                return;
            }
        }
        tmi->type = TCMOD_TRANSFORM;
    } else if (!Y_stricmp(token, "rotate")) {
        // rotate has a single number and borrows translate[0] for it. The second element keeps the
        // zero from the memset.
        if (!NextValue(text, &tmi->translate[0])) {
            ri.Printf(PRINT_WARNING, "WARNING: missing tcMod rotate parms in shader '%s'\n", shader.name);
            return;
        }
        tmi->type = TCMOD_ROTATE;
    } else if (!Y_stricmp(token, "entityTranslate")) {
        tmi->type = TCMOD_ENTITY_TRANSLATE;
    } else {
        // An unknown word, or an empty line, still uses up one of the TR_MAX_TEXMODS slots, which
        // stays zeroed.
        ri.Printf(PRINT_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
    }
}

// The line is read into locals and checked in full before the stage is touched, so a faulty line
// leaves stage->ss exactly as it was and the rest of the stage is still parsed.
void ParseSurfaceSprites(const char *line, shaderStage_t *stage) {
    const char **text = &line;
    // Number 4 is missing on purpose from the names: it is reached by the ssFXWeather keyword,
    // which turns an effect sprite (3) into it.
    static const struct {
        const char *name;
        unsigned type;
    } types[] = {{"vertical", 1}, {"oriented", 2}, {"effect", 3}, {"flattened", 5}};
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing surfaceSprites params in shader '%s'\n", shader.name);
        return;
    }
    // Zero serves as "no match", so no entry of the table may use 0 as its type.
    unsigned type = 0;
    for (const auto &t : types)
        if (!Y_stricmp(token, t.name))
            type = t.type;
    if (!type) {
        ri.Printf(PRINT_WARNING, "WARNING: invalid type in shader '%s'\n", shader.name);
        return;
    }
    float values[4];  // width, height, density, fade distance
    static const char *const invalid[3] = {"WARNING: invalid width in shader '%s'\n",
                                           "WARNING: invalid height in shader '%s'\n",
                                           "WARNING: invalid density in shader '%s'\n"};
    for (int i = 0; i < 4; i++) {
        if (!NextValue(text, &values[i])) {
            ri.Printf(PRINT_WARNING, "WARNING: missing surfaceSprites params in shader '%s'\n", shader.name);
            return;
        }
        // Width, height and density must be above zero. The fourth value, the fade distance, is
        // left out of this test and has its own lower limit of 32 below.
        if (i < 3 && values[i] <= 0) {
            ri.Printf(PRINT_WARNING, invalid[i], shader.name);
            return;
        }
    }
    if (values[3] < 32) {
        ri.Printf(PRINT_WARNING, "WARNING: invalid fadedist (%f < 32) in shader '%s'\n", values[3], shader.name);
        return;
    }
    // The block may exist already, from an earlier surfaceSprites line or from an ss keyword, and
    // is then reused. It is reset right after, so ss keywords have to follow surfaceSprites in the
    // script: what they set before it is lost.
    if (!stage->ss)
        stage->ss = static_cast<surfaceSpriteParms_t *>(Z_Malloc(sizeof(surfaceSpriteParms_t), TAG_HUNKALLOC, 1, 4));
    surfaceSpriteParms_t *ss = stage->ss;
    *ss = surfaceSpriteParms_t{};
    ss->type = type;
    ss->width = values[0];
    ss->height = values[1];
    ss->density = values[2];
    ss->fadeDist = values[3];
    // The fade ends a third further out than it starts unless ssFademax says otherwise: a fadeDist
    // of 300 gives about 399. As fadeDist is at least 32, this default also keeps fadeMax above
    // fadeDist.
    ss->fadeMax = values[3] * 1.33f;
    ss->fxDuration = 1000;
    ss->fxAlphaStart = 1;
}

// Reads one value at least `minimum`; warns with the missing or invalid text.
void SpriteValue(const char **text, float *field, float minimum, bool strict, const char *what) {
    // The value goes through a local so that a missing or rejected one leaves the field with its
    // earlier value or default.
    float value;
    if (!NextValue(text, &value)) {
        ri.Printf(PRINT_WARNING, "WARNING: missing surfacesprite %s in shader '%s'\n", what, shader.name);
        return;
    }
    // With strict set the minimum itself is refused. ssFXDuration 0 is therefore invalid, while
    // ssWind 0 passes and means no wind.
    if (strict ? value <= minimum : value < minimum) {
        ri.Printf(PRINT_WARNING, "WARNING: invalid surfacesprite %s in shader '%s'\n", what, shader.name);
        return;
    }
    *field = value;
}

// Handles the keywords that start with "ss". Faults here only warn, and the parameter in question
// keeps its value, so one bad line does not cost the shader its stage.
void ParseSurfaceSpriteOptional(const char *keyword, const char *line, shaderStage_t *stage) {
    const char **text = &line;
    if (!stage->ss)
        stage->ss = static_cast<surfaceSpriteParms_t *>(Z_Malloc(sizeof(surfaceSpriteParms_t), TAG_HUNKALLOC, 1, 4));
    surfaceSpriteParms_t *ss = stage->ss;
    float value;
    if (!Y_stricmp(keyword, "ssFademax")) {
        if (!NextValue(text, &value)) {
            ri.Printf(PRINT_WARNING, "WARNING: missing surfacesprite fademax in shader '%s'\n", shader.name);
        } else if (value <= ss->fadeDist) {
            ri.Printf(PRINT_WARNING, "WARNING: invalid surfacesprite fademax (%.2f <= fadeDist(%.2f)) in shader '%s'\n",
                      value, ss->fadeDist, shader.name);
        } else {
            ss->fadeMax = value;
        }
    } else if (!Y_stricmp(keyword, "ssFadescale")) {
        if (!NextValue(text, &value))
            ri.Printf(PRINT_WARNING, "WARNING: missing surfacesprite fadescale in shader '%s'\n", shader.name);
        else
            ss->fadeScale = value;
    } else if (!Y_stricmp(keyword, "ssVariance")) {
        // The two reads are independent. "ssVariance -1 2" warns about the width and still sets
        // the height to 2, while an empty line gives both warnings.
        SpriteValue(text, &ss->variance[0], 0, false, "variance width");
        SpriteValue(text, &ss->variance[1], 0, false, "variance height");
    } else if (!Y_stricmp(keyword, "ssHangdown") || !Y_stricmp(keyword, "ssAnyangle") ||
               !Y_stricmp(keyword, "ssFaceup")) {
        static const struct {
            const char *name;
            int facing;
            const char *message;
        } facings[] = {{"ssHangdown", 2, "WARNING: Hangdown facing overrides previous facing in shader '%s'\n"},
                       {"ssAnyangle", 3, "WARNING: Anyangle facing overrides previous facing in shader '%s'\n"},
                       {"ssFaceup", 1, "WARNING: Faceup facing overrides previous facing in shader '%s'\n"}};
        for (const auto &f : facings) {
            if (Y_stricmp(keyword, f.name))
                continue;
            // The test is for a facing set before, not for a different one, so repeating the same
            // keyword warns as well. The last keyword wins.
            if (ss->facing)
                ri.Printf(PRINT_WARNING, f.message, shader.name);
            ss->facing = f.facing;
        }
    } else if (!Y_stricmp(keyword, "ssWind")) {
        SpriteValue(text, &ss->wind, 0, false, "wind");
        // Idle wind follows the main wind while it has no positive value of its own. "ssWind 2"
        // alone gives both 2, but a "ssWindidle 1" read earlier stays at 1. An explicit idle wind
        // of 0 holds only if it comes after ssWind.
        if (ss->windIdle <= 0)
            ss->windIdle = ss->wind;
    } else if (!Y_stricmp(keyword, "ssWindidle")) {
        SpriteValue(text, &ss->windIdle, 0, false, "windidle");
    } else if (!Y_stricmp(keyword, "ssVertskew")) {
        SpriteValue(text, &ss->vertSkew, 0, false, "vertskew");
    } else if (!Y_stricmp(keyword, "ssFXDuration")) {
        SpriteValue(text, &ss->fxDuration, 0, true, "duration");
    } else if (!Y_stricmp(keyword, "ssFXGrow")) {
        SpriteValue(text, &ss->fxGrow[0], 0, false, "grow width");
        SpriteValue(text, &ss->fxGrow[1], 0, false, "grow height");
    } else if (!Y_stricmp(keyword, "ssFXAlphaRange")) {
        // SpriteValue checks just a lower limit, so this range of 0 to 1, both ends included, is
        // checked by hand. A bad start value does not stop the end value from being read.
        const char *names[2] = {"fxalpha start", "fxalpha end"};
        float *fields[2] = {&ss->fxAlphaStart, &ss->fxAlphaEnd};
        for (int i = 0; i < 2; i++) {
            if (!NextValue(text, &value)) {
                ri.Printf(PRINT_WARNING, "WARNING: missing surfacesprite %s in shader '%s'\n", names[i], shader.name);
            } else if (value < 0 || value > 1) {
                ri.Printf(PRINT_WARNING, "WARNING: invalid surfacesprite %s in shader '%s'\n", names[i], shader.name);
            } else {
                *fields[i] = value;
            }
        }
    } else if (!Y_stricmp(keyword, "ssFXWeather")) {
        // Only the plain effect type can become the weather type. A second ssFXWeather finds type
        // 4 instead of 3 and gives the warning, leaving the type as it is.
        if (ss->type != 3)
            ri.Printf(PRINT_WARNING, "WARNING: weather applied to non-effect surfacesprite in shader '%s'\n",
                      shader.name);
        else
            ss->type = 4;
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: invalid optional surfacesprite param '%s' in shader '%s'\n", keyword,
                  shader.name);
    }
}

// Reads straight from the shader text, not from a gathered line, so surplus words on the line are
// taken by ParseStage as the next keyword. A missing or unknown parameter leaves rgbGen as it was,
// and if it is still unset at the closing brace ParseStage picks a default.
void ParseRgbGen(const char **text, shaderStage_t *stage) {
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parameters for rgbGen in shader '%s'\n", shader.name);
        return;
    }
    if (!Y_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->rgbWave);
        stage->rgbGen = COLORGEN_WAVE;
    } else if (!Y_stricmp(token, "const")) {
        // The components start at zero so that those ParseVector does not fill are defined when
        // they are converted below.
        vec3_t color = {0, 0, 0};
        ParseVector(text, 3, color);
        // Clamping comes before the conversion because a byte would wrap: 2.0 * 255 is 510, which
        // would be stored as 254 instead of 255. The fraction is cut off, so 0.5 gives 127. The
        // fourth component is left to alphaGen const.
        for (int i = 0; i < 3; i++)
            stage->constantColor[i] = static_cast<byte>(static_cast<int>(Com_Clamp(0, 1, color[i]) * 255));
        stage->rgbGen = COLORGEN_CONST;
    } else if (!Y_stricmp(token, "identity")) {
        stage->rgbGen = COLORGEN_IDENTITY;
    } else if (!Y_stricmp(token, "identityLighting")) {
        stage->rgbGen = COLORGEN_IDENTITY_LIGHTING;
    } else if (!Y_stricmp(token, "entity")) {
        stage->rgbGen = COLORGEN_ENTITY;
    } else if (!Y_stricmp(token, "oneMinusEntity")) {
        stage->rgbGen = COLORGEN_ONE_MINUS_ENTITY;
    } else if (!Y_stricmp(token, "vertex")) {
        stage->rgbGen = COLORGEN_VERTEX;
        // Vertex colour brings the vertex alpha along while alphaGen still has its identity value.
        // An alphaGen line after this one overrides the choice, and one before it is kept unless
        // it was identity.
        if (stage->alphaGen == ALPHAGEN_IDENTITY)
            stage->alphaGen = ALPHAGEN_VERTEX;
        // This and the two lightmap checks below only print a message. The generator that was
        // asked for stays set.
        if (shader.lightmapIndex[0] == LIGHTMAP_NONE)
            ri.Printf(3, "ERROR: rgbGen vertex used on a model! in shader '%s'\n", shader.name);
    } else if (!Y_stricmp(token, "exactVertex")) {
        stage->rgbGen = COLORGEN_EXACT_VERTEX;
    } else if (!Y_stricmp(token, "oneMinusVertex")) {
        stage->rgbGen = COLORGEN_ONE_MINUS_VERTEX;
    } else if (!Y_stricmp(token, "lightingDiffuse")) {
        stage->rgbGen = COLORGEN_LIGHTING_DIFFUSE;
        if (shader.lightmapIndex[0] != LIGHTMAP_NONE)
            ri.Printf(3, "ERROR: rgbGen lightingDiffuse used on a misc_model! in shader '%s'\n", shader.name);
    } else if (!Y_stricmp(token, "lightingDiffuseEntity")) {
        stage->rgbGen = COLORGEN_LIGHTING_DIFFUSE_ENTITY;
        if (shader.lightmapIndex[0] != LIGHTMAP_NONE)
            ri.Printf(3, "ERROR: rgbGen lightingDiffuseEntity used on a misc_model! in shader '%s'\n", shader.name);
    } else {
        ri.Printf(3, "ERROR: unknown rgbGen parameter '%s' in shader '%s'\n", token, shader.name);
    }
}

void ParseAlphaGen(const char **text, shaderStage_t *stage) {
    // Words that need nothing after them. wave, const and portal read further parameters and so
    // have their own branches.
    static const struct {
        const char *name;
        alphaGen_t gen;
    } simple[] = {{"identity", ALPHAGEN_IDENTITY},
                  {"entity", ALPHAGEN_ENTITY},
                  {"oneMinusEntity", ALPHAGEN_ONE_MINUS_ENTITY},
                  {"vertex", ALPHAGEN_VERTEX},
                  {"lightingSpecular", ALPHAGEN_LIGHTING_SPECULAR},
                  {"oneMinusVertex", ALPHAGEN_ONE_MINUS_VERTEX},
                  {"dot", ALPHAGEN_DOT},
                  {"oneMinusDot", ALPHAGEN_ONE_MINUS_DOT}};
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parameters for alphaGen in shader '%s'\n", shader.name);
        return;
    }
    if (!Y_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->alphaWave);
        stage->alphaGen = ALPHAGEN_WAVE;
        return;
    }
    if (!Y_stricmp(token, "const")) {
        // A missing number is not reported: atof of the empty word is 0, so the stage gets a
        // constant alpha of 0.
        const float alpha = static_cast<float>(atof(ShaderToken(text, 0)));
        stage->constantColor[3] = static_cast<byte>(static_cast<int>(Com_Clamp(0, 1, alpha) * 255));
        stage->alphaGen = ALPHAGEN_CONST;
        return;
    }
    for (const auto &s : simple) {
        if (!Y_stricmp(token, s.name)) {
            stage->alphaGen = s.gen;
            return;
        }
    }
    if (!Y_stricmp(token, "portal")) {
        stage->alphaGen = ALPHAGEN_PORTAL;
        token = ShaderToken(text, 0);
        if (!*token) {
            // The range belongs to the shader and not to the stage, so when several stages use
            // portal the last one parsed sets it for them all.
            shader.portalRange = 256;
            ri.Printf(PRINT_WARNING,
                      "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
                      shader.name);
        } else {
            shader.portalRange = static_cast<float>(atof(token));
        }
        return;
    }
    ri.Printf(PRINT_WARNING, "WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token, shader.name);
}

// Returns false for a missing speed or a frame that cannot be found, and ParseStage then gives up
// the stage. The frame count and the image pointers are written only after the whole line has been
// read.
bool ParseAnimMap(const char *keyword, const char **text, shaderStage_t *stage) {
    const bool clamp = !Y_stricmp(keyword, "clampanimMap");
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n",
                  clamp ? "clampanimMap" : "animMap", shader.name);
        return false;
    }
    textureBundle_t &bundle = stage->bundle[0];
    bundle.imageAnimationSpeed = static_cast<float>(atof(token));
    bundle.oneShotAnimMap = !Y_stricmp(keyword, "oneshotanimMap");
    // Frames collect on the stack first because their number is known only at the end of the line.
    // The permanent array can then be allocated at its exact size.
    image_t *frames[MAX_IMAGE_ANIMATIONS];
    int count = 0;
    while (true) {
        token = ShaderToken(text, 0);
        if (!*token)
            break;
        // Names beyond the limit are read but not loaded. Breaking out here instead would leave
        // them in the text, where ParseStage would take the next one for a keyword and fail the
        // stage.
        if (count >= MAX_IMAGE_ANIMATIONS)
            continue;
        image_t *image = FindStageImage(token, clamp);
        if (!image) {
            ri.Printf(PRINT_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", token,
                      shader.name);
            return false;
        }
        frames[count++] = image;
    }
    bundle.numImageAnimations = static_cast<int16_t>(count);
    // A single frame is stored like a plain map, in image. Two or more go into an allocated
    // pointer array, and with no names at all neither pointer is touched and the count is 0.
    if (count == 1) {
        bundle.image = frames[0];
    } else if (count > 1) {
        bundle.images = static_cast<image_t **>(Z_Malloc(count * sizeof(image_t *), TAG_HUNKALLOC, 0, 4));
        memcpy(bundle.images, frames, count * sizeof(image_t *));
    }
    return true;
}

// The two $ names are recognised for map only. After clampmap they are looked up as ordinary image
// names.
bool ParseMap(const char *keyword, const char **text, shaderStage_t *stage) {
    const bool clamp = !Y_stricmp(keyword, "clampmap");
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n",
                  clamp ? "clampmap" : "map", shader.name);
        return false;
    }
    if (!clamp && !Y_stricmp(token, "$whiteimage")) {
        stage->bundle[0].image = tr.whiteImage;
        return true;
    }
    if (!clamp && !Y_stricmp(token, "$lightmap")) {
        stage->bundle[0].isLightmap = true;
        // A negative lightmap index marks a surface without a lightmap of its own and must not be
        // used as an array index. The white image stands in, though the bundle is still flagged as
        // a lightmap.
        stage->bundle[0].image = shader.lightmapIndex[0] < 0 ? tr.whiteImage : tr.lightmaps[shader.lightmapIndex[0]];
        return true;
    }
    stage->bundle[0].image = FindStageImage(token, clamp);
    if (!stage->bundle[0].image) {
        ri.Printf(PRINT_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", token, shader.name);
        return false;
    }
    return true;
}

}  // namespace

// Reads keywords up to the closing brace. Some write to the stage at once, while blending, depth
// and alpha test gather in st, because their final bits depend on the whole block. On false the
// stage is left partly filled, already marked active and without stateBits from this call, so the
// caller must not use it as finished.
bool ParseStage(shaderStage_t *stage, const char **text) {
    StageState st;
    stage->active = true;
    while (true) {
        // The 1 lets this read cross line ends to find the next keyword, while parameters are read
        // with 0 and stay on their line.
        const char *token = ShaderToken(text, 1);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: no matching '}' found\n");
            return false;
        }
        if (token[0] == '}')
            break;
        // The keyword is copied because further words are read while it is still needed.
        // ParseAnimMap, for one, compares it again after reading the speed.
        char keyword[MAX_TOKEN_CHARS];
        Y_strncpyz(keyword, token, sizeof(keyword));

        if (!Y_stricmp(keyword, "map") || !Y_stricmp(keyword, "clampmap")) {
            if (!ParseMap(keyword, text, stage))
                return false;
        } else if (!Y_stricmp(keyword, "animMap") || !Y_stricmp(keyword, "clampanimMap") ||
                   !Y_stricmp(keyword, "oneshotanimMap")) {
            if (!ParseAnimMap(keyword, text, stage))
                return false;
        } else if (!Y_stricmp(keyword, "videoMap")) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing parameter for 'videoMap' keyword in shader '%s'\n",
                          shader.name);
                return false;
            }
            textureBundle_t &bundle = stage->bundle[0];
            // Without a cinematic player the handle is -1, and the bundle keeps the image it had.
            // The stage is still accepted.
            bundle.videoMapHandle =
                ri.CIN_PlayCinematic ? ri.CIN_PlayCinematic(token, 0, 0, 256, 256, 26, nullptr) : -1;
            // The handle doubles as an index into tr.scratchImage, so both ends of its range are
            // checked before use.
            if (bundle.videoMapHandle >= 0 && bundle.videoMapHandle < NUM_SCRATCH_IMAGES) {
                bundle.isVideoMap = true;
                bundle.image = tr.scratchImage[bundle.videoMapHandle];
            }
        } else if (!Y_stricmp(keyword, "alphaFunc")) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n",
                          shader.name);
                return false;
            }
            // The script names give the threshold in decimal and the flags in hexadecimal: 128 is
            // 0x80 and 192 is 0xC0.
            static const struct {
                const char *name;
                unsigned bits;
            } tests[] = {{"GT0", GLS_ATEST_GT_0},
                         {"LT128", GLS_ATEST_LT_80},
                         {"GE128", GLS_ATEST_GE_80},
                         {"GE192", GLS_ATEST_GE_C0}};
            // Cleared first so that zero after the loop means no match. An invalid name thus also
            // removes the test set by an earlier alphaFunc, whereas an unknown depthfunc keeps the
            // earlier one.
            st.atest = 0;
            for (const auto &t : tests)
                if (!Y_stricmp(token, t.name))
                    st.atest = t.bits;
            if (!st.atest)
                ri.Printf(PRINT_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token, shader.name);
        } else if (!Y_stricmp(keyword, "depthfunc")) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n",
                          shader.name);
                return false;
            }
            if (!Y_stricmp(token, "lequal"))
                st.depthFunc = 0;
            else if (!Y_stricmp(token, "equal"))
                st.depthFunc = GLS_DEPTHFUNC_EQUAL;
            else if (!Y_stricmp(token, "disable"))
                st.depthFunc = GLS_DEPTHTEST_DISABLE;
            else
                ri.Printf(PRINT_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
        } else if (!Y_stricmp(keyword, "detail")) {
            stage->isDetail = true;
        } else if (!Y_stricmp(keyword, "blendfunc")) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                // A blendFunc without parameters changes nothing: the blend factors and the depth
                // mask stay as they were.
                continue;
            }
            if (!Y_stricmp(token, "add")) {
                st.blendSrc = GLS_SRCBLEND_ONE;
                st.blendDst = GLS_DSTBLEND_ONE;
            } else if (!Y_stricmp(token, "filter")) {
                st.blendSrc = GLS_SRCBLEND_DST_COLOR;
                st.blendDst = GLS_DSTBLEND_ZERO;
            } else if (!Y_stricmp(token, "blend")) {
                st.blendSrc = GLS_SRCBLEND_SRC_ALPHA;
                st.blendDst = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else {
                // Not a shorthand, so the word is a source factor and a destination must follow on
                // the same line.
                st.blendSrc = NameToSrcBlendMode(token);
                token = ShaderToken(text, 0);
                if (!*token) {
                    ri.Printf(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                    // A source with no destination before it is half a pair the back end cannot set:
                    // the stage draws without blending.
                    if (!st.blendDst)
                        st.blendSrc = 0;
                    // Skips the depth mask change below, so an incomplete blendFunc does not turn
                    // depth writing off.
                    continue;
                }
                st.blendDst = NameToDstBlendMode(token);
            }
            // Blended stages do not write depth by default, as they would hide what is drawn
            // behind them later. A depthwrite read earlier in the block prevents this.
            if (!st.depthMaskExplicit)
                st.depthMask = 0;
        } else if (!Y_stricmp(keyword, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (!Y_stricmp(keyword, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (!Y_stricmp(keyword, "texgen") || !Y_stricmp(keyword, "tcGen")) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing texgen parm in shader '%s'\n", shader.name);
            } else if (!Y_stricmp(token, "environment")) {
                stage->bundle[0].tcGen = TEXGEN_ENVIRONMENT;
            } else if (!Y_stricmp(token, "lightmap")) {
                stage->bundle[0].tcGen = TEXGEN_LIGHTMAP;
            } else if (!Y_stricmp(token, "texture") || !Y_stricmp(token, "base")) {
                stage->bundle[0].tcGen = TEXGEN_TEXTURE;
            } else if (!Y_stricmp(token, "vector")) {
                // Storage for two vectors of three floats, allocated just for this generator. The
                // other generators leave the pointer alone.
                stage->bundle[0].tcGenVectors =
                    static_cast<float(*)[3]>(Z_Malloc(2 * sizeof(vec3_t), TAG_HUNKALLOC, 1, 4));
                ParseVector(text, 3, stage->bundle[0].tcGenVectors[0]);
                ParseVector(text, 3, stage->bundle[0].tcGenVectors[1]);
                stage->bundle[0].tcGen = TEXGEN_VECTOR;
            } else {
                ri.Printf(PRINT_WARNING, "WARNING: unknown texgen parm in shader '%s'\n", shader.name);
            }
        } else if (!Y_stricmp(keyword, "tcMod")) {
            char line[1024];
            // The whole line is taken here, so ParseTexMod can stop at any word and the loop still
            // resumes on the next line.
            GatherLine(text, line, sizeof(line));
            ParseTexMod(line, stage);
        } else if (!Y_stricmp(keyword, "depthwrite")) {
            st.depthMask = GLS_DEPTHMASK_TRUE;
            st.depthMaskExplicit = true;
        } else if (!Y_stricmp(keyword, "glow")) {
            stage->glow = true;
        } else if (!Y_stricmp(keyword, "surfaceSprites")) {
            char line[1024];
            GatherLine(text, line, sizeof(line));
            ParseSurfaceSprites(line, stage);
        } else if (!Y_stricmpn(keyword, "ss", 2)) {
            // Anything with this prefix goes to the sprite parser, where a misspelt name merely
            // warns. Unknown keywords without the prefix end the stage with false in the branch
            // below.
            char line[1024];
            GatherLine(text, line, sizeof(line));
            ParseSurfaceSpriteOptional(keyword, line, stage);
        } else {
            ri.Printf(PRINT_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", keyword, shader.name);
            return false;
        }
    }

    // No rgbGen was given, so the default depends on the blend source. A stage without blending or
    // with "filter" gets identity, while "add" and "blend" have GL_ONE and GL_SRC_ALPHA as their
    // source and get identity lighting.
    if (stage->rgbGen == COLORGEN_NONE) {
        if (st.blendSrc != GLS_SRCBLEND_ONE && st.blendSrc != GLS_SRCBLEND_SRC_ALPHA) {
            stage->rgbGen = COLORGEN_IDENTITY;
            if (stage->alphaGen == ALPHAGEN_IDENTITY)
                stage->alphaGen = ALPHAGEN_SKIP;
            // Leaving here skips the GL_ONE GL_ZERO reduction below, which could not apply anyway
            // because the source is known not to be GL_ONE.
            stage->stateBits = st.depthFunc | st.atest | st.blendSrc | st.blendDst | st.depthMask;
            return true;
        }
        stage->rgbGen = COLORGEN_IDENTITY_LIGHTING;
    }
    // GL_ONE with GL_ZERO simply replaces the old colour, which is the same as no blending. The
    // bits are cleared, and depth writing, which the blendFunc had switched off, comes back on.
    if (st.blendSrc == GLS_SRCBLEND_ONE && st.blendDst == GLS_DSTBLEND_ZERO) {
        st.blendSrc = st.blendDst = 0;
        st.depthMask = GLS_DEPTHMASK_TRUE;
    }
    // With these two colour generators an identity alpha needs no separate pass over the colours,
    // so it is marked to be skipped. Other alpha generators are left as they are.
    if (stage->alphaGen == ALPHAGEN_IDENTITY &&
        (stage->rgbGen == COLORGEN_IDENTITY || stage->rgbGen == COLORGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = ALPHAGEN_SKIP;
    // Must come last, since the steps above may still change the blend bits and the depth mask.
    stage->stateBits = st.depthFunc | st.atest | st.blendSrc | st.blendDst | st.depthMask;
    return true;
}
