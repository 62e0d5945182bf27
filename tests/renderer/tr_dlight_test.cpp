// Dynamic-light projection: light coordinates, colours (saturating above white) and triangle rejection of both
// projections, the textured and untextured pass states, and the vertex array handed back after the face pass.
// Fixture: one or two triangles written into the batch by hand, with lights at hand-picked places, on the recording GL.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

// What each light pass drew: its GL state, indexes and the light coordinates and colours of those vertices.
struct Pass {
    unsigned state;
    std::vector<unsigned> indexes;
    std::vector<std::array<float, 2>> st;
    std::vector<std::array<int, 4>> colors;
};
std::vector<Pass> passes;
const float *texCoordPointers[2];
const byte *colorPointer;
int clientUnit;

void APIENTRY CaptureClientUnit(GLenum unit) { clientUnit = unit - GL_TEXTURE0_ARB; }
void APIENTRY CaptureTexCoords(GLint, GLenum, GLsizei, const GLvoid *p) {
    texCoordPointers[clientUnit] = static_cast<const float *>(p);
}
void APIENTRY CaptureColors(GLint, GLenum, GLsizei, const GLvoid *p) { colorPointer = static_cast<const byte *>(p); }
void APIENTRY CaptureDraw(GLenum, GLsizei count, GLenum, const GLvoid *p) {
    Pass pass;
    pass.state = glState.glStateBits;
    // The light coordinates are on unit 1 when the pass multiplies with the surface's texture.
    const float *st = texCoordPointers[pass.state == 0x20022 ? 1 : 0];
    for (int i = 0; i < count; i++) {
        const unsigned v = static_cast<const unsigned *>(p)[i];
        pass.indexes.push_back(v);
        pass.st.push_back({st[2 * v], st[2 * v + 1]});
        pass.colors.push_back(
            {colorPointer[4 * v], colorPointer[4 * v + 1], colorPointer[4 * v + 2], colorPointer[4 * v + 3]});
    }
    passes.push_back(pass);
}

class DlightTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        ygl.ClientActiveTextureARB = CaptureClientUnit;
        ygl.TexCoordPointer = CaptureTexCoords;
        ygl.ColorPointer = CaptureColors;
        ygl.DrawElements = CaptureDraw;
        passes.clear();
        clientUnit = 0;
        glState.currenttmu = 0;
        RB_BeginSurface(tr.defaultShader, 0);
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.dlights = lights;
        backEnd.refdef.num_dlights = 1;
        tess.dlightBits = 1;
    }
    void TearDown() override {
        memset(tess.normal, 0, sizeof(tess.normal));
        tess.numIndexes = tess.numVertexes = 0;
        RendererTest::TearDown();
    }
    void Vertex(float x, float y, float z, float nx, float ny, float nz) {
        VectorSet(tess.xyz[tess.numVertexes], x, y, z);
        VectorSet(tess.normal[tess.numVertexes], nx, ny, nz);
        tess.indexes[tess.numIndexes++] = tess.numVertexes++;
    }
    void Light(float x, float y, float z, float radius, float r, float g, float b) {
        VectorSet(lights[0].transformed, x, y, z);
        lights[0].radius = radius;
        VectorSet(lights[0].color, r, g, b);
    }
    dlight_t lights[2]{};
};

