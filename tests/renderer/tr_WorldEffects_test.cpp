// Weather zones and world effects: zone snapping and refusal, the cell lookup below zero, the weather cache written,
// read back, regenerated and refused when short, the old file kept when the new one's close fails, the mixed-brush
// drop, the commands' limits (counts past 32 bits included) and the "r_we" cheat gate, a particle wrapping to the
// opposite face of its box, clouds drawn on texture unit 0 alone, the demo map's rain seen only in its outside room
// and its smoke only in its courtyard, and (Engine Device) the demo's fog on the screen.
// Fixture: a temporary home directory, a point-contents stand-in with an "outside" box, a 4 x 4 TGA for the clouds;
// the demo map's collision model (the map tool's tworooms.bsp); the built engine playing the demo map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "renderer/tr_weffects_probe.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

int pointContentsCalls;
int mixedBrushes;  // the stand-in answers "inside" for points with x below 0 when set
int OutsideAboveZero(const vec3_t p, int) {
    pointContentsCalls++;
    if (mixedBrushes && p[0] < 0)
        return 0x10000000;
    return p[2] > 0 ? 0x10000 : 0;
}

class WorldEffectsTest : public RendererTest {
protected:
    void SetUp() override {
        root = MakeTempDir("weather");
        WriteHostFile(root + "/install/base/default.cfg", "// defaults\n");
        Cvar_Set("fs_basepath", (root + "/install").c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();
        RendererTest::SetUp();
        Register();
        const std::vector<unsigned> white(16, 0xFFFFFFFFu);
        for (const char *name : {"gfx/effects/snowpuff1.tga", "gfx/world/rain.tga", "gfx/effects/alpha_smoke2b.tga"})
            TrMemSetFile(name, TrTga(4, 4, white.data()));
        Cvar_Get("mapname", "", 0);
        Cvar_Set("mapname", "t");
        Cvar_Get("sv_mapChecksum", "", 0);
        Cvar_Set("sv_mapChecksum", "1234");
        ri.CM_PointContents = OutsideAboveZero;
        pointContentsCalls = mixedBrushes = 0;
        VectorSet(bmodel.bounds[0], -64, -64, -64);
        VectorSet(bmodel.bounds[1], 64, 64, 64);
        world.bmodels = &bmodel;
        tr.world = &world;
        backEnd.refdef = trRefdef_t{};
        backEnd.refdef.frametime = 50;
        backEnd.viewParms = viewParms_t{};
        for (int k = 0; k < 3; k++)
            backEnd.viewParms.ori.axis[k][k] = 1;
        R_InitWorldEffects();
    }
    void TearDown() override {
        R_InitWorldEffects();
        tr.world = nullptr;
        ri.CM_PointContents = nullptr;
        Cvar_Set("helpUsKex", "0");
        TrMemResetFiles();
        RendererTest::TearDown();
        FS_Shutdown();
        RemoveTempDir(root);
    }
    void Zone(float x0, float y0, float z0, float x1, float y1, float z1) {
        vec3_t mins = {x0, y0, z0}, maxs = {x1, y1, z1};
        R_AddWeatherZone(mins, maxs);
    }
    std::string Home(const std::string &path) const { return root + "/home/base/" + path; }

    std::string root;
    world_t world{};
    bmodel_t bmodel{};
};

TEST_F(WorldEffectsTest, ZonesSnapToWholeCellsAndEmptyOrHugeOnesAreRefused) {
    Zone(-40, 0, 0, 50, 64, 17);
    float mins[3], maxs[3];
    int width, height, depth, bytes;
    ASSERT_TRUE(WE_WeatherZone(0, mins, maxs, &width, &height, &depth, &bytes));
    EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-32, 0, 0}));
    EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{64, 64, 32}));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(bytes, 24);

    struct Case {
        const char *name;
        float box[6];
    } refused[] = {
        {"empty after snapping", {0, 0, 0, 10, 10, 10}},
        {"inverted", {64, 0, 0, 0, 64, 64}},
        {"flat", {0, 0, 32, 64, 64, 32}},
        {"huge", {-65536, -65536, -65536, 65536, 65536, 65536}},
        {"beyond any map", {-1e30f, 0, 0, 1e30f, 64, 64}},
        {"not a number", {NAN, 0, 0, 64, 64, 64}},
    };
    for (const Case &c : refused) {
        Zone(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
        EXPECT_EQ(WE_WeatherZoneCount(), 1) << c.name;
    }
}

