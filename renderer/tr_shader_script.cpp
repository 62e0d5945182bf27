// The shader script language: the joined text of every ".shader" file, the
// index from shader names to their text, the shader-level keywords and the
// helper parsers shared with the stage keywords (tr_shader_stage.cpp).
#include <cmath>
#include <cstring>
#include <map>

#include "common/zone.h"
#include "renderer/tr_local.h"

// Builds the joined script text and its name index, then turns one script body at a time into the
// global working records. ScanAndLoadShaderFiles must run first: it fills s_shaderText and maps
// each shader name to the position just behind it, which ShaderEntryPtrs_Lookup returns.
// ParseShader reads a body from its opening brace, dispatches on each keyword and hands stage
// blocks to ParseStage. The parsers share one cursor, advanced through the text pointer, and write
// into shader, stages and, for sun keywords, tr. A word missing at the end of a line arrives as an
// empty token, which each parser handles in its own way.
constexpr int MAX_SHADER_FILES = 4096;

// The index stores pointers into this block, so moving, editing or freeing it invalidates the
// entries until they are rebuilt.
char *s_shaderText;

// --- Tokens ----------------------------------------------------------------------------
// The shared tokenizer ends a word at a byte above 127 (it reads bytes as
// signed); script words, names of shaders and images included, run on to
// the next blank or control byte.
char *ShaderToken(const char **text, int allowLineBreaks) {
    char *token = COM_ParseExt(text, allowLineBreaks);
    // An empty token means the end of the line or of the text. Going on from there could glue the
    // following word onto nothing, so it is returned as it is.
    if (!*token || !*text)
        return token;
    size_t len = strlen(token);
    const char *p = *text;
    // The cast makes bytes above 127 compare as large values, so they continue the word, while the
    // terminating zero, blanks and control bytes end it. If the tokenizer stops after "caf" at a
    // byte of 0xE9 followed by "_wall", this loop appends that byte and "_wall".
    while (static_cast<unsigned char>(*p) > ' ') {
        // An overlong word is still consumed to its end, but the excess is dropped, which keeps
        // one byte free for the terminator. Stopping early instead would make the tail look like a
        // separate word.
        if (len < MAX_TOKEN_CHARS - 1)
            token[len++] = *p;
        p++;
    }
    token[len] = 0;
    *text = p;
    return token;
}

// --- The name index ------------------------------------------------------------------
namespace {

// A fixed-size key held by value, the same length as the name in shader_s, so the map does not
// depend on the caller's string staying alive.
struct ShaderName {
    char text[64];
};

// Ordering without regard to case also makes names that differ only in case the same key, so
// lookups need not lower the name first.
struct ShaderNameLess {
    bool operator()(const ShaderName &a, const ShaderName &b) const { return Y_stricmp(a.text, b.text) < 0; }
};

// The values are borrowed positions in the script text; the map does not own what they point to.
std::map<ShaderName, const char *, ShaderNameLess> ShaderEntryPtrs;

// Insertion and lookup both build their key here, so a long name is cut the same way on both sides
// and still matches. Names that agree in their first 63 characters therefore share one entry.
ShaderName NameKey(const char *name) {
    ShaderName key;
    Y_strncpyz(key.text, name, sizeof(key.text));  // longer names are cut to 63 characters
    return key;
}

}  // namespace

// emplace leaves an existing entry untouched, so the first text registered for a name stays and a
// later one is only reported. ScanAndLoadShaderFiles relies on this for its file precedence.
void ShaderEntryPtrs_Insert(const char *name, const char *text) {
    if (!ShaderEntryPtrs.emplace(NameKey(name), text).second)
        ri.Printf(PRINT_DEVELOPER, "Duplicate shader entry %s!\n", name);
}

// Returns the position behind the name, where ParseShader expects the opening brace, or null for
// an unknown name.
const char *ShaderEntryPtrs_Lookup(const char *name) {
    auto it = ShaderEntryPtrs.find(NameKey(name));
    return it == ShaderEntryPtrs.end() ? nullptr : it->second;
}

int ShaderEntryPtrs_Size() { return static_cast<int>(ShaderEntryPtrs.size()); }

// Drops the entries only; the script text they point into is not freed.
void ShaderEntryPtrs_Clear() { ShaderEntryPtrs.clear(); }

