// The quick-sprite batcher: a flush of 250 quads before the 251st, empty groups, culling put back as found, and the
// fog pass only for a batch whose last quad carried fog coordinates.
// Fixture: quads of made-up corners and colours added by the test, a one-fog world record, on the recording GL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/tr_quicksprite.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

class QuickSpriteTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        bundle = tr.defaultShader->stages[0].bundle[0];
        fogs[1].colorInt = 0x11223344;
        world.numfogs = 2;
        world.fogs = fogs;
        tr.world = &world;
    }
    void TearDown() override {
        tr.world = nullptr;
        RendererTest::TearDown();
    }
    void AddQuads(int count, bool fogged) {
        float corners[16] = {};
        unsigned char color[4] = {10, 20, 30, 40};
        float fog[2] = {0.25f, 0.75f};
        for (int i = 0; i < count; i++)
            SQuickSprite.Add(corners, color, fogged ? fog : nullptr);
    }
    textureBundle_t bundle;
    world_t world{};
    fog_t fogs[2]{};
};

TEST_F(QuickSpriteTest, The251stQuadFirstDrawsTheThousandVerticesHeld) {
    SQuickSprite.StartGroup(&bundle, GLS_DEFAULT);
    AddQuads(250, false);
    EXPECT_EQ(fakeGL.Count("glDrawArrays"), 0);
    AddQuads(1, false);
    EXPECT_EQ(fakeGL.ArgsOf("glDrawArrays"), std::vector<std::string>{"7,0,1000"});
    EXPECT_EQ(SQuickSprite.VertexCount(), 4);
    SQuickSprite.EndGroup();
    EXPECT_EQ(fakeGL.ArgsOf("glDrawArrays"), (std::vector<std::string>{"7,0,1000", "7,0,4"}));
}

// Sprites are two-sided; the group says so through the state cache, which
// then still tells the next batch the truth.
TEST_F(QuickSpriteTest, AnEmptyGroupDrawsNothingAndCullsTwoSidedThroughTheCache) {
    backEnd.projection2D = 0;
    for (const int culling : {CT_FRONT_SIDED, CT_TWO_SIDED}) {
        SCOPED_TRACE(culling);
        GL_Cull(culling);
        fakeGL.integers[GL_CULL_FACE] = culling != CT_TWO_SIDED;
        fakeGL.Clear();
        SQuickSprite.StartGroup(&bundle, GLS_DEFAULT);
        SQuickSprite.EndGroup();
        EXPECT_EQ(fakeGL.Count("glDrawArrays"), 0);
        EXPECT_FALSE(TrCullFaceOn(culling != CT_TWO_SIDED));
        EXPECT_TRUE(TrCullCacheAgrees(culling != CT_TWO_SIDED));
        EXPECT_EQ(fakeGL.Count("glColor4ubv"), 1) << "opaque white";
    }
}

TEST_F(QuickSpriteTest, TheFogPassFollowsTheLastQuadsFogCoordinates) {
    struct Case {
        int fogIndex;
        bool lastFogged;
        int draws;
    } cases[] = {{1, true, 2}, {1, false, 1}, {-1, false, 1}};
    for (const Case &c : cases) {
        fakeGL.Clear();
        SQuickSprite.StartGroup(&bundle, GLS_DEFAULT, c.fogIndex);
        AddQuads(3, c.fogIndex != -1);
        AddQuads(1, c.lastFogged);
        SQuickSprite.EndGroup();
        EXPECT_EQ(fakeGL.Count("glDrawArrays"), c.draws) << c.fogIndex << " " << c.lastFogged;
        if (c.draws == 2) {
            EXPECT_EQ(glState.glStateBits, 0x20065u);
        }
    }
}

TEST_F(QuickSpriteTest, WithoutCompiledArraysTheBatchIsDrawnUnlocked) {
    ygl.LockArraysEXT = nullptr;
    ygl.UnlockArraysEXT = nullptr;
    SQuickSprite.StartGroup(&bundle, GLS_DEFAULT);
    AddQuads(2, false);
    SQuickSprite.EndGroup();
    EXPECT_EQ(fakeGL.ArgsOf("glDrawArrays"), std::vector<std::string>{"7,0,8"});
}

}  // namespace