TEST_F(WorldEffectsTest, TheFirstCloudFrameWritesTheCacheAndASecondRunReadsIt) {
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("spacedust 0");
    ASSERT_EQ(WE_ParticleCloudCount(), 1);
    vec3_t below = {-10, -10, -10}, above = {-10, -10, 10};
    EXPECT_TRUE(R_IsOutside(above)) << "the point contents before the cache";
    RB_RenderWorldEffects();
    ASSERT_TRUE(WE_CacheReady());
    EXPECT_EQ(pointContentsCalls, 4 * 4 * 32 * 1 + 1);  // every bit of the depth word, and the query before
    ASSERT_TRUE(HostFileExists(Home("maps/t.weather")));
    EXPECT_FALSE(HostFileExists(Home("maps/t.weather.tmp")));
    // Negative coordinates read the cell they lie in: z -10 is in the cell below 0, which is not outside.
    EXPECT_FALSE(R_IsOutside(below));
    EXPECT_TRUE(R_IsOutside(above));

    // The header: version 2, the checksum, one zone and its box, little-endian.
    const std::string file = ReadHostFile(Home("maps/t.weather"));
    ASSERT_EQ(file.size(), 12u + 24 + 1 + 4 * 4 * 4);
    EXPECT_EQ(file.substr(0, 12), std::string("\x02\0\0\0\xd2\x04\0\0\x01\0\0\0", 12));
    EXPECT_EQ(file.substr(12, 4), std::string("\xc0\xff\xff\xff", 4));
    EXPECT_EQ(file[36], 1) << "set bits mean outside";
    // Cell (0, 0) holds the points z = -48, -16, 16, 48, ...: bits 2 to 31 are above 0.
    EXPECT_EQ(file.substr(37, 4), std::string("\xfc\xff\xff\xff", 4));

    R_InitWorldEffects();
    pointContentsCalls = 0;
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("spacedust 0");
    RB_RenderWorldEffects();
    EXPECT_TRUE(WE_CacheReady());
    EXPECT_EQ(pointContentsCalls, 0);
    EXPECT_TRUE(R_IsOutside(above));
    EXPECT_EQ(pointContentsCalls, 0);
}

TEST_F(WorldEffectsTest, ALevelWithoutZonesCachesAZoneOverItsWorldModel) {
    for (const int expectedCalls : {4 * 4 * 32, 0}) {
        R_InitWorldEffects();
        pointContentsCalls = 0;
        R_WorldEffectCommand("spacedust 0");
        PrintCapture print;
        RB_RenderWorldEffects();
        EXPECT_NE(print.Text().find("WARNING: No Weather Zones Encountered\n"), std::string::npos);
        EXPECT_EQ(WE_WeatherZoneCount(), 1);
        EXPECT_EQ(pointContentsCalls, expectedCalls) << "the second run reads the first one's file";
    }
}

