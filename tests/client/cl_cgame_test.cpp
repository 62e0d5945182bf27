// The client game's call gate: the older title's numbers converted by the
// runs of the conversion table, bad numbers, pointer-sized arguments, the
// module's zone blocks, the glconfig copy, the localised-text calls, user
// commands by number, and calls into a missing module.
// Fixture: the started engine of tests/client/support; system calls are made
// here as the module makes them, through VM_DllSyscall.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cvar.h"
#include "common/zone.h"
#include "tests/client/support/cl_fixture.h"

intptr_t CL_CgameSystemCalls(intptr_t *args);
int CL_ConvertVT2SysCall(unsigned n);

namespace {

intptr_t Syscall(intptr_t n, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0) {
    return VM_DllSyscall(n, a0, a1, a2, a3, 0, 0, 0, 0, 0, 0);
}

class ClCgameTest : public ::testing::Test {
protected:
    void SetUp() override { ClStopLevel(); }
};

TEST_F(ClCgameTest, OlderNumbersMapByTheRunsOfTheTable) {
    struct Run {
        int first, last, engine;
    };
    // The runs of the conversion, older numbers to the engine's.
    const Run runs[] = {
        {0, 16, 0},      {17, 30, 20},    {31, 47, 35},    {48, 49, 53},    {50, 55, 56},    {56, 56, 118},
        {57, 60, 62},    {61, 66, 67},    {67, 95, 74},    {96, 102, 105},  {103, 104, 113}, {105, 105, 119},
        {106, 106, 115}, {107, 107, 120}, {108, 108, 116}, {109, 111, 121},
    };
    int covered = 0;
    for (const Run &r : runs)
        for (int n = r.first; n <= r.last; n++, covered++)
            EXPECT_EQ(CL_ConvertVT2SysCall(n), r.engine + n - r.first) << n;
    EXPECT_EQ(covered, 112);
    EXPECT_EQ(CL_ConvertVT2SysCall(112), -1);
    EXPECT_EQ(CL_ConvertVT2SysCall(static_cast<unsigned>(-1)), -1);

    // The dispatcher leaves the converted number in the block.
    intptr_t block[11] = {VT2_CG_MILLISECONDS};
    CL_CgameSystemCalls(block);
    EXPECT_EQ(block[0], 2);
    intptr_t shot[11] = {VT2_CG_R_DRAWSCREENSHOT};
    CL_CgameSystemCalls(shot);
    EXPECT_EQ(shot[0], 118);
}

TEST_F(ClCgameTest, NumbersOutsideTheOlderTableAreBadTraps) {
    // Compared unsigned and pointer-wide: the upper half of a 64-bit number counts.
    std::vector<intptr_t> numbers = {112, -1, INTPTR_MIN};
    for (intptr_t n : numbers) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ClCatchDrop([n] { Syscall(n); }), "Bad cgame system trap: -1");
    }
    EXPECT_EQ(ClCatchDrop([] { Syscall(VT2_CG_ERROR, reinterpret_cast<intptr_t>("module says no")); }),
              "^1module says no");
}

TEST_F(ClCgameTest, PointersAboveFourGigabytesPassIntact) {
    static const char text[] = "printed from read-only data\n";
    if (sizeof(void *) > 4) {
        EXPECT_GT(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(text)), 0xffffffffull)
            << "this host loads programs high";
    }
    PrintCapture capture;
    Syscall(VT2_CG_PRINT, reinterpret_cast<intptr_t>(text));
    EXPECT_EQ(capture.Text(), text);

    vmCvar_t mirror;
    Syscall(VT2_CG_CVAR_REGISTER, reinterpret_cast<intptr_t>(&mirror), reinterpret_cast<intptr_t>("cg_gate_test"),
            reinterpret_cast<intptr_t>("17"), 0);
    EXPECT_EQ(mirror.integer, 17);
}

TEST_F(ClCgameTest, TheModulesZoneBlocksAreAlignedAndChecked) {
    void *block = reinterpret_cast<void *>(Syscall(VT2_CG_Z_MALLOC, 24, TAG_G_ALLOC));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(Z_IsFromZone(block, TAG_G_ALLOC));
    Syscall(VT2_CG_Z_FREE, reinterpret_cast<intptr_t>(block));

    EXPECT_EQ(ClCatchDrop([] { Syscall(VT2_CG_Z_MALLOC, -1, TAG_G_ALLOC); }), "CG_Z_MALLOC: bad size -1");
    EXPECT_EQ(ClCatchDrop([] { Syscall(VT2_CG_Z_MALLOC, 8, TAG_COUNT); }), "CG_Z_MALLOC: bad tag 40");
    EXPECT_EQ(ClCatchDrop([] { Syscall(VT2_CG_Z_MALLOC, 8, -3); }), "CG_Z_MALLOC: bad tag -3");
}

