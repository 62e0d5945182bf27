// Shadows and the screen distortion: stencil shadow volumes extruded from a
// model's batch away from its light and the pass that darkens the counted
// pixels, the projection-shadow flattening, and the capture of the frame
// buffer's centre that distortion surfaces draw back stretched.
#include "renderer/tr_local.h"

// RB_ShadowTessEnd turns the batch in tess into one stencil volume: it fills shadowXyz, facing and
// the edge lists, then calls R_RenderShadowEdges twice, once to count up and once to count down.
// Those static arrays hold a single batch, so both draws have to come before the next batch is
// prepared. RB_ShadowFinish then darkens whatever the counts left non-zero, so it belongs after
// the volumes it is to show. RB_ProjectionShadowDeform uses none of that state and flattens
// tess.xyz in place. RB_DistortionFill stretches tr.screenImage, filled by RB_CaptureScreenImage,
// over the pixels whose stencil is non-zero.
struct shadowEdge_t {
    int otherVertex;
    int facing;  // of the triangle that owns the edge
};

// A triangle stores one outgoing edge at each of its corners, so this is also how many triangles
// may meet at a vertex before edges are dropped.
constexpr int MAX_EDGE_DEFS = 32;

// The far end of each vertex after extrusion, under the same index as tess.xyz.
static float shadowXyz[SHADER_MAX_VERTEXES][3];
static int numEdgeDefs[SHADER_MAX_VERTEXES];
static shadowEdge_t edgeDefs[SHADER_MAX_VERTEXES][MAX_EDGE_DEFS];
static int facing[SHADER_MAX_INDEXES / 3];

static void R_AddEdgeDef(int i1, int i2, int face) {
    const int c = numEdgeDefs[i1];
    if (c == MAX_EDGE_DEFS)
        return;  // its side quad goes missing from the volume
    edgeDefs[i1][c].otherVertex = i2;
    edgeDefs[i1][c].facing = face;
    numEdgeDefs[i1]++;
}

// Draws each lit triangle as a closed prism: three side quads, the triangle itself and its moved
// copy. Two lit neighbours of the same winding walk their common edge in opposite directions, so
// their side quads coincide but face opposite ways and cancel in the count. Only the outline is
// left, without any search for neighbours.
void R_RenderShadowEdges() {
    for (int i = 0; i < tess.numVertexes; i++) {
        for (int j = 0; j < numEdgeDefs[i]; j++) {
            if (!edgeDefs[i][j].facing)
                continue;
            const int i2 = edgeDefs[i][j].otherVertex;
            ygl.Begin(GL_TRIANGLE_STRIP);
            ygl.Vertex3fv(tess.xyz[i]);
            ygl.Vertex3fv(shadowXyz[i]);
            ygl.Vertex3fv(tess.xyz[i2]);
            ygl.Vertex3fv(shadowXyz[i2]);
            ygl.End();
        }
    }
    if (tess.numIndexes <= 2)
        return;
    const int numTris = tess.numIndexes / 3;
    for (int t = 0; t < numTris; t++) {
        if (!facing[t])
            continue;
        const unsigned i1 = tess.indexes[t * 3], i2 = tess.indexes[t * 3 + 1], i3 = tess.indexes[t * 3 + 2];
        ygl.Begin(GL_TRIANGLES);
        ygl.Vertex3fv(tess.xyz[i1]);
        ygl.Vertex3fv(tess.xyz[i2]);
        ygl.Vertex3fv(tess.xyz[i3]);
        ygl.End();
        ygl.Begin(GL_TRIANGLES);
        // The far cap runs backwards so that it faces out of the prism as the other faces do; in
        // the near cap's order it would be counted in the wrong pass.
        ygl.Vertex3fv(shadowXyz[i3]);
        ygl.Vertex3fv(shadowXyz[i2]);
        ygl.Vertex3fv(shadowXyz[i1]);
        ygl.End();
    }
}

