// Lighting: the light grid's trilinear blend with solid samples skipped, clamped edges and bad entry numbers,
// dynamic lights' power on entities, brush-model light masks, and the lighting queries with and without a world.
// Fixture: a 2 x 2 x 2 light grid of 64 x 64 x 128 units built in memory, entries of known colours; hand-computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

constexpr int ENTRY_BYTES = 30;

// Eight samples, sample i at grid point (i & 1, i >> 1 & 1, i >> 2) with ambient red 10 (i + 1), directed green
// 20 and the direction straight up (longitude byte 0); one style, style 0.
struct GridWorld {
    world_t world{};
    bmodel_t bmodel{};
    byte data[8 * ENTRY_BYTES]{};
    unsigned short array[8]{};

    GridWorld() {
        for (int i = 0; i < 8; i++) {
            byte *entry = data + i * ENTRY_BYTES;
            entry[0] = static_cast<byte>(10 * (i + 1));
            entry[13] = 20;
            entry[24] = 0;
            entry[25] = entry[26] = entry[27] = 255;
            array[i] = static_cast<unsigned short>(i);
        }
        VectorSet(world.lightGridSize, 64, 64, 128);
        VectorSet(world.lightGridInverseSize, 1.0f / 64, 1.0f / 64, 1.0f / 128);
        world.lightGridBounds[0] = world.lightGridBounds[1] = world.lightGridBounds[2] = 2;
        world.lightGridData = data;
        world.numLightGridEntries = 8;
        world.lightGridArray = array;
        world.numGridArrayElements = 8;
        world.bmodels = &bmodel;
    }
    void MakeSolid(int i) { data[i * ENTRY_BYTES + 24] = 255; }
};

class LightTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        tr.world = nullptr;
        tr.refdef = trRefdef_t{};
        tr.refdef.dlights = lights;
        VectorSet(tr.sunDirection, 3.0f / 7, 2.0f / 7, 6.0f / 7);
    }
    void TearDown() override {
        Cvar_Set("r_fullbright", "0");
        tr.world = nullptr;
        RendererTest::TearDown();
    }
    trRefEntity_t EntityAt(float x, float y, float z) {
        trRefEntity_t ent{};
        VectorSet(ent.e.origin, x, y, z);
        for (int k = 0; k < 3; k++)
            ent.e.axis[k][k] = 1;
        return ent;
    }
    dlight_t lights[4]{};
};

TEST_F(LightTest, GridBlendsTheEightNeighboursSkippingSolidOnes) {
    GridWorld grid;
    grid.MakeSolid(5);
    tr.world = &grid.world;
    struct Case {
        const char *name;
        vec3_t at;
        float ambientRed;  // after r_ambientScale 0.5
    } cases[] = {
        // frac (0.25, 0.5, 0.5): corners 0, 2, 4, 6 weigh 0.1875, the others 0.0625; corner 5 is solid, so
        // (0.1875 x (10 + 30 + 50 + 70) + 0.0625 x (20 + 40 + 80)) / 0.9375 x 0.5.
        {"between samples", {16, 32, 64}, 38.75f / 0.9375f * 0.5f},
        {"on a sample", {64, 64, 128}, 80 * 0.5f},
        // Below the grid: the edge samples with the unclamped fraction 0.5 on x.
        {"outside the grid", {-32, 0, 0}, (0.5f * 10 + 0.5f * 20) * 0.5f},
    };
    for (const Case &c : cases) {
        trRefEntity_t ent = EntityAt(c.at[0], c.at[1], c.at[2]);
        vec3_t ambient, directed, dir;
        ASSERT_EQ(R_LightForPoint(ent.e.origin, ambient, directed, dir), 1);
        EXPECT_NEAR(ambient[0], c.ambientRed, 1e-3) << c.name;
        EXPECT_NEAR(directed[1], 20, 1e-3) << c.name;  // every sample's, scaled back up
        EXPECT_NEAR(dir[2], 1, 1e-5) << c.name;
    }
}

TEST_F(LightTest, GridEntryNumberPastTheDataCountsAsSolid) {
    GridWorld grid;
    grid.array[0] = 8;  // there are 8 entries
    tr.world = &grid.world;
    vec3_t origin = {0, 0, 0}, ambient, directed, dir;
    ASSERT_EQ(R_LightForPoint(origin, ambient, directed, dir), 1);
    EXPECT_FLOAT_EQ(ambient[0], 0);
    EXPECT_FLOAT_EQ(directed[1], 0);
}

TEST_F(LightTest, StylesScaleTheSamples) {
    GridWorld grid;
    for (int i = 0; i < 8; i++)
        grid.data[i * ENTRY_BYTES + 24] = 1;
    tr.world = &grid.world;
    const byte half[4] = {51, 255, 255, 255};  // red at 51 / 255 = 0.2
    memcpy(&styleColors[1], half, 4);
    vec3_t origin = {0, 0, 0}, ambient, directed, dir;
    R_LightForPoint(origin, ambient, directed, dir);
    EXPECT_NEAR(ambient[0], 10 * 0.2f * 0.5f, 1e-4);
    styleColors[1] = 0xFFFFFFFFu;
    // A style number past the 64 light styles (a broken map) lights nothing.
    for (int i = 0; i < 8; i++)
        grid.data[i * ENTRY_BYTES + 24] = 200;
    R_LightForPoint(origin, ambient, directed, dir);
    EXPECT_FLOAT_EQ(ambient[0], 0);
}

