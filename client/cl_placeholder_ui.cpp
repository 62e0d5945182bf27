// Placeholder until the menu-UI and renderer bridges land: CL_InitRef fills
// every slot of re that the client and the client game call with an entry
// that does nothing (registrations answer handle 0, the configuration is a
// 640 x 480 window), the menu UI is never started and the menu commands do
// nothing; its shutdown is reported to the observer.
#include <cstring>

#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"

static int refDistortion[4];

void CL_InitRef() {
    re.Shutdown = [](int, int) {};
    re.BeginRegistration = [](glconfig_t *config) {
        memset(config, 0, sizeof(*config));
        config->vidWidth = 640;
        config->vidHeight = 480;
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
    re.AddRefEntityToScene = [](const void *) {};
    re.AddPolyToScene = [](int, int, const void *) {};
    re.AddLightToScene = [](const float *, float, float, float, float) {};
    re.RenderScene = [](const void *) {};
    re.GetLighting = [](const float *, float *, float *, float *) { return 0; };
    re.SetColor = [](const float *) {};
    re.DrawStretchPic = [](float, float, float, float, float, float, float, float, int) {};
    re.DrawRotatePic = [](float, float, float, float, float, float, float, float, float, int) {};
    re.DrawRotatePic2 = [](float, float, float, float, float, float, float, float, float, int) {};
    re.LAGoggles = [] {};
    re.Scissor = [](float, float, float, float) {};
    re.DrawStretchRaw = [](int, int, int, int, int, int, const byte *, int, int) {};
    re.MarkFragments = [](int, const void *, const float *, int, void *, int, void *) { return 0; };
    re.ModelBounds = [](int, float *mins, float *maxs) {
        memset(mins, 0, 3 * sizeof(float));
        memset(maxs, 0, 3 * sizeof(float));
    };
    re.LerpTag = [](void *, int, int, int, float, const char *) {};
    re.GetLightStyle = [](int, byte *) {};
    re.SetLightStyle = [](int, int) {};
    re.GetBModelVerts = [](int, float *, float *) {};
    re.WorldEffectCommand = [](const char *) {};
    re.RegisterFont = [](const char *) { return 0; };
    re.Font_StrLenPixels = [](const char *, int, float) { return 0; };
    re.Font_StrLenChars = [](const char *text) { return static_cast<int>(strlen(text)); };
    re.Font_HeightPixels = [](int, float) { return 0; };
    re.Font_DrawString = [](int, int, const char *, const float *, int, int, float) {};
    re.Language_IsAsian = [] { return 0; };
    re.Language_UsesSpaces = [] { return 1; };
    re.AnyLanguage_ReadCharFromString = [](const char *text, int *advance, int *) -> unsigned {
        *advance = text[0] ? 1 : 0;
        return static_cast<unsigned char>(text[0]);
    };
    re.AnyLanguage_ReadCharFromString2 = [](const char **text, int *advance) -> unsigned {
        *advance = (*text)[0] ? 1 : 0;
        return static_cast<unsigned char>((*text)[0]);
    };
    re.inPVS = [](const float *, const float *) { return 1; };
    re.SetRangedFog = [](float) {};
    re.get_tr_distortionAlpha = [] { return &refDistortion[0]; };
    re.get_tr_distortionStretch = [] { return &refDistortion[1]; };
    re.get_tr_distortionPrePost = [] { return &refDistortion[2]; };
    re.get_tr_distortionNegate = [] { return &refDistortion[3]; };
    re.BeginFrame = [](int) {};
    re.EndFrame = [](int *frontEndMsec, int *backEndMsec) {
        if (frontEndMsec)
            *frontEndMsec = 0;
        if (backEndMsec)
            *backEndMsec = 0;
    };
    re.K2API_SetTime = [](int, int) {};
    re.K2API_ListBones = [](void *, int) {};
    re.K2API_ListSurfaces = [](void *) {};
    re.K2API_HaveWeKrael2Models = [](void *) { return 0; };
    re.K2API_SetKrael2ModelIndexes = [](void *, int *, int *) {};
}

void CL_InitUI() {}
void CL_ShutdownUI() {
    cls.uiStarted = 0;
    if (cl_placeholderObserver)
        cl_placeholderObserver("CL_ShutdownUI", "");
}
void CL_Vid_Restart_f() {}
void CL_GenericMenu_f() {}
void CL_DataPad_f() {}
void CL_EndScreenDissolve_f() {}