void RB_ShadowTessEnd() {
    if (glConfig.stencilBits < 4 || !backEnd.currentEntity)
        return;
    const trRefEntity_t *ent = backEnd.currentEntity;

    vec3_t lightDir;
    VectorCopy(ent->lightDir, lightDir);
    // Only the light's compass direction is kept. Its slope is fixed at 0.3 across for 1 down, so
    // a low light cannot throw an endless volume.
    lightDir[2] = 0;
    VectorNormalize(lightDir);
    const vec3_t light = {lightDir[0] * 0.3f, lightDir[1] * 0.3f, 1.0f};

    for (int i = 0; i < tess.numVertexes; i++) {
        // The extrusion ends 16 units below the shadow plane, so the volume passes through the
        // ground instead of stopping on it. With vertex z 24, origin z 40 and plane 0, h is 80:
        // the end lies at local z -56, world z -16, and 24 units to the side.
        const float h = (tess.xyz[i][2] + backEnd.ori.origin[2]) - ent->e.shadowPlane + 16;
        VectorMA(tess.xyz[i], -h, light, shadowXyz[i]);
    }

    // Clearing the counts is enough, as entries beyond a vertex's count are not read.
    memset(numEdgeDefs, 0, tess.numVertexes * sizeof(numEdgeDefs[0]));
    const int numTris = tess.numIndexes > 2 ? tess.numIndexes / 3 : 0;
    for (int t = 0; t < numTris; t++) {
        const unsigned i1 = tess.indexes[t * 3], i2 = tess.indexes[t * 3 + 1], i3 = tess.indexes[t * 3 + 2];
        vec3_t d1, d2, normal;
        VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
        VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
        CrossProduct(d1, d2, normal);
        // A triangle without area has a zero normal, gets 0 here and adds nothing to the volume.
        facing[t] = DotProduct(normal, light) > 0 ? 1 : 0;
        R_AddEdgeDef(i1, i2, facing[t]);
        R_AddEdgeDef(i2, i3, facing[t]);
        R_AddEdgeDef(i3, i1, facing[t]);
    }

    GL_ApplyArrays();  // no texture unit a batch left behind counts in the volume
    GL_Bind(tr.whiteImage);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    ygl.Color3f(0.2f, 0.2f, 0.2f);
    // The volume may change the stencil only; its faces must not show in the picture.
    ygl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ygl.Enable(GL_STENCIL_TEST);
    ygl.StencilFunc(GL_ALWAYS, 1, 255);
    ygl.DepthFunc(GL_LESS);
    // Depth-fail counting; GL_Cull turns the faces over itself in a mirror.
    GL_Cull(CT_FRONT_SIDED);
    // Counting where the depth test fails keeps the result right with the eye inside the volume,
    // but needs both caps. The increments go first because GL_DECR stops at 0: a pixel due one of
    // each would otherwise stay at 0, then rise to 1 and look shadowed.
    ygl.StencilOp(GL_KEEP, GL_INCR, GL_KEEP);
    R_RenderShadowEdges();
    GL_Cull(CT_BACK_SIDED);
    ygl.StencilOp(GL_KEEP, GL_DECR, GL_KEEP);
    R_RenderShadowEdges();
    ygl.DepthFunc(GL_LEQUAL);
    ygl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void RB_ShadowFinish() {
    if (!cg_shadows || cg_shadows->integer != 2 || glConfig.stencilBits < 4)
        return;
    ygl.Enable(GL_STENCIL_TEST);
    // Any non-zero count passes, so a pixel inside three volumes is darkened once, like a pixel
    // inside one.
    ygl.StencilFunc(GL_NOTEQUAL, 0, 255);
    ygl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    GLint planeOn = 0;
    // A clip plane still enabled for the view could cut the quad below, so it is switched off and
    // put back only if it was on.
    ygl.GetIntegerv(GL_CLIP_PLANE0, &planeOn);
    if (planeOn)
        ygl.Disable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);
    GL_Bind(tr.whiteImage);
    ygl.PushMatrix();
    ygl.LoadIdentity();
    ygl.Color4f(0, 0, 0, 0.5f);
    GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    ygl.Begin(GL_QUADS);
    // With the identity matrix the eye looks down -z. At distance 10 a half width of 100 covers
    // about 84 degrees to each side. Black at alpha 0.5 halves the colour beneath.
    ygl.Vertex3f(-100, 100, -10);
    ygl.Vertex3f(100, 100, -10);
    ygl.Vertex3f(100, -100, -10);
    ygl.Vertex3f(-100, -100, -10);
    ygl.End();
    ygl.Color4f(1, 1, 1, 1);
    ygl.Disable(GL_STENCIL_TEST);
    if (planeOn)
        ygl.Enable(GL_CLIP_PLANE0);
    ygl.PopMatrix();
}

void RB_ProjectionShadowDeform() {
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!ent)
        return;
    // World up expressed in the model's own axes, so heights can be measured on untransformed
    // vertices.
    const vec3_t ground = {backEnd.ori.axis[0][2], backEnd.ori.axis[1][2], backEnd.ori.axis[2][2]};
    const float groundDist = backEnd.ori.origin[2] - ent->e.shadowPlane;
    vec3_t lightDir;
    VectorCopy(ent->lightDir, lightDir);
    float d = DotProduct(lightDir, ground);
    // Keep the flattening from running off to infinity along a grazing light.
    if (d < 0.5f) {
        VectorMA(lightDir, 0.5f - d, ground, lightDir);
        d = DotProduct(lightDir, ground);
    }
    const float inv = 1.0f / d;
    // Scaled so that light rises exactly 1 along ground; taking h times light from a vertex at
    // height h therefore lands it on the plane. For a unit light at d 0.5 the sideways part 0.866
    // doubles to 1.732, and a vertex 30 units up slides about 52.
    const vec3_t light = {lightDir[0] * inv, lightDir[1] * inv, lightDir[2] * inv};
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        const float h = DotProduct(xyz, ground) + groundDist;
        VectorMA(xyz, -h, light, xyz);
    }
}

