// The quick-sprite batcher's one instance and its flush: one glDrawArrays of
// quads per 250 sprites, and the fog pass when the batch carries fog.
#include "renderer/tr_quicksprite.h"

#include <cstring>

// Callers bracket their sprites with StartGroup and EndGroup. Add copies each quad into the client
// arrays and flushes by itself when they are full; EndGroup sends the remainder. The texture,
// state bits and fog index outlive a flush, so one group may span several draws. Slot n of every
// array describes the same corner, and mNextVert is the fill level they share.
CQuickSpriteSystem SQuickSprite;

// Add never writes texture coordinates: sprites start at multiples of four, so vertex 5 is 5 % 4 =
// 1, the right top corner, in every batch.
CQuickSpriteSystem::CQuickSpriteSystem() {
    memset(mVerts, 0, sizeof(mVerts));
    memset(mFogTextureCoords, 0, sizeof(mFogTextureCoords));
    memset(mColors, 0, sizeof(mColors));
    // Every quad's corners take the texture's right bottom, right top, left top, left bottom.
    static const float corners[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (int i = 0; i < SHADER_MAX_VERTEXES; i++) {
        mTextureCoords[i][0] = corners[i % 4][0];
        mTextureCoords[i][1] = corners[i % 4][1];
    }
}

void CQuickSpriteSystem::Flush() {
    if (mNextVert == 0)
        return;
    R_BindAnimatedImage(mTexBundle);
    GL_State(mGLStateBits);
    GL_TexCoordArray(0, mTextureCoords);
    GL_ColorArray(mColors);
    GL_ApplyArrays();
    GL_VertexArray(mVerts);
    if (ygl.LockArraysEXT) {
        ygl.LockArraysEXT(0, mNextVert);
        GLimp_LogComment("glLockArraysEXT\n");
    }
    ygl.DrawArrays(GL_QUADS, 0, mNextVert);
    backEnd.pc.c_vertexes += mNextVert;
    backEnd.pc.c_indexes += mNextVert;
    backEnd.pc.c_totalIndexes += mNextVert;

    if (mUseFog && tr.world && mFogIndex >= 0 && mFogIndex < tr.world->numfogs) {
        const fog_t *fog = tr.world->fogs + mFogIndex;
        GL_Bind(tr.fogImage);
        // The equal depth test keeps the fog to fragments at the depth already stored.
        GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHFUNC_EQUAL);
        GL_TexCoordArray(0, mFogTextureCoords);
        // With no colour array the single fog colour set below applies to every vertex.
        GL_ColorArray(nullptr);
        GL_ApplyArrays();
        ygl.Color4ubv(reinterpret_cast<const GLubyte *>(&fog->colorInt));
        ygl.DrawArrays(GL_QUADS, 0, mNextVert);
        backEnd.pc.c_totalIndexes += mNextVert;
    }
    if (ygl.UnlockArraysEXT) {
        ygl.UnlockArraysEXT();
        GLimp_LogComment("glUnlockArraysEXT\n");
    }
    mNextVert = 0;
}

void CQuickSpriteSystem::StartGroup(textureBundle_t *bundle, unsigned long glbits, int fogIndex) {
    mNextVert = 0;
    mTexBundle = bundle;
    mGLStateBits = glbits;
    if (fogIndex != -1) {
        mUseFog = 1;
        mFogIndex = fogIndex;
    } else {
        mUseFog = 0;
    }
    GL_Cull(CT_TWO_SIDED);  // through the cache, which the next batch trusts
}

void CQuickSpriteSystem::EndGroup() {
    Flush();
    static const GLubyte white[4] = {255, 255, 255, 255};
    ygl.Color4ubv(white);
}

void CQuickSpriteSystem::Add(float *pointdata, unsigned char *color, float *fog) {
    // With 1000 slots, a count of 996 still takes a sprite, while 1000 flushes first.
    if (mNextVert > SHADER_MAX_VERTEXES - 4)
        Flush();
    memcpy(mVerts[mNextVert], pointdata, 4 * 4 * sizeof(float));
    for (int i = 0; i < 4; i++)
        memcpy(mColors[mNextVert + i], color, 4);
    // The fog flag covers the whole batch, so the last sprite added decides it.
    if (fog) {
        for (int i = 0; i < 4; i++) {
            mFogTextureCoords[mNextVert + i][0] = fog[0];
            mFogTextureCoords[mNextVert + i][1] = fog[1];
        }
        mUseFog = 1;
    } else {
        mUseFog = 0;
    }
    mNextVert += 4;
}