// --- Loading --------------------------------------------------------------------------
// The braces a file leaves open at its end, read as the parser reads them.
static int OpenBracesAtEnd(const char *text) {
    parseSessionScope_t session;
    // Depth never falls below zero, so a stray closing brace cannot cancel a later opening one.
    // For "a { { } }" the result is 0, for "a { {" it is 2.
    int depth = 0;
    while (true) {
        const char *token = ShaderToken(&text, 1);
        if (!*token)
            return depth;
        // Only a token that is exactly one brace counts; a brace glued to a word is part of that
        // word.
        if (!strcmp(token, "{"))
            depth++;
        else if (!strcmp(token, "}") && depth > 0)
            depth--;
    }
}

void ScanAndLoadShaderFiles() {
    int numFiles = 0;
    char **list = ri.FS_ListFiles("shaders", ".shader", &numFiles);
    if (!list || !numFiles) {
        if (list)
            ri.FS_FreeFileList(list);
        Com_Error(ERR_FATAL, "WARNING: no shader files found\n");
    }
    // The per-file arrays below have this fixed size, so entries past the limit, at the end of the
    // list, are not read.
    if (numFiles > MAX_SHADER_FILES)
        numFiles = MAX_SHADER_FILES;

    // A name that does not fit the path, or a file that cannot be read, is left
    // out with a warning: one broken file must not keep every shader from loading.
    char *buffers[MAX_SHADER_FILES] = {};
    // Parallel to buffers by list index. A skipped file keeps a null buffer, which is how the copy
    // loop recognises it.
    int lengths[MAX_SHADER_FILES] = {};
    int openBraces[MAX_SHADER_FILES] = {};
    long long sum = 0;
    for (int i = 0; i < numFiles; i++) {
        char path[64];
        if (Com_sprintf(path, sizeof(path), "shaders/%s", list[i]) >= static_cast<int>(sizeof(path))) {
            ri.Printf(PRINT_WARNING, "WARNING: shader file name too long, skipped: shaders/%s\n", list[i]);
            continue;
        }
        // The brace count below reads the data as a string, so it depends on the buffer ending in
        // a zero byte.
        void *data = nullptr;
        const int length = ri.FS_ReadFile(path, &data);
        if (length < 0 || !data) {
            ri.Printf(PRINT_WARNING, "WARNING: Couldn't load %s\n", path);
            continue;
        }
        buffers[i] = static_cast<char *>(data);
        lengths[i] = length;
        // A shader left open at the end of its file would run on into the next
        // file joined behind it and swallow its shaders: it ends with its file.
        openBraces[i] = OpenBracesAtEnd(buffers[i]);
        if (openBraces[i])
            ri.Printf(PRINT_WARNING, "WARNING: no concluding '}' at the end of %s, its last shader ends there\n", path);
        // Each missing brace costs two bytes, the brace and a newline: a file of 100 bytes with
        // two open braces adds 104. The newline that follows every file is covered by the per-file
        // allowance in the allocation. Summing in 64 bits keeps the size check below meaningful,
        // since an int could already have wrapped.
        sum += length + 2LL * openBraces[i];
    }
    if (sum + 2LL * numFiles + 1 > 0x7FFFFFFF)
        Com_Error(ERR_DROP, "ScanAndLoadShaderFiles: shader text too large");

    // The final extra byte is for the terminating zero.
    s_shaderText = static_cast<char *>(Z_Malloc(static_cast<int>(sum + 2LL * numFiles + 1), TAG_HUNKALLOC, 1, 4));
    // Last listed first: the first definition indexed wins, so the file listed
    // last decides a name defined in several files.
    char *end = s_shaderText;
    for (int i = numFiles - 1; i >= 0; i--) {
        if (!buffers[i])
            continue;
        memcpy(end, buffers[i], lengths[i]);
        end += lengths[i];
        *end++ = '\n';
        for (int brace = 0; brace < openBraces[i]; brace++) {
            *end++ = '}';
            *end++ = '\n';
        }
        ri.FS_FreeFile(buffers[i]);
    }
    *end = 0;
    // Compressing shifts the text in place, so it has to come before the index takes pointers into
    // it.
    COM_Compress(s_shaderText);
    ri.FS_FreeFileList(list);
    ShaderEntryPtrs_Clear();

    // At the top level a word is taken as a shader name and a braced body is stepped over, so
    // keywords inside bodies do not become entries.
    const char *p = s_shaderText;
    parseSessionScope_t session;
    while (true) {
        const char *token = ShaderToken(&p, 1);
        if (!*token)
            break;
        if (!strcmp(token, "{")) {
            SkipBracedSection(&p);
            continue;
        }
        char name[MAX_TOKEN_CHARS];
        Y_strncpyz(name, token, sizeof(name));
        Y_strlwr(name);
        // By now p is just past the name, and that position is what gets stored. Skipping the rest
        // of the line first would store a different position.
        ShaderEntryPtrs_Insert(name, p);
        SkipRestOfLine(&p);
    }
}

