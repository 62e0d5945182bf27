// The game-module interface: modules that cannot serve, a missing module,
// console commands, server commands by client number, brush-model bounds,
// visibility through clusters and portals, the entity tokens, and the
// skeletal and renderer forwarders of the module's table (the skeletal
// chunk's length is tested with the save files). Fixture: the server tests'
// scratch install tree with the test game module and its loader variants.
#include "tests/server/support/sv_fixture.h"

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"

namespace {

class SvGameTest : public ServerTest {};

// The skeletal and renderer slots of the module's table each reach the
// renderer's slot named for them, loaded from `re` when called.
CKrael2Info_v *seenList;
int seenIndex;
int RecordRemove(CKrael2Info_v &list, int modelIndex) {
    seenList = &list;
    seenIndex = modelIndex;
    return 7;
}
float RecordPain(float *pos) { return pos[0] * 2; }

TEST(SvGameImports, ForwardersReachTheRenderersSlots) {
    gameimport_t import;
    SV_FillGameImports(&import);
    void *const *slots = reinterpret_cast<void *const *>(&import);
    for (int i = 45; i <= 130; i++) {
        if (i >= 118 && i <= 120)
            continue;
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    const rendererExports_t saved = re;
    re.K2API_RemoveKrael2Model = RecordRemove;
    re.IsOutsideCausingPain = RecordPain;
    CKrael2Info_v list;
    EXPECT_EQ(import.K2API_RemoveKrael2Model(list, 3), 7);  // slot 56
    EXPECT_EQ(seenList, &list) << "the list passes by reference";
    EXPECT_EQ(seenIndex, 3);
    float at[3] = {4, 0, 0};
    EXPECT_FLOAT_EQ(import.IsOutsideCausingPain(at), 8);  // slot 126
    re.IsOutsideCausingPain = nullptr;
    EXPECT_FLOAT_EQ(import.IsOutsideCausingPain(at), 0) << "no renderer: nothing";
    re = saved;
}

// Each load failure is a drop that shuts the server down and leaves no
// module loaded, so the next map loads afresh.
TEST_F(SvGameTest, ModulesThatCannotServeAreRefusedWithADrop) {
    struct Case {
        const char *variant;
        const char *message;
        const char *printed;
    };
    const Case cases[] = {
        {"v7", "game is version 7, not 8",
         "Sys_GetGameAPI(" ZARVIK_BINARY_DIR "/testgame/v7/Zarvik/vtspgameppc.so): succeeded ...\n"},
        {"noapi", "failed to load game DLL", "------ Unloading Game ------\n"},
        {"nullapi", "failed to load game DLL", "------ Unloading Game ------\n"},
        {"nocgame", "failed to attach to the client DLL", "------ Unloading Game ------\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        StartMap();
        SvUseModule(c.variant);
        std::string printed;
        {
            PrintCapture capture;
            EXPECT_EQ(SvCommand("map tworooms"), c.message);
            printed = capture.Text();
        }
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("ERROR: ") + c.message), std::string::npos) << printed;
        EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
        EXPECT_EQ(ge, nullptr);
        EXPECT_EQ(cgvm, nullptr);
        SvUseModule("");
    }
    StartMap();
    EXPECT_NE(ge, nullptr) << "a good module loads after the failures";
    EXPECT_NE(cgvm, nullptr);
}

TEST_F(SvGameTest, NoModuleOnAnyPathIsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            Cvar_Set2("fs_basepath", "/nonexistent/base", 1);
            Cvar_Set2("fs_game", "mymod", 1);
            SvCommand("map tworooms");
        },
        ::testing::ExitedWithCode(3),
        "Sys_GetGameAPI\\(/nonexistent/base/mymod/vtspgameppc.so\\) failed: .*\n"
        "Sys_GetGameAPI\\(.*/home/mymod/vtspgameppc.so\\) failed: .*\n"
        "Sys_GetGameAPI\\(.*/cd/mymod/vtspgameppc.so\\) failed: .*\n"
        "Sys_GetGameAPI\\(/nonexistent/base/Zarvik/vtspgameppc.so\\) failed: .*\n"
        "Sys_GetGameAPI\\(.*/home/Zarvik/vtspgameppc.so\\) failed: .*\n"
        "Sys_GetGameAPI\\(.*/cd/Zarvik/vtspgameppc.so\\) failed: .*\n"
        ".*Couldn't load game");
}

TEST_F(SvGameTest, PathsTooLongToBuildAreFailedAttemptsAndTheSearchGoesOn) {
    Cvar_Set2("fs_game", std::string(MAX_OSPATH, 'm').c_str(), 1);
    std::string printed;
    {
        PrintCapture capture;
        EXPECT_EQ(SvCommand("map tworooms"), "");
        printed = capture.Text();
    }
    Cvar_Set2("fs_game", "", 1);
    EXPECT_NE(ge, nullptr);
    EXPECT_NE(printed.find("Sys_GetGameAPI() failed: \"path too long\"\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sys_GetGameAPI(" + SvInstallDir() + "/Zarvik/vtspgameppc.so): succeeded ...\n"),
              std::string::npos)
        << printed;
}