TEST_F(DlightTest, VertexProjectionFollowsTheNormalsDominantAxis) {
    Light(0, 0, 0, 100, 1, 1, 1);
    Vertex(0, 0, 0, 0, 0, 0);      // at the light, no normal: the centre, full colour
    Vertex(10, 20, -30, 0, 0, 1);  // z plane, depth 30; k = 50 / 30 clamped to 1.4
    Vertex(-60, 0, 0, 1, 0, 0);    // x plane, depth 60: k = 50 / 60, faded to 2 x 40 / 83.3
    ProjectDlightTexture();
    ASSERT_EQ(passes.size(), 1u);
    const Pass &p = passes[0];
    EXPECT_EQ(p.state, 0x20022u) << "the default image's stage multiplies the light";
    EXPECT_FLOAT_EQ(p.st[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p.st[0][1], 0.5f);
    EXPECT_NEAR(p.st[1][0], 0.5f - 10.0f / 140, 1e-5);
    EXPECT_NEAR(p.st[1][1], 0.5f - 20.0f / 140, 1e-5);
    EXPECT_NEAR(p.st[2][0], 0.5f, 1e-6);
    EXPECT_NEAR(p.st[2][1], 0.5f, 1e-6);
    EXPECT_EQ(p.colors[0], (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(p.colors[1], (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(p.colors[2], (std::array<int, 4>{244, 244, 244, 255}));  // 255 x 0.96
    EXPECT_EQ(backEnd.pc.c_dlightIndexes, 3);
}

TEST_F(DlightTest, ColoursBrighterThanWhiteSaturate) {
    Light(0, 0, 0, 100, 2, 0.5f, -1);
    Vertex(0, 0, 0, 0, 0, 0);
    Vertex(1, 0, 0, 0, 0, 0);
    Vertex(0, 1, 0, 0, 0, 0);
    ProjectDlightTexture();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].colors[0], (std::array<int, 4>{255, 127, 0, 255}));
}

TEST_F(DlightTest, TrianglesBeyondTheLightAndLightsOfOtherBitsDrawNothing) {
    Light(0, 0, 0, 100, 1, 1, 1);
    for (int i = 0; i < 3; i++)
        Vertex(static_cast<float>(i), 0, -150, 0, 0, 1);  // all deeper than the radius: one shared clip bit
    ProjectDlightTexture();
    ProjectDlightTexture2();
    EXPECT_TRUE(passes.empty());
    tess.dlightBits = 2;  // a light the batch does not touch
    Light(0, 0, -150, 100, 1, 1, 1);
    fakeGL.Clear();
    ProjectDlightTexture();
    ProjectDlightTexture2();
    EXPECT_TRUE(passes.empty());
    EXPECT_TRUE(fakeGL.calls.empty());
}

TEST_F(DlightTest, AShaderWhoseStagesAllBlendDrawsTheLightAlone) {
    shader_t blended = *tr.defaultShader;
    shaderStage_t stage = blended.stages[0];
    stage.stateBits = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
    blended.stages = &stage;
    blended.numStages = 1;
    tess.shader = &blended;
    Light(0, 0, 0, 100, 1, 1, 1);
    Vertex(0, 0, 0, 0, 0, 0);
    Vertex(1, 0, 0, 0, 0, 0);
    Vertex(0, 1, 0, 0, 0, 0);
    ProjectDlightTexture();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].state, 0x20023u);
}

TEST_F(DlightTest, FaceProjectionLightsOnlyTheSideFacingTheLight) {
    Vertex(10, 0, 0, 0, 0, 0);  // (a - b) x (c - b) points up
    Vertex(0, 0, 0, 0, 0, 0);
    Vertex(0, 10, 0, 0, 0, 0);
    Light(0, 0, -50, 100, 1, 1, 1);  // below: the back side
    ProjectDlightTexture2();
    EXPECT_TRUE(passes.empty());

    Light(0, 0, 50, 100, 1, 1, 1);
    fakeGL.Clear();
    ProjectDlightTexture2();
    ASSERT_EQ(passes.size(), 1u);
    const Pass &p = passes[0];
    ASSERT_EQ(p.indexes, (std::vector<unsigned>{0, 1, 2}));
    // Vertex b lies under the light: the circle's centre. The colour is 255 x (1 - 50^2 / 100^2).
    EXPECT_NEAR(p.st[1][0], 0.5f, 1e-6);
    EXPECT_NEAR(p.st[1][1], 0.5f, 1e-6);
    EXPECT_EQ(p.colors[1], (std::array<int, 4>{191, 191, 191, 255}));
    // Along the edge c - b the lit circle's radius is sqrt(100^2 - 50^2).
    EXPECT_NEAR(p.st[2][0], 0.5f + 10 * 0.5f / sqrtf(7500), 1e-5);
    const std::vector<std::string> pointers = fakeGL.ArgsOf("glVertexPointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0], "3,5126,16,p") << "the work list";
    EXPECT_EQ(pointers[1], "3,5126,16,p") << "the batch's positions again";
    EXPECT_EQ(fakeGL.ArgsOf("glLockArraysEXT"), std::vector<std::string>{"0,3"});
}

// A triangle wholly beyond one face of the light's cube, yet so placed that its plane passes 10 units from the
// light and its corner lies within the lit square turned along its edges: only the cube's clip bits reject it.
// The same triangle moved 30 units towards the light is lit. Each face comes from +x by a rotation about the light.
TEST_F(DlightTest, FaceProjectionRejectsTrianglesBeyondEachFaceOfTheLightsCube) {
    const float plusX[3][3] = {{120, -5, -10}, {110, 0, -10}, {130, 20, -10}};
    struct Case {
        const char *face;
        float m[3][3];  // rows: the rotation taking +x to the face
    } cases[] = {
        {"+x", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},  {"-x", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"+y", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {"-y", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
        {"+z", {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}, {"-z", {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
    };
    Light(0, 0, 0, 100, 1, 1, 1);
    for (const Case &c : cases) {
        for (float inward : {0.0f, 30.0f}) {
            tess.numVertexes = tess.numIndexes = 0;
            for (const float *p : plusX) {
                const float q[3] = {p[0] - inward, p[1], p[2]};
                Vertex(DotProduct(c.m[0], q), DotProduct(c.m[1], q), DotProduct(c.m[2], q), 0, 0, 0);
            }
            passes.clear();
            ProjectDlightTexture2();
            EXPECT_EQ(passes.size(), inward == 0 ? 0u : 1u) << c.face << (inward == 0 ? " beyond" : " moved in");
        }
    }
}

// A batch of a hundred triangles, all but one 200 units beyond one face of the light's cube; the one (the 51st or the
// last, whose middle corner is none of the first, the last or any evenly spread between) is the triangle of the test
// above, moved
// towards the light by `inward`. Moved 10 units its nearest corner lies on the cube's face, which is no clip bit: it
// is lit (that corner is at light coordinates (0.86, 0.15) by hand), and 9.5 units leave it beyond like the rest. A
// corner that is not a number leaves the triangle without a plane, so it is never lit. Each face of the cube.
TEST_F(DlightTest, FaceProjectionLightsTheOneTriangleOfABatchThatReachesTheLight) {
    const float plusX[3][3] = {{120, -5, -10}, {110, 0, -10}, {130, 20, -10}};
    const float faces[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    };
    struct Case {
        const char *name;
        float inward;
        bool notANumber;
        size_t passes;
    } cases[] = {
        {"beyond", 9.5f, false, 0},
        {"nearest corner on the cube", 10, false, 1},
        {"well inside", 30, false, 1},
        {"a corner not a number", 30, true, 0},
    };
    Light(0, 0, 0, 100, 1, 1, 1);
    for (int face = 0; face < 6; face++) {
        const float(&m)[3][3] = faces[face];
        for (const int special : {50, 99}) {
            for (const Case &c : cases) {
                tess.numVertexes = tess.numIndexes = 0;
                for (int t = 0; t < 100; t++) {
                    for (int k = 0; k < 3; k++) {
                        float q[3] = {plusX[k][0] - (t == special ? c.inward : -200), plusX[k][1], plusX[k][2]};
                        if (t == special && k == 1 && c.notANumber)
                            q[0] = NAN;
                        Vertex(DotProduct(m[0], q), DotProduct(m[1], q), DotProduct(m[2], q), 0, 0, 0);
                    }
                }
                const std::string name =
                    "face " + std::to_string(face) + ", triangle " + std::to_string(special) + ", " + c.name;
                passes.clear();
                ProjectDlightTexture2();
                ASSERT_EQ(passes.size(), c.passes) << name;
                if (!c.passes)
                    continue;
                EXPECT_EQ(passes[0].indexes, (std::vector<unsigned>{0, 1, 2})) << name;
                if (c.inward == 10) {
                    EXPECT_NEAR(passes[0].st[1][0], 0.5f + 100 / sqrtf(2) * 0.5f / sqrtf(9900), 1e-5) << name;
                    EXPECT_NEAR(passes[0].st[1][1], 0.5f - 100 / sqrtf(2) * 0.5f / sqrtf(9900), 1e-5) << name;
                }
            }
        }
    }
}

// A triangle with two corners beyond one face of the light's cube and the third beyond another shares no clip bit
// when every face has its own bit: it crosses the cube, its plane passes within the radius, and it is lit. Every
// ordered pair of faces: two faces sharing a bit would reject one of them.
TEST_F(DlightTest, FaceProjectionGivesEachFaceOfTheLightsCubeItsOwnClipBit) {
    Light(0, 0, 0, 100, 1, 1, 1);
    for (int face1 = 0; face1 < 6; face1++) {
        for (int face2 = 0; face2 < 6; face2++) {
            if (face1 == face2)
                continue;
            const int axis1 = face1 / 2, axis2 = face2 / 2;
            vec3_t u1 = {0, 0, 0}, u2 = {0, 0, 0}, w = {0, 0, 0}, v = {0, 0, 0};
            u1[axis1] = face1 % 2 ? -1.0f : 1.0f;
            u2[axis2] = face2 % 2 ? -1.0f : 1.0f;
            if (axis1 != axis2) {
                w[3 - axis1 - axis2] = 1;  // the corners beyond face1 spread along the third axis
            } else {
                w[(axis1 + 1) % 3] = 1;
                v[(axis1 + 2) % 3] = 10;  // opposite faces: the plane 10 units beside the light
            }
            vec3_t a, b, c;
            for (int k = 0; k < 3; k++) {
                a[k] = 120 * u1[k] + 40 * w[k] + v[k];
                b[k] = 120 * u1[k] - 40 * w[k] + v[k];
                c[k] = 120 * u2[k] + v[k];
            }
            // The winding that faces the light.
            vec3_t e1, e2, normal;
            VectorSubtract(a, b, e1);
            VectorSubtract(c, b, e2);
            CrossProduct(e1, e2, normal);
            if (DotProduct(normal, a) > 0)
                std::swap(a, c);
            tess.numVertexes = tess.numIndexes = 0;
            for (const float *p : {a, b, c})
                Vertex(p[0], p[1], p[2], 0, 0, 0);
            passes.clear();
            ProjectDlightTexture2();
            EXPECT_EQ(passes.size(), 1u) << "faces " << face1 << " and " << face2;
        }
    }
}

}  // namespace