// --- Helpers ----------------------------------------------------------------------------
genFunc_t NameToGenFunc(const char *funcname) {
    // The order must follow genFunc_t from GENFUNC_SIN on, because the index is added to it:
    // "sawtooth" is entry 3, giving 1 + 3 = GENFUNC_SAWTOOTH.
    static const char *const names[] = {"sin", "square", "triangle", "sawtooth", "inversesawtooth", "noise", "random"};
    for (int i = 0; i < 7; i++)
        if (!Y_stricmp(funcname, names[i]))
            return static_cast<genFunc_t>(GENFUNC_SIN + i);
    ri.Printf(PRINT_WARNING, "WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname, shader.name);
    // An unknown name is not an error for the caller; the wave falls back to a sine.
    return GENFUNC_SIN;
}

void ParseWaveForm(const char **text, waveForm_t *wave) {
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
        return;
    }
    wave->func = NameToGenFunc(token);
    float *const fields[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
    for (float *field : fields) {
        token = ShaderToken(text, 0);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
            return;
        }
        *field = static_cast<float>(atof(token));
    }
}

// Expects count numbers between parentheses that stand as separate words, as in "( 1 0.5 0 )". The
// caller must provide room for count floats, and on failure some of them may already be
// overwritten.
bool ParseVector(const char **text, int count, float *v) {
    const char *token = ShaderToken(text, 0);
    if (strcmp(token, "(")) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return false;
    }
    for (int i = 0; i < count; i++) {
        token = ShaderToken(text, 0);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: missing vector element in shader '%s'\n", shader.name);
            return false;
        }
        v[i] = static_cast<float>(atof(token));
    }
    token = ShaderToken(text, 0);
    if (strcmp(token, ")")) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return false;
    }
    return true;
}

// Accepts a name from the table or a plain number, and the number may lie between two named
// values: "additive" gives 15, "5.5" gives 5.5. A word that is neither reads as 0, which is
// SS_BAD.
void ParseSort(const char **text) {
    static const struct {
        const char *name;
        float sort;
    } sorts[] = {
        {"portal", SS_PORTAL},           {"sky", SS_SKY},        {"opaque", SS_OPAQUE},         {"decal", SS_DECAL},
        {"seeThrough", SS_SEE_THROUGH},  {"banner", SS_BANNER},  {"additive", SS_ADDITIVE},     {"nearest", SS_NEAREST},
        {"underwater", SS_UNDERWATER},   {"inside", SS_INSIDE},  {"mid_inside", SS_MID_INSIDE}, {"middle", SS_MIDDLE},
        {"mid_outside", SS_MID_OUTSIDE}, {"outside", SS_OUTSIDE}};
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing sort parameter in shader '%s'\n", shader.name);
        return;
    }
    for (const auto &s : sorts) {
        if (!Y_stricmp(token, s.name)) {
            shader.sort = s.sort;
            return;
        }
    }
    shader.sort = static_cast<float>(atof(token));
}

// --- Shader keywords ----------------------------------------------------------------------
static void ParseMaterial(const char **text) {
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        Com_Printf("^3WARNING: missing material in shader '%s'\n", shader.name);
        return;
    }
    // The index itself is stored in bits 0 to 4, so the table cannot grow beyond 32 entries
    // without spilling into other flags. Clearing the field first lets a later material replace an
    // earlier one: flags 0x2003 with material 5 become 0x2005. An unknown name changes nothing.
    for (int i = 0; i < MATERIAL_LAST; i++) {
        if (!Y_stricmp(token, materialNames[i])) {
            shader.surfaceFlags = (shader.surfaceFlags & ~0x1F) | i;
            return;
        }
    }
}

// A missing word reads as 0, since atof of an empty string is 0, so callers get no sign that the
// line was short.
static float NextFloat(const char **text) { return static_cast<float>(atof(ShaderToken(text, 0))); }