TEST_F(SvGameTest, ConsoleCommandsReachTheModuleOnlyWhileTheLevelRuns) {
    Cmd_TokenizeString("tg_door open");
    EXPECT_EQ(SV_GameCommand(), 0) << "no level";
    StartMap();
    Cmd_TokenizeString("tg_door open");
    EXPECT_EQ(SV_GameCommand(), 1);
    Cmd_TokenizeString("nosuchcommand");
    EXPECT_EQ(SV_GameCommand(), 0);
}

TEST_F(SvGameTest, TheModuleWritesItsCameraPathsThroughSlotsOneAndTwo) {
    StartMap();
    PrintCapture capture;
    for (const char *command : {"tg_cam first", "tg_cam second", "tg_camflush"}) {
        Cmd_TokenizeString(command);
        EXPECT_EQ(SV_GameCommand(), 1) << command;
    }
    EXPECT_EQ(capture.Text(),
              "maps/tworooms_cam.map\nmaps/tworooms_cam.map\nflushed all cams to maps/tworooms_cam.map\n");
    void *buffer = nullptr;
    int length = FS_ReadFile("maps/tworooms_cam.map", &buffer);
    ASSERT_GE(length, 0);
    EXPECT_EQ(std::string(static_cast<char *>(buffer), length), "first\nsecond\n");
    FS_FreeFile(buffer);
}

TEST_F(SvGameTest, SendServerCommandTargetsOnlyTheClientNumbersItKnows) {
    StartMap();
    ScriptedClient client;
    client.Connect();
    client.ReceiveTexts();
    ASSERT_EQ(svs.clients->state, CS_CONNECTED);
    int sequence = svs.clients->reliableSequence;
    // Broadcast (-1) reaches only a primed or active client; 0 any state; others nothing.
    SV_SendServerCommand(nullptr, "broadcast");
    EXPECT_EQ(svs.clients->reliableSequence, sequence);
    SV_SendServerCommand(svs.clients, "direct");
    EXPECT_EQ(svs.clients->reliableSequence, sequence + 1);
}

TEST_F(SvGameTest, BrushModelsTakeTheirBoundsFromTheMap) {
    StartMap();
    gentity_s *door = SV_GentityNum(1);
    EXPECT_EQ(door->bmodel, 1);
    vec3_t mins, maxs;
    CM_ModelBounds(cmg, CM_InlineModel(1), mins, maxs);
    SV_SetBrushModel(door, "*1");
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_TRUE(VectorCompare(door->mins, mins) && VectorCompare(door->maxs, maxs));
    EXPECT_EQ(door->contents, CM_ModelContents(CM_InlineModel(1), -1));
    EXPECT_LT(door->mins[0], door->maxs[0]);
    std::string message;
    try {
        SV_SetBrushModel(door, "models/door.md3");
    } catch (const comThrownError_t &) {
        message = com_errorMessage;
        com_errorEntered = 0;
    }
    EXPECT_EQ(message, "SV_SetBrushModel: models/door.md3 isn't a brush model (ent 1)");
}

TEST_F(SvGameTest, VisibilityFollowsClustersAndPortals) {
    StartMap();
    const vec3_t roomA = {-128, 0, 24};
    const vec3_t roomB = {128, 0, 24};
    const vec3_t outside = {-1000, 0, 24};
    // The door's portal starts closed: the rooms see each other's clusters
    // but their areas are apart.
    EXPECT_EQ(SV_inPVSIgnorePortals(roomA, roomB), 1);
    EXPECT_EQ(SV_inPVS(roomA, roomB), 0);
    SvCommand("tg_door open");
    EXPECT_EQ(SV_inPVS(roomA, roomB), 1);
    SvCommand("tg_door close");
    EXPECT_EQ(SV_inPVS(roomA, roomB), 0);
    // The command holds the portal once: a second "open" adds nothing that a
    // "close" would leave behind, and a second "close" takes nothing away.
    SvCommand("tg_door open");
    SvCommand("tg_door open");
    SvCommand("tg_door close");
    EXPECT_EQ(SV_inPVS(roomA, roomB), 0);
    SvCommand("tg_door close");
    SvCommand("tg_door open");
    EXPECT_EQ(SV_inPVS(roomA, roomB), 1);
    SvCommand("tg_door close");
    // A point outside the map lies in no cluster: nothing sees it.
    EXPECT_EQ(SV_inPVSIgnorePortals(roomA, outside), 0);
    EXPECT_EQ(SV_inPVS(roomA, outside), 0);
}

TEST_F(SvGameTest, EntityTokensComeFromTheWorldsEntityString) {
    StartMap();
    char token[64];
    ASSERT_EQ(SV_GetEntityToken(token, sizeof(token)), 1);
    EXPECT_STREQ(token, "{");
    int tokens = 1;
    while (SV_GetEntityToken(token, sizeof(token)))
        tokens++;
    EXPECT_GT(tokens, 6);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(SV_GetEntityToken(token, sizeof(token)), 0) << "the end stays the end";
}

}  // namespace