TEST_F(WorldEffectsTest, AStaleOrShortCacheIsRegenerated) {
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("spacedust 0");
    RB_RenderWorldEffects();
    const std::string good = ReadHostFile(Home("maps/t.weather"));
    struct Case {
        const char *name;
        const char *checksum;
        std::string file;
    } cases[] = {
        {"new map checksum", "999", good},
        {"short", "1234", good.substr(0, good.size() - 1)},
        {"only a header", "1234", good.substr(0, 8)},
        {"another zone box", "1234", good.substr(0, 12) + std::string("\0\0\0\0", 4) + good.substr(16)},
        {"marking byte not 0 or 1", "1234", good.substr(0, 36) + "\x07" + good.substr(37)},
    };
    for (const Case &c : cases) {
        WriteHostFile(Home("maps/t.weather"), c.file);
        Cvar_Set("sv_mapChecksum", c.checksum);
        R_InitWorldEffects();
        Zone(-64, -64, -64, 64, 64, 64);
        R_WorldEffectCommand("spacedust 0");
        pointContentsCalls = 0;
        PrintCapture print;
        RB_RenderWorldEffects();
        EXPECT_NE(print.Text().find("( Cached weather file \"maps/t.weather\" out of date, regenerating... )"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(pointContentsCalls, 4 * 4 * 32) << c.name;
        EXPECT_EQ(ReadHostFile(Home("maps/t.weather")).size(), good.size()) << c.name;
    }
}

// A stale cache is rewritten; when the disk fills and only the close writes
// the buffered bytes out, the new cache is not moved over the old one.
TEST_F(WorldEffectsTest, ACacheWhoseCloseFailsLeavesTheOldFile) {
    WriteHostFile(Home("maps/t.weather"), "an older cache");
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("spacedust 0");
    PrintCapture print;
    {
        FileSizeLimit limit(16);
        RB_RenderWorldEffects();
    }
    EXPECT_TRUE(WE_CacheReady()) << "the level runs on the cache it built";
    EXPECT_NE(print.Text().find("(Unable to write weather file \"maps/t.weather\"!)\n"), std::string::npos)
        << print.Text();
    EXPECT_EQ(ReadHostFile(Home("maps/t.weather")), "an older cache");
    EXPECT_FALSE(HostFileExists(Home("maps/t.weather.tmp")));
}

TEST_F(WorldEffectsTest, MixedBrushesDropAndLeaveNoCacheBehind) {
    mixedBrushes = 1;
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("spacedust 0");
    EXPECT_EQ(CatchDrop([] { RB_RenderWorldEffects(); }),
              "Weather Effect: Both Indoor and Outdoor brushs encountered in map.\n");
    EXPECT_FALSE(WE_CacheReady());
    EXPECT_FALSE(HostFileExists(Home("maps/t.weather")));
    EXPECT_FALSE(HostFileExists(Home("maps/t.weather.tmp")));
}

TEST_F(WorldEffectsTest, CommandLimitsAndTheCheatGate) {
    for (int i = 0; i < 6; i++)
        R_WorldEffectCommand("spacedust 1");
    EXPECT_EQ(WE_ParticleCloudCount(), 5) << "a sixth cloud is ignored";
    R_WorldEffectCommand("clear");
    EXPECT_EQ(WE_ParticleCloudCount(), 0);

    {
        PrintCapture print;
        R_WorldEffectCommand("spacedust -5");
        R_WorldEffectCommand("spacedust 2000000000");
        EXPECT_NE(print.Text().find("spacedust count -5 out of range"), std::string::npos);
    }
    ASSERT_EQ(WE_ParticleCloudCount(), 2);
    EXPECT_EQ(WE_ParticleCount(0), 0);
    EXPECT_EQ(WE_ParticleCount(1), 20000);
    R_WorldEffectCommand("clear");

    // Counts beyond 32 bits are clamped as read, not wrapped round to a small or negative number first.
    struct {
        const char *command;
        int particles;
    } beyond[] = {{"spacedust 4294967296", 20000},
                  {"spacedust 4294967301", 20000},
                  {"spacedust 99999999999999999999999", 20000},
                  {"spacedust -4294967295", 0}};
    for (const auto &c : beyond) {
        PrintCapture print;
        R_WorldEffectCommand(c.command);
        ASSERT_EQ(WE_ParticleCloudCount(), 1) << c.command;
        EXPECT_EQ(WE_ParticleCount(0), c.particles) << c.command;
        EXPECT_NE(print.Text().find("out of range"), std::string::npos) << c.command;
        R_WorldEffectCommand("clear");
    }

    for (int i = 0; i < 14; i++)
        R_WorldEffectCommand("constantwind ( 1 2 3 )");
    EXPECT_EQ(WE_WindZoneCount(), 12);
    R_WorldEffectCommand("clear");
    R_WorldEffectCommand("windzone ( 0 0 ) ( 1 1 1 )");
    EXPECT_EQ(WE_WindZoneCount(), 0) << "a box that does not parse adds no zone";

    Cvar_Set("helpUsKex", "0");
    RunConsole("r_we rain");
    EXPECT_EQ(WE_ParticleCloudCount(), 0);
    Cvar_Set("helpUsKex", "1");
    RunConsole("r_we rain");
    EXPECT_EQ(WE_ParticleCloudCount(), 1);
    PrintCapture print;
    RunConsole("r_we");
    EXPECT_NE(print.Text().find("Weather Effect: Please enter a valid command.\n\tclear\n"), std::string::npos);
    EXPECT_NE(print.Text().find("\toutsidepain\n"), std::string::npos);
}

TEST_F(WorldEffectsTest, AParticleJustOutsideTheBoxReappearsTenUnitsInsideTheOppositeFace) {
    R_WorldEffectCommand("spacedust 1");
    RB_RenderWorldEffects();  // scatters the particle over the box
    float *p = WE_ParticlePosition(0, 0);
    *WE_ParticleFlags(0, 0) = 0;  // not drawn: it is recycled, not faded out
    VectorSet(p, 1600, 0, 0);     // the box is 1500 around the camera at the origin
    RB_RenderWorldEffects();
    EXPECT_NEAR(p[0], -1490, 1e-3);
    *WE_ParticleFlags(0, 0) = 0;
    VectorSet(p, 2100, 0, 0);  // more than 500 beyond: anywhere in the box
    RB_RenderWorldEffects();
    EXPECT_GT(p[0], -1500);
    EXPECT_LT(p[0], 1500);
}

// Clouds draw one vertex at a time: a second texture unit that the batch
// before left on (as a lightmapped batch does until the next draw) is off.
TEST_F(WorldEffectsTest, RainDrawsOnTheFirstTextureUnitAlone) {
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("rain");
    ASSERT_EQ(WE_ParticleCloudCount(), 1);
    TrLeaveSecondUnitPending();
    RB_RenderWorldEffects();
    const TrBegins begins = TrCountBegins();
    EXPECT_GT(begins.total, 0);
    EXPECT_EQ(begins.withSecondUnit, 0);
}

// The clouds draw two-sided through the state cache: after them GL and the
// cache agree, so that a two-sided batch that follows is not culled.
TEST_F(WorldEffectsTest, CloudsChangeFaceCullingOnlyThroughTheStateCache) {
    Zone(-64, -64, -64, 64, 64, 64);
    R_WorldEffectCommand("rain");
    ASSERT_EQ(WE_ParticleCloudCount(), 1);
    backEnd.projection2D = 0;
    for (int before : {CT_TWO_SIDED, CT_FRONT_SIDED}) {
        SCOPED_TRACE(before);
        GL_Cull(before);
        fakeGL.Clear();
        RB_RenderWorldEffects();
        EXPECT_TRUE(TrCullCacheAgrees(before != CT_TWO_SIDED));
    }
}

// The demo's weather: the test game's zone over both rooms, room B filled by its outside brush. Rain particles in
// front of the camera fade in only where the cells say outside: looking into room A none shows, looking into room B
// every one that shows is in room B, below its sky.
TEST_F(WorldEffectsTest, DemoRainShowsInRoomBOnly) {
    MakeParentDirs(root + "/install/base/maps/tworooms.bsp");
    WriteHostFile(root + "/install/base/maps/tworooms.bsp", ReadHostFile(ZARVIK_BINARY_DIR "/base/maps/tworooms.bsp"));
    int checksum = 0;
    CM_LoadMap("maps/tworooms.bsp", 0, &checksum, 0);
    ri.CM_PointContents = CM_PointContents;
    Cvar_Set("mapname", "tworooms");
    R_WorldEffectCommand("zone ( -256 -128 0 ) ( 256 128 128 )");
    R_WorldEffectCommand("rain");
    VectorSet(backEnd.viewParms.ori.origin, 0, 0, 64);
    vec3_t roomA = {-128, 0, 64}, roomB = {128, 0, 64};
    for (const float forward : {-1.0f, 1.0f}) {
        VectorSet(backEnd.viewParms.ori.axis[0], forward, 0, 0);
        VectorSet(backEnd.viewParms.ori.axis[1], 0, forward, 0);
        for (int frame = 0; frame < 40; frame++)
            RB_RenderWorldEffects();
        int visible = 0, stray = 0;
        for (int i = 0; i < WE_ParticleCount(0); i++) {
            if (!(*WE_ParticleFlags(0, i) & 1))
                continue;
            const float *p = WE_ParticlePosition(0, i);
            visible++;
            if (!(p[0] > 0 && p[2] > 0 && p[2] < 128))
                stray++;
        }
        if (forward < 0)
            EXPECT_EQ(visible, 0) << "room A is inside";
        else
            EXPECT_GT(visible, 0) << "room B is outside";
        EXPECT_EQ(stray, 0);
    }
    EXPECT_FALSE(R_IsOutside(roomA));
    EXPECT_TRUE(R_IsOutside(roomB));
    CM_ClearMap();
}

// The smoke clouds on the demo map with both of the test game's zones: a particle 70 units wide shows only amid a
// block of 5 x 5 x 5 outside cells, one 100 wide amid 7 x 7 x 7, so none shows in room B (4 cells high) and every
// one that shows in the courtyard (x 1024..2048, y -512..512, z 0..512) keeps that far from its walls, floor and sky.
TEST_F(WorldEffectsTest, DemoSmokeShowsInTheCourtyardAwayFromItsWalls) {
    MakeParentDirs(root + "/install/base/maps/tworooms.bsp");
    WriteHostFile(root + "/install/base/maps/tworooms.bsp", ReadHostFile(ZARVIK_BINARY_DIR "/base/maps/tworooms.bsp"));
    int checksum = 0;
    CM_LoadMap("maps/tworooms.bsp", 0, &checksum, 0);
    ri.CM_PointContents = CM_PointContents;
    Cvar_Set("mapname", "tworooms");
    const struct {
        const char *command;
        float reach;  // how far a shown particle's centre keeps from the courtyard's faces: its block less a cell
    } clouds[] = {{"sand", 32}, {"fog", 32}, {"heavyrainfog", 64}, {"light_fog", 64}};
    for (const auto &cloud : clouds) {
        R_InitWorldEffects();
        R_WorldEffectCommand("zone ( -256 -128 0 ) ( 256 128 128 )");
        R_WorldEffectCommand("zone ( 1024 -512 0 ) ( 2048 512 512 )");
        R_WorldEffectCommand(cloud.command);
        ASSERT_EQ(WE_ParticleCloudCount(), 1) << cloud.command;
        VectorSet(backEnd.viewParms.ori.axis[0], 1, 0, 0);
        for (const bool courtyard : {false, true}) {
            if (courtyard)
                VectorSet(backEnd.viewParms.ori.origin, 1536, 0, 256);
            else
                VectorSet(backEnd.viewParms.ori.origin, 64, 0, 64);
            for (int frame = 0; frame < 40; frame++)
                RB_RenderWorldEffects();
            int visible = 0, stray = 0;
            for (int i = 0; i < WE_ParticleCount(0); i++) {
                if (!(*WE_ParticleFlags(0, i) & 1))
                    continue;
                const float *p = WE_ParticlePosition(0, i);
                const float r = cloud.reach;
                visible++;
                if (!(p[0] > 1024 + r && p[0] < 2048 - r && p[1] > -512 + r && p[1] < 512 - r && p[2] > r &&
                      p[2] < 512 - r))
                    stray++;
            }
            if (courtyard)
                EXPECT_GT(visible, 0) << cloud.command << " in the courtyard";
            else
                EXPECT_EQ(visible, 0) << cloud.command << " in room B";
            EXPECT_EQ(stray, 0) << cloud.command;
        }
    }
    CM_ClearMap();
}

// The running demo in its courtyard, looking east from its middle at the far wall (512 units ahead, its top 160 rows
// above the picture's middle): "fog" blends dark grey puffs over what is behind them, so below the sky (which drifts)
// the picture with the fog is darker in many places and brighter in none. The test game's rain is cleared first, and
// the first picture taken 200 frames (at least 1.6 seconds at 125 frames a second) after the level has loaded, once the
// screen dissolve (750 ms) that follows the load is over.
TEST(WorldEffectsEngineDevice, FogDarkensTheDemoCourtyard) {
    const std::string home = MakeTempDir("fogshots");
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set fs_homepath '" +
        home +
        "' +set r_mode 3 +set con_notifytime 0 +set helpUsKex 1 +set cg_viewpos '1536 0 256 0' +devmap tworooms "
        "+wait 200 +r_we clear +wait 10 +screenshot_tga clear +r_we fog +wait 60 +screenshot_tga fog +quit 2>&1");
    const std::string clear = ReadHostFile(home + "/base/screenshots/clear.tga");
    const std::string fog = ReadHostFile(home + "/base/screenshots/fog.tga");
    RemoveTempDir(home);
    ASSERT_EQ(clear.size(), 18u + 640 * 480 * 3) << output;
    ASSERT_EQ(fog.size(), clear.size()) << output;
    int darker = 0, brighter = 0;
    for (int y = 90; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            const auto [r0, g0, b0] = ShotPixel(clear, x, y);
            const auto [r1, g1, b1] = ShotPixel(fog, x, y);
            if (r1 > r0 + 1 || g1 > g0 + 1 || b1 > b0 + 1)
                brighter++;
            else if (r1 + g1 + b1 < r0 + g0 + b0)
                darker++;
        }
    }
    EXPECT_GT(darker, 2000) << "the fog shows";
    EXPECT_EQ(brighter, 0);
}

}  // namespace