// Writes the sun light and direction into tr rather than into the shader, so the last script
// parsed with a sun keyword decides them.
static void ParseSun(const char **text) {
    vec3_t color;
    for (float &c : color)
        c = NextFloat(text);
    // Normalizing leaves only the proportions of the color, and the intensity alone sets the
    // strength: (3, 0, 4) with intensity 100 becomes (60, 0, 80). The threshold avoids dividing by
    // zero for a black sun.
    const float length = VectorLength(color);
    if (length > 0.0001f)
        VectorScale(color, 1.0f / length, color);
    const float intensity = NextFloat(text);
    VectorScale(color, intensity, tr.sunLight);
    // The first angle turns around the vertical axis and the second raises the sun above the
    // horizon, both in degrees. Angles 90 and 0 give (0, 1, 0), and a second angle of 90 gives (0,
    // 0, 1). The result is always of unit length.
    const float a = NextFloat(text) / 180.0f * static_cast<float>(M_PI);
    const float b = NextFloat(text) / 180.0f * static_cast<float>(M_PI);
    tr.sunDirection[0] = cosf(a) * cosf(b);
    tr.sunDirection[1] = sinf(a) * cosf(b);
    tr.sunDirection[2] = sinf(b);
    SkipRestOfLine(text);
}

static void ParseDeform(const char **text) {
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing deform parm in shader '%s'\n", shader.name);
        return;
    }
    if (shader.numDeforms == MAX_SHADER_DEFORMS) {
        ri.Printf(PRINT_WARNING, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", shader.name);
        return;
    }
    auto *ds = static_cast<deformStage_t *>(Z_Malloc(sizeof(deformStage_t), TAG_HUNKALLOC, 1, 4));
    // The slot is taken before the parameters are read. The branches with parameters set the
    // deformation type only after reading them, so a line cut short leaves a counted record whose
    // type was never assigned.
    shader.deforms[shader.numDeforms++] = ds;

    if (!Y_stricmp(token, "projectionShadow")) {
        ds->deformation = DEFORM_PROJECTION_SHADOW;
    } else if (!Y_stricmp(token, "autosprite")) {
        ds->deformation = DEFORM_AUTOSPRITE;
    } else if (!Y_stricmp(token, "autosprite2")) {
        ds->deformation = DEFORM_AUTOSPRITE2;
    } else if (!Y_stricmpn(token, "text", 4)) {
        // The unsigned conversion folds all bad cases into one test: "text3" gives 3, while plain
        // "text" turns its terminator into 208 and "text9" gives 9, both above 7 and so treated as
        // text 0.
        const unsigned char digit = static_cast<unsigned char>(token[4]) - '0';
        ds->deformation = static_cast<deform_t>(DEFORM_TEXT0 + (digit <= 7 ? digit : 0));
    } else if (!Y_stricmp(token, "bulge")) {
        float *const fields[3] = {&ds->bulgeWidth, &ds->bulgeHeight, &ds->bulgeSpeed};
        for (float *field : fields) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing deformVertexes bulge parm in shader '%s'\n", shader.name);
                return;
            }
            *field = static_cast<float>(atof(token));
        }
        ds->deformation = DEFORM_BULGE;
    } else if (!Y_stricmp(token, "wave")) {
        token = ShaderToken(text, 0);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", shader.name);
            return;
        }
        const float div = static_cast<float>(atof(token));
        // The script gives a divisor, stored as its reciprocal so that nothing divides later: 50
        // becomes 0.02. Zero has no reciprocal and gets a fixed spread of 100.
        if (div != 0) {
            ds->deformationSpread = 1.0f / div;
        } else {
            ds->deformationSpread = 100.0f;
            ri.Printf(PRINT_WARNING, "WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n",
                      shader.name);
        }
        ParseWaveForm(text, &ds->deformationWave);
        ds->deformation = DEFORM_WAVE;
    } else if (!Y_stricmp(token, "normal")) {
        // Only amplitude and frequency of the wave are read for this type; its function, base and
        // phase are not set here.
        float *const fields[2] = {&ds->deformationWave.amplitude, &ds->deformationWave.frequency};
        for (float *field : fields) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", shader.name);
                return;
            }
            *field = static_cast<float>(atof(token));
        }
        ds->deformation = DEFORM_NORMALS;
    } else if (!Y_stricmp(token, "move")) {
        for (float &m : ds->moveVector) {
            token = ShaderToken(text, 0);
            if (!*token) {
                ri.Printf(PRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", shader.name);
                return;
            }
            m = static_cast<float>(atof(token));
        }
        ParseWaveForm(text, &ds->deformationWave);
        ds->deformation = DEFORM_MOVE;
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token,
                  shader.name);
    }
}

