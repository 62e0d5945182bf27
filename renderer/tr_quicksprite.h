// The quick-sprite batcher: textured, coloured quads of one shader stage sent
// to GL 250 at a time through its own client arrays, with a fog pass over the
// same quads when they carry fog coordinates. The surface sprites use it.
#pragma once

#include "renderer/tr_local.h"

class CQuickSpriteSystem {
public:
    CQuickSpriteSystem();
    ~CQuickSpriteSystem() {}

    void StartGroup(textureBundle_t *bundle, unsigned long glbits, int fogIndex = -1);
    // Four corners of four floats (bottom right, top right, top left, bottom
    // left), one RGBA colour and one fog coordinate pair (or null) for all four.
    void Add(float *pointdata, unsigned char *color, float *fog = nullptr);
    void EndGroup();

    int VertexCount() const { return mNextVert; }

private:
    void Flush();

    textureBundle_t *mTexBundle = nullptr;
    unsigned long mGLStateBits = 0;
    int mFogIndex = -1;
    int mUseFog = 0;
    float mVerts[SHADER_MAX_VERTEXES][4];
    float mTextureCoords[SHADER_MAX_VERTEXES][2];
    float mFogTextureCoords[SHADER_MAX_VERTEXES][2];
    unsigned char mColors[SHADER_MAX_VERTEXES][4];
    int mNextVert = 0;
};

extern CQuickSpriteSystem SQuickSprite;
