// Placeholder until the menu-UI and renderer bridges land: CL_InitRef fills
// every slot of re that the client and the client game call with an entry
// that does nothing (registrations answer handle 0, the configuration is a
// 640 x 480 window), the menu UI is never started and the menu commands do
// nothing; its shutdown is reported to the observer.
#include <cstring>

#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"

// Gives the client a renderer table and menu-UI entry points that draw nothing, so code calling
// through re runs without a renderer. CL_InitRef has to run before the first call through re, and
// it may run again because it rebuilds the table from zero. The four distortion values live
// outside the table, so they outlast a second CL_InitRef. Queries answer a neutral result that
// lets the caller carry on, such as handle 0 or "visible".
static float refDistortionFloats[2];
static int refDistortionInts[2];

// A skeletal slot of the table holds its entry untyped.
template <typename F>
static refSkeletalSlot_t Skeletal(F entry) {
    // Whoever calls the slot has to cast it back to the entry's exact signature first: C++ defines
    // the call only through the original function type.
    return reinterpret_cast<refSkeletalSlot_t>(entry);
}

void CL_InitRef() {
    // A slot without an assignment below stays null, so a new call through re needs its own entry
    // here.
    memset(&re, 0, sizeof(re));
    re.Shutdown = [](int, int) {};
    re.BeginRegistration = [](glconfig_t *config) {
        memset(config, 0, sizeof(*config));
        config->vidWidth = 640;
        config->vidHeight = 480;
        // With 256 or less in cls.glconfig, ReadGeometry in cl_roq.cpp would cap the drawn picture
        // size.
        config->maxTextureSize = 2048;
    };
    re.RegisterModel = [](const char *) { return 0; };
    re.RegisterSkin = [](const char *) { return 0; };
    re.RegisterShader = [](const char *) { return 0; };
    re.RegisterShaderNoMip = [](const char *) { return 0; };
    re.LoadWorld = [](const char *) {};
    re.RegisterMedia_LevelLoadEnd = [] {};
    re.EndRegistration = [] {};
    re.ClearScene = [] {};
    re.AddRefEntityToScene = [](const refEntity_t *) {};
    re.AddPolyToScene = [](qhandle_t, int, const polyVert_t *) {};
    re.AddLightToScene = [](const vec3_t, float, float, float, float) {};
    re.RenderScene = [](const refdef_t *) {};
    re.GetLighting = [](const vec3_t, vec3_t, vec3_t, vec3_t) { return 0; };
    re.SetColor = [](const float *) {};
    re.DrawStretchPic = [](float, float, float, float, float, float, float, float, qhandle_t) {};
    re.DrawRotatePic = [](float, float, float, float, float, float, float, float, float, qhandle_t) {};
    re.DrawRotatePic2 = [](float, float, float, float, float, float, float, float, float, qhandle_t) {};
    re.LAGoggles = [] {};
    re.Scissor = [](float, float, float, float) {};
    re.DrawStretchRaw = [](int, int, int, int, int, int, const byte *, int, int) {};
    re.BeginFrame = [](stereoFrame_t) {};
    // Both pointers may be null: SCR_UpdateScreen in cl_placeholder_scrn.cpp passes null twice.
    re.EndFrame = [](int *frontEndMsec, int *backEndMsec) {
        if (frontEndMsec)
            *frontEndMsec = 0;
        if (backEndMsec)
            *backEndMsec = 0;
    };
    re.MarkFragments = [](int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; };
    re.LerpTag = [](orientation_t *, qhandle_t, int, int, float, const char *) { return 0; };
    re.ModelBounds = [](qhandle_t, vec3_t mins, vec3_t maxs) {
        VectorClear(mins);
        VectorClear(maxs);
    };
    re.GetLightStyle = [](int, byte *) {};
    re.SetLightStyle = [](int, int) {};
    re.GetBModelVerts = [](int, vec3_t *, vec3_t) {};
    re.WorldEffectCommand = [](const char *) {};
    re.RegisterFont = [](const char *) { return 0; };
    re.Font_HeightPixels = [](int, float) { return 0; };
    re.Font_StrLenPixels = [](const char *, int, float) { return 0; };
    re.Font_DrawString = [](int, int, const char *, const float *, int, int, float) {};
    // One byte counts as one character, in step with the two readers below: "abc" gives 3.
    re.Font_StrLenChars = [](const char *text) { return static_cast<int>(strlen(text)); };
    re.Language_IsAsian = [] { return 0; };
    re.Language_UsesSpaces = [] { return 1; };
    re.AnyLanguage_ReadCharFromString = [](const char *text, int *advance, int *) -> unsigned {
        *advance = text[0] ? 1 : 0;
        // Through unsigned char, byte 0xE9 answers 233 instead of a sign-extended value.
        return static_cast<unsigned char>(text[0]);
    };
    // Moves the caller's own pointer instead of reporting a step; at the terminator it stays put
    // and answers 0.
    re.AnyLanguage_ReadCharFromString2 = [](char **text, int *) -> unsigned {
        unsigned c = static_cast<unsigned char>(**text);
        if (c)
            (*text)++;
        return c;
    };
    re.inPVS = [](const vec3_t, const vec3_t) { return 1; };
    // These four hand out addresses, so a value written through one is what later readers see.
    re.get_tr_distortionAlpha = [] { return &refDistortionFloats[0]; };
    re.get_tr_distortionStretch = [] { return &refDistortionFloats[1]; };
    re.get_tr_distortionPrePost = [] { return &refDistortionInts[0]; };
    re.get_tr_distortionNegate = [] { return &refDistortionInts[1]; };
    re.SetRangedFog = [](float) {};
    // The plus turns the lambda into a plain function pointer; Skeletal would otherwise deduce the
    // closure type, which reinterpret_cast rejects.
    re.K2API_SetTime = Skeletal(+[](int, int) {});
    re.K2API_ListBones = Skeletal(+[](void *, int) {});
    re.K2API_ListSurfaces = Skeletal(+[](void *) {});
    re.K2API_HaveWeKrael2Models = Skeletal(+[](void *) { return 0; });
    re.K2API_SetKrael2ModelIndexes = Skeletal(+[](void *, qhandle_t *, qhandle_t *) {});
}

void CL_InitUI() {}
void CL_ShutdownUI() {
    // Cleared before the report, so an observer that looks at cls.uiStarted already sees 0.
    cls.uiStarted = 0;
    if (cl_placeholderObserver)
        cl_placeholderObserver("CL_ShutdownUI", "");
}
void CL_Vid_Restart_f() {}
void CL_GenericMenu_f() {}
void CL_DataPad_f() {}
void CL_EndScreenDissolve_f() {}