static void ParseSkyParms(const char **text) {
    static const char *const suffixes[6] = {"rt", "lf", "bk", "ft", "up", "dn"};
    // Set before any parameter is read, so even an incomplete line marks the shader as a sky,
    // which lets ParseShader accept it without stages.
    shader.sky = static_cast<skyParms_t *>(Z_Malloc(sizeof(skyParms_t), TAG_HUNKALLOC, 1, 4));
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
        return;
    }
    // A single dash means no box images, and the outerbox entries are then left unassigned by this
    // function.
    if (strcmp(token, "-")) {
        char box[MAX_TOKEN_CHARS];
        Y_strncpyz(box, token, sizeof(box));
        for (int i = 0; i < 6; i++) {
            char path[MAX_QPATH];
            Com_sprintf(path, sizeof(path), "%s_%s", box, suffixes[i]);
            // The noTC flag is read at this moment, so a noTC keyword affects the sky images only
            // if it stands above skyParms in the script.
            image_t *image = R_FindImageFile(path, 1, 1, !shader.noTC, GL_CLAMP);
            // A missing side reuses the side before it, and the first side falls back to the
            // default image: without "bk" the box shows "lf" there. No side is left null as long
            // as the default image exists.
            if (!image)
                image = i ? shader.sky->outerbox[i - 1] : tr.defaultImage;
            shader.sky->outerbox[i] = image;
        }
    }
    token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: 'skyParms' missing cloudheight in shader '%s'\n", shader.name);
        return;
    }
    shader.sky->cloudHeight = static_cast<float>(atof(token));
    // Zero, including a word that is not a number, selects the default height. This must be
    // settled before the cloud texture coordinates are computed from it.
    if (!shader.sky->cloudHeight)
        shader.sky->cloudHeight = 512;
    R_InitSkyTexCoords(shader.sky->cloudHeight);
    token = ShaderToken(text, 0);
    if (*token && strcmp(token, "-"))
        ri.Printf(PRINT_WARNING, "WARNING: in shader '%s' 'skyParms', innerbox is not supported!", shader.name);
}

// A malformed color rejects the whole shader, whereas a missing depth only warns and keeps the
// shader.
static bool ParseFogParms(const char **text) {
    shader.fogParms = static_cast<fogParms_t *>(Z_Malloc(sizeof(fogParms_t), TAG_HUNKALLOC, 1, 4));
    if (!ParseVector(text, 3, shader.fogParms->color))
        return false;
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", shader.name);
        return true;
    }
    shader.fogParms->depthForOpaque = static_cast<float>(atof(token));
    SkipRestOfLine(text);
    return true;
}

