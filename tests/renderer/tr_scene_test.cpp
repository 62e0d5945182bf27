// Covers the scene's entity and light lists: the entity kinds refused, the
// full lists, the record copied whole, and nothing kept while unregistered.
// Fixture: registration on the recording GL; entities filled with marker values.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/renderer/support/tr_fixture.h"

using SceneTest = RendererTest;

TEST_F(SceneTest, EntityKindsOutsideTheTableDrop) {
    Register();
    refEntity_t ent{};
    struct Case {
        int reType;
        std::string drop;
    } cases[] = {{-1, "RE_AddRefEntityToScene: bad reType -1"},
                 {12, "RE_AddRefEntityToScene: bad reType 12"},
                 {11, ""},
                 {0, ""}};
    for (const Case &c : cases) {
        ent.reType = c.reType;
        EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent); }), c.drop) << c.reType;
    }
    EXPECT_EQ(backEndData->entities[0].e.reType, 11);
    EXPECT_EQ(backEndData->entities[1].e.reType, 0);
}

TEST_F(SceneTest, EntityIsCopiedWholeAndAFullListDropsSilently) {
    Register();
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.modelScale[2] = 1.5f;
    ent.krael2 = reinterpret_cast<CKrael2Info_v *>(&ent);
    ent.shaderRGBA[3] = 200;
    backEndData->entities[0].lightingCalculated = 1;
    for (int i = 0; i < MAX_REFENTITIES + 5; i++) {
        ent.frame = i;
        re->AddRefEntityToScene(&ent);
    }
    EXPECT_EQ(memcmp(&backEndData->entities[0].e, &ent, offsetof(refEntity_t, frame)), 0);
    EXPECT_EQ(backEndData->entities[0].e.krael2, ent.krael2);
    EXPECT_EQ(backEndData->entities[0].e.modelScale[2], 1.5f);
    EXPECT_EQ(backEndData->entities[0].lightingCalculated, 0);
    EXPECT_EQ(backEndData->entities[MAX_REFENTITIES - 1].e.frame, MAX_REFENTITIES - 1);
    const srfPoly_t zero{};
    EXPECT_EQ(memcmp(&backEndData->polys[0], &zero, sizeof(zero)), 0) << "nothing written past the list";
}

TEST_F(SceneTest, LightsNeedIntensityAndRoom) {
    Register();
    const vec3_t origin = {1, 2, 3};
    re->AddLightToScene(origin, 0, 1, 1, 1);
    re->AddLightToScene(origin, -5, 1, 1, 1);
    EXPECT_EQ(backEndData->dlights[0].radius, 0) << "no intensity, no light";
    for (int i = 0; i < MAX_DLIGHTS + 3; i++)
        re->AddLightToScene(origin, 100.0f + i, 0.5f, 0.25f, 1);
    EXPECT_EQ(backEndData->dlights[0].radius, 100);
    EXPECT_EQ(backEndData->dlights[0].color[1], 0.25f);
    EXPECT_EQ(backEndData->dlights[MAX_DLIGHTS - 1].radius, 100.0f + MAX_DLIGHTS - 1);
}

TEST_F(SceneTest, NothingIsAddedWhileNotRegistered) {
    Register();
    re->Shutdown(0, 0);
    refEntity_t ent{};
    ent.reType = 99;
    EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent); }), "") << "not even checked";
}
