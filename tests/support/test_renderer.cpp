// The recording renderer: one export table whose entries note their calls in
// testRenderer and draw nothing.
#include "tests/support/test_renderer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "skeletal/K2_local.h"

// Gives the engine a renderer whose functions log to testRenderer.calls or quietly return fixed
// answers. TestGetRefAPI fills one static function table with lambdas; they capture nothing, as
// plain function pointers require, so what they share lives in testRenderer. Window size and
// stereo are read when BeginRegistration is called, so a test sets them before that. Entries that
// note nothing leave no trace in the log.
TestRenderer testRenderer;

// The prefix is compared as plain text, so "RegisterShader" also finds "RegisterShaderNoMip"
// calls; a trailing space, as in "RegisterShader ", keeps them apart. An empty prefix returns
// every call.
std::vector<std::string> TestRenderer::Matching(const std::string &prefix) const {
    std::vector<std::string> found;
    for (const std::string &call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

namespace {

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
void Note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Note(const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Text beyond 511 characters is cut off, so a very long name is logged shortened.
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    testRenderer.calls.emplace_back(text);
}

// One counter serves models, skins, shaders and fonts: a model and then a shader get 1 and 2.
// Registering the same name again gives a new handle, so equal names do not mean equal handles.
qhandle_t Register(const char *kind, const char *name) {
    Note("%s %s", kind, name);
    return testRenderer.nextHandle++;
}

// The getters below hand out the addresses of these values, so they must outlive the call.
float distortionFloats[2];
int distortionInts[2];

}  // namespace

rendererExports_t *TestGetRefAPI(int apiVersion, const rendererImports_t *) {
    // Every accepted call refills and returns this same table, so pointers from earlier calls see
    // the new contents.
    static rendererExports_t re;
    // Checked before the table is cleared, so a refusal leaves a table handed out earlier intact.
    if (apiVersion == testRenderer.refusedVersion)
        return nullptr;
    // Slots not assigned below stay null.
    memset(&re, 0, sizeof(re));
    re.Shutdown = [](int destroyWindow, int restarting) { Note("Shutdown %d %d", destroyWindow, restarting); };
    re.BeginRegistration = [](glconfig_t *config) {
        Note("BeginRegistration");
        // Clears the caller's whole configuration first, so fields not set here read as zero.
        memset(config, 0, sizeof(*config));
        config->vidWidth = testRenderer.width;
        config->vidHeight = testRenderer.height;
        config->stereoEnabled = testRenderer.stereo;
        config->maxTextureSize = 2048;
    };
    re.RegisterModel = [](const char *name) { return Register("RegisterModel", name); };
    re.RegisterSkin = [](const char *name) { return Register("RegisterSkin", name); };
    re.RegisterShader = [](const char *name) { return Register("RegisterShader", name); };
    re.RegisterShaderNoMip = [](const char *name) { return Register("RegisterShaderNoMip", name); };
    re.LoadWorld = [](const char *name) { Note("LoadWorld %s", name); };
    re.RegisterMedia_LevelLoadEnd = [] {};
    re.EndRegistration = [] {};
    re.ClearScene = [] {};
    re.AddRefEntityToScene = [](const refEntity_t *) {};
    re.AddPolyToScene = [](qhandle_t, int, const polyVert_t *) {};
    re.AddLightToScene = [](const vec3_t, float, float, float, float) {};
    re.RenderScene = [](const refdef_t *) { Note("RenderScene"); };
    // Answers 0 and leaves the three output vectors as the caller had them.
    re.GetLighting = [](const vec3_t, vec3_t, vec3_t, vec3_t) { return 0; };
    // A null colour is a valid call and gets its own text, since there are no components to print.
    re.SetColor = [](const float *rgba) {
        if (rgba)
            Note("SetColor %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]);
        else
            Note("SetColor white");
    };
    re.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t shader) {
        Note("StretchPic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, shader);
    };
    re.DrawRotatePic = [](float, float, float, float, float, float, float, float, float, qhandle_t) {};
    re.DrawRotatePic2 = [](float, float, float, float, float, float, float, float, float, qhandle_t) {};
    re.LAGoggles = [] {};
    re.Scissor = [](float, float, float, float) {};
    re.DrawStretchRaw = [](int, int, int, int, int, int, const byte *, int, int) {};
    re.UploadCinematic = [](int, int, const byte *, int, int) {};
    re.BeginFrame = [](stereoFrame_t field) { Note("BeginFrame %d", field); };
    re.EndFrame = [](int *frontEndMsec, int *backEndMsec) {
        Note("EndFrame");
        // Either timing pointer may be null; those given are set to 0.
        if (frontEndMsec)
            *frontEndMsec = 0;
        if (backEndMsec)
            *backEndMsec = 0;
    };
    re.ProcessDissolve = [] {
        Note("ProcessDissolve");
        return 0;
    };
    re.InitDissolve = [](int kind) {
        Note("InitDissolve %d", kind);
        return 0;
    };
    re.GetScreenShot = [](byte *buffer, int width, int height) {
        Note("GetScreenShot %d %d", width, height);
        // Fills four bytes per pixel, so a 640 x 480 shot needs a buffer of 1228800 bytes. The
        // cast makes the product size_t, which keeps large sizes from overflowing an int.
        memset(buffer, 0x7f, static_cast<size_t>(width) * height * 4);
    };
    re.TempRawImage_ReadFromFile = [](const char *, int *, int *, byte *, int) -> byte * { return nullptr; };
    re.TempRawImage_CleanUp = [] {};
    re.MarkFragments = [](int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; };
    re.LerpTag = [](orientation_t *, qhandle_t, int, int, float, const char *) { return 0; };
    // Both corners are written, so the caller gets an empty box at the origin and not
    // uninitialised values.
    re.ModelBounds = [](qhandle_t, vec3_t mins, vec3_t maxs) {
        VectorClear(mins);
        VectorClear(maxs);
    };
    re.GetLightStyle = [](int, byte *) {};
    re.SetLightStyle = [](int, int) {};
    re.GetBModelVerts = [](int, vec3_t *, vec3_t) {};
    re.WorldEffectCommand = [](const char *) {};
    re.RegisterFont = [](const char *name) { return Register("RegisterFont", name); };
    // Height and width are both 0, so layout that depends on text size collapses to its start
    // position.
    re.Font_HeightPixels = [](int, float) { return 0; };
    re.Font_StrLenPixels = [](const char *, int, float) { return 0; };
    re.Font_DrawString = [](int, int, const char *, const float *, int, int, float) {};
    // Counts bytes, which agrees with the two readers below: they take one byte as one character.
    re.Font_StrLenChars = [](const char *text) { return static_cast<int>(strlen(text)); };
    re.Language_IsAsian = [] { return 0; };
    re.Language_UsesSpaces = [] { return 1; };
    re.AnyLanguage_ReadCharFromString = [](const char *text, int *advance, int *) -> unsigned {
        *advance = text[0] ? 1 : 0;
        return static_cast<unsigned char>(text[0]);
    };
    re.AnyLanguage_ReadCharFromString2 = [](char **text, int *) -> unsigned {
        // Through unsigned char, so a byte such as 0xe9 reads as 233 and not as a huge unsigned
        // number.
        const unsigned c = static_cast<unsigned char>(**text);
        if (c)
            (*text)++;
        return c;
    };
    // Any two points count as visible to each other, so no caller drops something for being out of
    // sight.
    re.inPVS = [](const vec3_t, const vec3_t) { return 1; };
    re.get_tr_distortionAlpha = [] { return &distortionFloats[0]; };
    re.get_tr_distortionStretch = [] { return &distortionFloats[1]; };
    re.get_tr_distortionPrePost = [] { return &distortionInts[0]; };
    re.get_tr_distortionNegate = [] { return &distortionInts[1]; };
    re.SetRangedFog = [](float) {};
    // The registry is the skeletal system's own; the calls below do nothing.
    re.TheKrael2InfoArray = TheKrael2InfoArray;
    re.K2API_SetTime = [](int, int) {};
    re.K2API_InitKrael2Model = [](CKrael2Info_v &, const char *fileName, int, qhandle_t, qhandle_t, int, int) {
        Note("K2API_InitKrael2Model %s", fileName);
        return -1;  // no skeletal model loads here
    };
    re.K2API_ListBones = [](CKrael2Info *, int) {};
    re.K2API_ListSurfaces = [](CKrael2Info *) {};
    // Agrees with K2API_InitKrael2Model above, which never loads a model.
    re.K2API_HaveWeKrael2Models = [](CKrael2Info_v &) { return 0; };
    re.K2API_SetKrael2ModelIndexes = [](CKrael2Info_v &, qhandle_t *, qhandle_t *) {};
    return &re;
}