TEST_F(ClCgameTest, TheGlconfigIsCopiedWhole) {
    memset(&cls.glconfig, 0x5a, sizeof(cls.glconfig));
    glconfig_t copy;
    memset(&copy, 0, sizeof(copy));
    Syscall(VT2_CG_GETGLCONFIG, reinterpret_cast<intptr_t>(&copy));
    EXPECT_EQ(memcmp(&copy, &cls.glconfig, sizeof(copy)), 0);
    memset(&cls.glconfig, 0, sizeof(cls.glconfig));
}

TEST_F(ClCgameTest, LocalisedTextCallsCopyTheTextOrQuestionMarks) {
    char buffer[32] = "untouched";
    // A reference with no text: "??" and length 0; without a buffer only the length.
    EXPECT_EQ(Syscall(VT2_CG_SP_GETSTRINGTEXTSTRING, reinterpret_cast<intptr_t>("CON_TEXT_NOSUCH"),
                      reinterpret_cast<intptr_t>(buffer), sizeof(buffer)),
              0);
    EXPECT_STREQ(buffer, "??");
    EXPECT_EQ(Syscall(VT2_CG_SP_GETSTRINGTEXTSTRING, reinterpret_cast<intptr_t>("CON_TEXT_SKIPPING"),
                      reinterpret_cast<intptr_t>(buffer), 8),
              21);
    EXPECT_STREQ(buffer, "Skippin");
    EXPECT_EQ(Syscall(VT2_CG_SP_GETSTRINGTEXTSTRING, reinterpret_cast<intptr_t>("CON_TEXT_SKIPPING"), 0, 0), 21);

    // No menus exist while the menu UI is not there: the item text call finds
    // nothing and leaves the 256-byte buffer alone.
    char item[256] = "kept";
    EXPECT_EQ(Syscall(VT2_CG_MENU_ITEM_TEXT, reinterpret_cast<intptr_t>("hud"), reinterpret_cast<intptr_t>("ammo"),
                      reinterpret_cast<intptr_t>(item)),
              0);
    EXPECT_STREQ(item, "kept");
}

TEST_F(ClCgameTest, UserCommandsByNumber) {
    cl.cmdNumber = 100;
    for (int i = 0; i < CMD_BACKUP; i++)
        cl.cmds[i].serverTime = i;
    EXPECT_EQ(CL_GetCurrentCmdNumber(), 100);
    EXPECT_EQ(Syscall(VT2_CG_GETCURRENTCMDNUMBER), 100);
    usercmd_s cmd;
    EXPECT_EQ(Syscall(VT2_CG_GETUSERCMD, 100, reinterpret_cast<intptr_t>(&cmd)), 1);
    EXPECT_EQ(cmd.serverTime, 100 & CMD_MASK);
    EXPECT_EQ(Syscall(VT2_CG_GETUSERCMD, 37, reinterpret_cast<intptr_t>(&cmd)), 1);
    EXPECT_EQ(Syscall(VT2_CG_GETUSERCMD, 36, reinterpret_cast<intptr_t>(&cmd)), 0) << "64 back: overwritten";
    EXPECT_EQ(ClCatchDrop([&] { Syscall(VT2_CG_GETUSERCMD, 101, reinterpret_cast<intptr_t>(&cmd)); }),
              "CL_GetUserCmd: 101 >= 100");
    EXPECT_EQ(Syscall(VT2_CG_GETCURRENTCMDNUMBER), 0) << "the drop's disconnect cleared the level";
}

TEST_F(ClCgameTest, SoundsWaitUntilTheClientGameHasStarted) {
    cls.cgameStarted = 0;
    EXPECT_EQ(Syscall(27, 0, 1, 0, 5), 0);  // start a sound
    EXPECT_EQ(Syscall(28, 5, 0), 0);        // start a local sound
}

TEST_F(ClCgameTest, WithNoModuleEveryCallAnswersMinusOne) {
    ASSERT_EQ(cgvm, nullptr);
    EXPECT_EQ(VM_Call(cgvm, CG_INIT), -1);
    EXPECT_EQ(VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, 1000, 0, 0), -1);
    cls.state = CONN_ACTIVE;
    EXPECT_EQ(CL_GameCommand(), -1);
    cls.state = CONN_PRIMED;
    EXPECT_EQ(CL_GameCommand(), 0) << "only an active client asks the module";
    cls.state = CONN_DISCONNECTED;
}

}  // namespace