static void ParseCull(const char **text) {
    const char *token = ShaderToken(text, 0);
    if (!*token) {
        ri.Printf(PRINT_WARNING, "WARNING: missing cull parms in shader '%s'\n", shader.name);
        return;
    }
    // Any word outside these two groups only warns and leaves cullType as it was.
    if (!Y_stricmp(token, "none") || !Y_stricmp(token, "twosided") || !Y_stricmp(token, "disable"))
        shader.cullType = CT_TWO_SIDED;
    else if (!Y_stricmp(token, "back") || !Y_stricmp(token, "backside") || !Y_stricmp(token, "backsided"))
        shader.cullType = CT_BACK_SIDED;
    else
        ri.Printf(PRINT_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
}

static void ParseSurfaceParm(const char **text) {
    const char *token = ShaderToken(text, 0);
    for (const infoParm_t &parm : infoParms) {
        if (!Y_stricmp(token, parm.name)) {
            shader.surfaceFlags |= parm.surfaceFlags;
            // The mask is applied after the new bits are added, so it can remove contents set by
            // earlier surfaceParm lines. With contents 0x1, new bits 0x20 and mask 0xFFFFFFFE the
            // result is 0x20. The order of the lines in a script can therefore matter.
            shader.contentFlags = static_cast<int>((shader.contentFlags | parm.contents) & parm.clearSolid);
            return;
        }
    }
}

// --- The body ---------------------------------------------------------------------------
bool ParseShader(const char **text) {
    // Counts the stages parsed so far and is the next free slot in stages. Work done before a
    // failure stays in the global records, so a false result means their contents must not be
    // taken as a finished shader.
    int s = 0;
    const char *token = ShaderToken(text, 1);
    if (token[0] != '{') {
        ri.Printf(PRINT_WARNING, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
        return false;
    }
    while (true) {
        token = ShaderToken(text, 1);
        if (!*token) {
            ri.Printf(PRINT_WARNING, "WARNING: no concluding '}' in shader %s\n", shader.name);
            return false;
        }
        if (!strcmp(token, "}"))
            break;
        if (!strcmp(token, "{")) {
            // Checked before ParseStage gets its slot, so a ninth stage rejects the shader instead
            // of writing past the array.
            if (s >= MAX_SHADER_STAGES) {
                ri.Printf(PRINT_WARNING, "WARNING: too many stages in shader %s (max is %i)\n", shader.name,
                          MAX_SHADER_STAGES);
                return false;
            }
            if (!ParseStage(&stages[s], text))
                return false;
            // Marked only once the stage has parsed completely. One glowing stage is enough to set
            // the flag for the whole shader.
            stages[s].active = true;
            if (stages[s].glow)
                shader.hasGlow = true;
            s++;
        } else if (!Y_stricmpn(token, "kiv", 3) || !Y_stricmp(token, "lightColor") || !Y_stricmp(token, "tesssize") ||
                   !Y_stricmp(token, "clampTime") ||
                   (!Y_stricmpn(token, "z3map", 5) && Y_stricmp(token, "z3map_material") &&
                    Y_stricmp(token, "z3map_sun") && Y_stricmp(token, "z3map_sunExt") &&
                    Y_stricmp(token, "z3map_surfacelight"))) {
            // These keywords are accepted but have no effect here. The four z3map words excluded
            // above are handled by later branches, so adding another one there needs an exclusion
            // in this condition as well.
            SkipRestOfLine(text);
        } else if (!Y_stricmp(token, "material") || !Y_stricmp(token, "z3map_material")) {
            ParseMaterial(text);
        } else if (!Y_stricmp(token, "sun") || !Y_stricmp(token, "z3map_sun") || !Y_stricmp(token, "z3map_sunExt")) {
            ParseSun(text);
        } else if (!Y_stricmp(token, "surfacelight") || !Y_stricmp(token, "z3map_surfacelight")) {
            // Like the sun values this goes into tr, so it outlasts the shader being parsed.
            tr.sunSurfaceLight = atoi(ShaderToken(text, 0));
        } else if (!Y_stricmp(token, "deformvertexes") || !Y_stricmp(token, "deform")) {
            ParseDeform(text);
        } else if (!Y_stricmp(token, "surfaceParm")) {
            ParseSurfaceParm(text);
        } else if (!Y_stricmp(token, "nomipmaps")) {
            // Turning off mip maps also turns off picmip, while nopicmip alone leaves mip maps on.
            shader.noMipMaps = shader.noPicMip = true;
        } else if (!Y_stricmp(token, "nopicmip")) {
            shader.noPicMip = true;
        } else if (!Y_stricmp(token, "noglfog")) {
        } else if (!Y_stricmp(token, "polygonOffset")) {
            shader.polygonOffset = true;
        } else if (!Y_stricmp(token, "noTC")) {
            shader.noTC = true;
        } else if (!Y_stricmp(token, "entityMergable")) {
            shader.entityMergable = true;
        } else if (!Y_stricmp(token, "fogParms")) {
            if (!ParseFogParms(text))
                return false;
        } else if (!Y_stricmp(token, "portal")) {
            shader.sort = SS_PORTAL;
        } else if (!Y_stricmp(token, "skyparms")) {
            ParseSkyParms(text);
        } else if (!Y_stricmp(token, "light")) {
            // The argument is read and dropped; left in place, it would be taken for the next
            // keyword and reject the shader.
            ShaderToken(text, 0);
        } else if (!Y_stricmp(token, "cull")) {
            ParseCull(text);
        } else if (!Y_stricmp(token, "sort")) {
            ParseSort(text);
        } else if (!Y_stricmp(token, "hitLocation") || !Y_stricmp(token, "hitMaterial")) {
            if (!*ShaderToken(text, 0))
                break;
        } else {
            // An unknown keyword rejects the whole shader, because the number of its arguments is
            // not known and parsing could not resume reliably.
            ri.Printf(PRINT_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token, shader.name);
            return false;
        }
    }
    // A shader without stages is kept only if it has sky parameters or content bit 0x8; otherwise
    // it is reported as failed although its syntax was fine.
    if (!shader.sky && !(shader.contentFlags & 0x8) && s == 0)
        return false;
    shader.explicitlyDefined = true;
    return true;
}
