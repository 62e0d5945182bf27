// Placeholder until the shader registry lands (tr_shader.cpp): two shaders of
// one opaque stage each, the default one on "*default" (handle 0) and one on
// "*white" (handle 1, for the name "*white"); no scripts.
#include <cstring>

#include "renderer/tr_local.h"

static shader_t placeholderShaders[2];
static shaderStage_t placeholderStages[2];

void ShaderEntryPtrs_Clear() {}

void R_InitShaders() {
    const char *const names[2] = {"<default>", "*white"};
    image_t *const images[2] = {tr.defaultImage, tr.whiteImage};
    for (int i = 0; i < 2; i++) {
        memset(&placeholderShaders[i], 0, sizeof(shader_t));
        memset(&placeholderStages[i], 0, sizeof(shaderStage_t));
        placeholderStages[i].active = true;
        placeholderStages[i].bundle[0].image = images[i];
        placeholderStages[i].stateBits = GLS_DEPTHMASK_TRUE;
        Y_strncpyz(placeholderShaders[i].name, names[i], sizeof(placeholderShaders[i].name));
        placeholderShaders[i].index = i;
        placeholderShaders[i].numStages = 1;
        placeholderShaders[i].stages = &placeholderStages[i];
        tr.shaders[i] = &placeholderShaders[i];
    }
    tr.numShaders = 2;
    tr.defaultShader = &placeholderShaders[0];
}

void R_ShaderList_f() {}

shader_t *R_GetShaderByHandle(qhandle_t handle) {
    if (handle < 0 || handle >= tr.numShaders)
        return tr.defaultShader;
    return tr.shaders[handle];
}

qhandle_t RE_RegisterShader(const char *name) { return name && !Y_stricmp(name, "*white") ? 1 : 0; }
qhandle_t RE_RegisterShaderNoMip(const char *name) { return RE_RegisterShader(name); }