TEST_F(LightTest, DynamicLightPowerFallsWithTheSquaredDistance) {
    // 16 x 100 x 100 / 256 = 625 within 16 units, 16 x 100 x 100 / 200^2 = 4 at 200.
    struct Case {
        float distance;
        float power;
    } cases[] = {{8, 625}, {200, 4}};
    const float base = tr.identityLight * 150;
    for (const Case &c : cases) {
        VectorSet(lights[0].origin, c.distance, 0, 0);
        VectorSet(lights[0].color, 1, 0, 0);
        lights[0].radius = 100;
        tr.refdef.num_dlights = 1;
        trRefEntity_t ent = EntityAt(0, 0, 0);
        R_SetupEntityLighting(&tr.refdef, &ent);
        EXPECT_NEAR(ent.directedLight[0], base + c.power, 1e-3) << c.distance;
        EXPECT_NEAR(ent.directedLight[1], base, 1e-3) << c.distance;
        EXPECT_EQ(ent.lightingCalculated, 1);
    }
}

TEST_F(LightTest, EntityIsLitOncePerSceneWithAMinimumAndAClamp) {
    trRefEntity_t ent = EntityAt(0, 0, 0);
    ent.e.renderfx = RF_MINLIGHT;
    R_SetupEntityLighting(&tr.refdef, &ent);
    const float expected = std::min(tr.identityLight * (150 + 96), float(tr.identityLightByte));
    EXPECT_NEAR(ent.ambientLight[0], expected, 1e-3);
    const byte *packed = reinterpret_cast<const byte *>(&ent.ambientLightInt);
    EXPECT_EQ(packed[0], static_cast<byte>(expected));
    EXPECT_EQ(packed[3], 255);
    // No world: the light comes from the sun, turned into the entity's own axes.
    EXPECT_NEAR(ent.lightDir[0], 3.0f / 7, 1e-5);
    EXPECT_NEAR(ent.lightDir[2], 6.0f / 7, 1e-5);

    ent.ambientLight[0] = 7;
    R_SetupEntityLighting(&tr.refdef, &ent);
    EXPECT_FLOAT_EQ(ent.ambientLight[0], 7);  // already lit in this scene
}

TEST_F(LightTest, FullbrightLightsWhiteFromTheSun) {
    GridWorld grid;
    tr.world = &grid.world;
    Cvar_Set("r_fullbright", "1");
    trRefEntity_t ent = EntityAt(16, 16, 16);
    R_SetupEntityLighting(&tr.refdef, &ent);
    EXPECT_FLOAT_EQ(ent.ambientLight[0], float(tr.identityLightByte));  // 255 + minimum, clamped
    EXPECT_FLOAT_EQ(ent.directedLight[0], 255);
    EXPECT_NEAR(ent.lightDir[1], 2.0f / 7, 1e-5);
}

TEST_F(LightTest, QueriesWithoutAWorld) {
    vec3_t origin = {1, 2, 3};
    vec3_t ambient = {1, 1, 1}, directed = {2, 2, 2}, dir = {3, 3, 3};
    EXPECT_EQ(R_LightForPoint(origin, ambient, directed, dir), 0);
    EXPECT_FLOAT_EQ(ambient[0], 1);  // nothing written
    EXPECT_FLOAT_EQ(dir[2], 3);

    EXPECT_EQ(RE_GetLighting(origin, ambient, directed, dir), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(ambient[k], 255);
        EXPECT_FLOAT_EQ(directed[k], 255);
        EXPECT_FLOAT_EQ(dir[k], tr.sunDirection[k]);
    }
}

TEST_F(LightTest, BrushModelTakesTheLightsThatReachItsBox) {
    trRefEntity_t ent = EntityAt(100, 0, 0);
    tr.currentEntity = &ent;
    tr.ori = orientationr_t{};
    VectorSet(tr.ori.origin, 100, 0, 0);
    for (int k = 0; k < 3; k++)
        tr.ori.axis[k][k] = 1;
    VectorSet(lights[0].origin, 105, 0, 0);  // inside the box
    VectorSet(lights[1].origin, 118, 0, 0);  // 8 beyond the box, radius 10
    VectorSet(lights[2].origin, 130, 0, 0);  // 20 beyond
    lights[0].radius = lights[1].radius = lights[2].radius = 10;
    tr.refdef.num_dlights = 3;

    srfTriangles_t tris{};
    tris.surfaceType = SF_TRIANGLES;
    surfaceType_t flare = SF_FLARE;
    msurface_t surfaces[2]{};
    surfaces[0].data = &tris.surfaceType;
    surfaces[1].data = &flare;
    bmodel_t bmodel{};
    VectorSet(bmodel.bounds[0], -10, -10, -10);
    VectorSet(bmodel.bounds[1], 10, 10, 10);
    bmodel.firstSurface = surfaces;
    bmodel.numSurfaces = 2;

    R_DlightBmodel(&bmodel, false);
    EXPECT_FLOAT_EQ(lights[1].transformed[0], 18);
    EXPECT_EQ(ent.dlightBits, 0x3);
    EXPECT_EQ(ent.needDlights, 1);
    EXPECT_EQ(tris.dlightBits, 0x3);

    R_DlightBmodel(&bmodel, true);
    EXPECT_EQ(ent.dlightBits, 0);
    EXPECT_EQ(ent.needDlights, 0);
    EXPECT_EQ(tris.dlightBits, 0);
}

}  // namespace