void RB_CaptureScreenImage() {
    GL_Bind(tr.screenImage);
    // Halving from the texture limit keeps a power of two if the limit is one. A 1920 by 1080
    // window gives 1024 by 1024, taken from x 448, y 28.
    int width = glConfig.maxTextureSize > 2048 ? 2048 : glConfig.maxTextureSize;
    int height = width;
    while (width > glConfig.vidWidth && width > 1)
        width /= 2;
    while (height > glConfig.vidHeight && height > 1)
        height /= 2;
    int x = glConfig.vidWidth / 2 - width / 2;
    int y = glConfig.vidHeight / 2 - height / 2;
    if (x + width > glConfig.vidWidth)
        x = glConfig.vidWidth - width;
    else if (x < 0)
        x = 0;
    if (y + height > glConfig.vidHeight)
        y = glConfig.vidHeight - height;
    else if (y < 0)
        y = 0;
    ygl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, x, y, width, height, 0);
}

// One quad over the window with its corners' texture coordinates given from
// the top-left corner clockwise.
static void DistortionQuad(const float st[4][2]) {
    const float w = static_cast<float>(glConfig.vidWidth), h = static_cast<float>(glConfig.vidHeight);
    // The caller's projection has y growing downward, so st must list top left, bottom left,
    // bottom right, top right.
    const float corners[4][2] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
    ygl.Begin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        ygl.TexCoord2f(st[i][0], st[i][1]);
        ygl.Vertex2f(corners[i][0], corners[i][1]);
    }
    ygl.End();
}

void RB_DistortionFill() {
    if (glConfig.stencilBits < 4)
        return;
    const float alpha = tr_distortionAlpha;
    // Either branch leaves tr.screenImage bound, which both quads below rely on.
    if (!tr_distortionPrePost)
        RB_CaptureScreenImage();
    else
        GL_Bind(tr.screenImage);  // the capture made before the distortion surfaces

    ygl.Enable(GL_STENCIL_TEST);
    ygl.StencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFF);
    ygl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    ygl.Disable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);

    ygl.MatrixMode(GL_PROJECTION);
    ygl.PushMatrix();
    ygl.LoadIdentity();
    ygl.Ortho(0, glConfig.vidWidth, glConfig.vidHeight, 32, -1, 1);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.PushMatrix();
    ygl.LoadIdentity();

    const float time = static_cast<float>(backEnd.refdef.time);
    float sx, sy;
    // A stretch of 0 selects the animation: the insets swing between 0 and their peak, repeating
    // about every 6283 units of refdef.time. At the peak t runs from 0.2 to 0.8, so the middle 60
    // percent of the height fills the window.
    if (tr_distortionStretch == 0) {
        const float s = fabsf(sinf(time * 0.0005f));
        sy = 0.2f * s;
        sx = 0.08f * s;
    } else {
        sx = sy = tr_distortionStretch;
    }
    // Both factors are the source alpha, giving alpha times the sum of the two colours: an average
    // at 0.5, brighter than that above it.
    GL_State(alpha != 1 ? GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_SRC_ALPHA : 0);
    ygl.Color4f(1, 1, 1, alpha);
    const float first[4][2] = {{sx, 1 - sy}, {sx, sy}, {1 - sx, sy}, {1 - sx, 1 - sy}};
    DistortionQuad(first);

    if (alpha == 1 && tr_distortionStretch == 0) {
        float secondAlpha;
        if (tr_distortionNegate) {
            // Multiplies what is there by one minus the captured colour, so bright parts of the
            // capture turn dark.
            GL_State(GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR);
            secondAlpha = 0.8f;
        } else {
            GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_SRC_ALPHA);
            secondAlpha = 0.5f;
        }
        // The second layer swaps the two insets and swings faster, so it drifts against the first.
        const float s = fabsf(sinf(time * 0.0008f));
        const float a = 0.2f * s, b = 0.08f * s;
        const float second[4][2] = {{a, 1 - b}, {a, b}, {1 - a, b}, {1 - a, 1 - b}};
        ygl.Color4f(1, 1, 1, secondAlpha);
        DistortionQuad(second);
    }

    // Each matrix stack must be popped in its own mode; ending in GL_MODELVIEW restores the mode
    // the matrix calls elsewhere here count on.
    ygl.MatrixMode(GL_PROJECTION);
    ygl.PopMatrix();
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.PopMatrix();
    ygl.Disable(GL_STENCIL_TEST);
}
