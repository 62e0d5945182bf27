// Placeholder until the shading stages land (tr_shade.cpp): the batch is drawn
// in immediate mode, each stage with its first image, its state word and the
// vertex colours.
#include <cstring>

#include "renderer/tr_local.h"

shaderCommands_t tess;

void RB_BeginSurface(shader_t *shader, int fogNum) {
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
}

void RB_EndSurface() {
    if (!tess.shader || !tess.numIndexes) {
        tess.numIndexes = tess.numVertexes = 0;
        return;
    }
    for (int s = 0; s < tess.shader->numStages; s++) {
        const shaderStage_t &stage = tess.shader->stages[s];
        GL_Bind(stage.bundle[0].image);
        GL_State(stage.stateBits);
        ygl.Begin(GL_TRIANGLES);
        for (int i = 0; i < tess.numIndexes; i++) {
            const unsigned v = tess.indexes[i];
            ygl.Color4ubv(tess.vertexColors[v]);
            ygl.TexCoord2fv(tess.texCoords[v][0]);
            ygl.Vertex3fv(tess.xyz[v]);
        }
        ygl.End();
    }
    tess.numIndexes = tess.numVertexes = 0;
}

void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
        return;
    RB_EndSurface();
    RB_BeginSurface(tess.shader, tess.fogNum);
}
