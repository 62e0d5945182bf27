// Console variables: names and buckets, protections, latching, owners,
// re-registration, toggles, ranges, flags, listings, module mirrors, the
// written configuration lines, info strings, restart, defrag and a full
// table. Fixture: variables made in the test; the command layer runs as the
// engine has it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <sstream>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "tests/common/support/command_support.h"

namespace {

// Returns what one console line printed. The capture has to exist before the command runs, and its
// text is copied into the returned string before the capture ends with the scope.
std::string Exec(const std::string &line) {
    PrintCapture capture;
    Cmd_ExecuteString(line.c_str());
    return capture.Text();
}

// The first Cvar_Get creates the variable, and the second finds the same record because both the
// hash and the comparison ignore case. The later spelling and the later default change neither the
// stored name nor the value. For the one letter, 97 * 119 = 11543, and 11543 - 22 * 512 = 279 is
// the bucket.
TEST(Cvar, NamesDifferingInCaseAreOneVariableInOneBucket) {
    cvar_t *lower = Cvar_Get("a", "1", 0);
    cvar_t *upper = Cvar_Get("A", "2", 0);
    EXPECT_EQ(lower, upper);
    EXPECT_STREQ(upper->name, "a");
    EXPECT_STREQ(upper->string, "1");
    EXPECT_EQ(lower->hashIndex, 279);  // (97 * 119) & 511

    // Bytes above 127 count as negative, as the target's signed characters do:
    // -23 * 119 = -2737, whose low 9 bits are 335.
    EXPECT_EQ(Cvar_Get("\xe9", "", 0)->hashIndex, 335);
    EXPECT_EQ(Cvar_Get("", "", 0)->hashIndex, 0);
}

// A name containing a semicolon or a double quote is replaced by BADNAME before the lookup, so two
// unrelated bad names end up sharing one record. The warning is printed on each call and shows the
// name as it was passed in.
TEST(Cvar, InvalidNamesShareBadname) {
    PrintCapture capture;
    cvar_t *a = Cvar_Get("bad;name", "1", 0);
    cvar_t *b = Cvar_Get("bad\"name", "2", 0);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name, "BADNAME");
    EXPECT_EQ(capture.Text(), "invalid cvar name string: bad;name\ninvalid cvar name string: bad\"name\n");
}

// EXPECT_EXIT runs the block in a child process and matches only what that child writes to stderr.
// That is why PrintToStderr comes first: without it the message would not reach the pattern. The
// child must end with exit code 3.
TEST(Cvar, NullParameterIsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            Cvar_Get("x", nullptr, 0);
        },
        ::testing::ExitedWithCode(3), "Cvar_Get: NULL parameter");
}

// The last argument of Cvar_Set2 is the force flag. With false, a protected variable prints its
// refusal and keeps its value, while Cvar_Set goes through as a forced set.
TEST(Cvar, ProtectionsRefuseUnforcedSets) {
    Cvar_Get("prot_rom", "r", CVAR_ROM);
    Cvar_Get("prot_wp", "w", CVAR_WRITE_PROTECTED);
    Cvar_Get("prot_romlatch", "x", CVAR_ROM | CVAR_LATCHED);
    PrintCapture capture;
    Cvar_Set2("prot_rom", "2", false);
    Cvar_Set2("prot_wp", "2", false);
    Cvar_Set2("prot_romlatch", "2", false);  // read only wins over latched
    EXPECT_EQ(capture.Text(), "prot_rom is read only.\nprot_wp is write protected.\nprot_romlatch is read only.\n");
    EXPECT_STREQ(Cvar_VariableString("prot_rom"), "r");
    EXPECT_STREQ(Cvar_VariableString("prot_wp"), "w");

    Cvar_Set("prot_rom", "forced");  // the engine may
    EXPECT_STREQ(Cvar_VariableString("prot_rom"), "forced");
}

// The console may change a cheat-protected variable only while helpUsKex is nonzero. The first
// refusal therefore relies on helpUsKex still being 0 when the test begins.
TEST(Cvar, CheatProtectionFollowsHelpUsKex) {
    cvar_t *timescale = Cvar_Get("timescale", "1", CVAR_CHEAT_PROTECTED);
    EXPECT_EQ(Exec("timescale 2"), "timescale is cheat protected.\n");
    EXPECT_STREQ(timescale->string, "1");

    Cvar_Set("helpUsKex", "1");
    EXPECT_EQ(Exec("timescale 2"), "");
    EXPECT_STREQ(timescale->string, "2");

    // After helpUsKex goes back to 0, Cvar_SetCheatState is run to put cheat-protected variables
    // back to their defaults, so the "2" set from the console does not outlast the cheat mode.
    Cvar_Set("helpUsKex", "0");
    Cvar_SetCheatState();
    EXPECT_STREQ(timescale->string, "1");
}

TEST(Cvar, LatchedValueWaitsForTheOwner) {
    cvar_t *var = Cvar_Get("r_latchtest", "1", CVAR_LATCHED);
    // Taken before the console set, because a latched change already raises the modification count
    // by one although string and integer keep their old values. Code that watches the count must
    // not assume that the current value has changed.
    int count = var->modificationCount;
    EXPECT_EQ(Exec("r_latchtest 2"), "r_latchtest will be changed upon restarting.\n");
    EXPECT_STREQ(var->string, "1");
    EXPECT_EQ(var->integer, 1);
    EXPECT_STREQ(var->latchedString, "2");
    EXPECT_EQ(var->modificationCount, count + 1);

    EXPECT_EQ(Exec("r_latchtest 2"), "");  // already pending
    EXPECT_EQ(Exec("r_latchtest 3"), "r_latchtest will be changed upon restarting.\n");
    EXPECT_STREQ(var->latchedString, "3");  // the newer pending value replaces the older
    EXPECT_STREQ(var->string, "1");
    EXPECT_EQ(Exec("r_latchtest 1"), "");  // back to the current value: pending dropped
    EXPECT_EQ(var->latchedString, nullptr);

    Exec("r_latchtest 3");
    // Registering the variable again is what applies a pending value: "3" moves into string,
    // integer follows, and latchedString becomes null. The default "1" passed here does not
    // override it, and the record stays the same, so pointers already held remain valid.
    EXPECT_EQ(Cvar_Get("r_latchtest", "1", CVAR_LATCHED), var);  // the owner restarts
    EXPECT_STREQ(var->string, "3");
    EXPECT_EQ(var->integer, 3);
    EXPECT_EQ(var->latchedString, nullptr);

    // A forced set of another value drops the pending one.
    Exec("r_latchtest 4");
    // A forced set skips latching, so "5" becomes current at once. Had "4" stayed pending, the
    // next registration would have overwritten the newer value.
    Cvar_Set("r_latchtest", "5");
    EXPECT_STREQ(var->string, "5");
    EXPECT_EQ(var->latchedString, nullptr);
}

TEST(Cvar, OwnerTakesOverAUserCreatedVariable) {
    Exec("set uc_plain 5");
    cvar_t *var = Cvar_FindVar("uc_plain");
    ASSERT_NE(var, nullptr);
    EXPECT_TRUE(var->flags & CVAR_USER_CREATED);
    // Taking over keeps the user's value "5" but adopts the engine's default as resetString, so a
    // later reset gives "1". The flags become exactly those passed in, which removes
    // CVAR_USER_CREATED and with it the right to unset the variable.
    EXPECT_EQ(Cvar_Get("uc_plain", "1", CVAR_ARCHIVE), var);
    EXPECT_STREQ(var->string, "5");
    EXPECT_STREQ(var->resetString, "1");
    EXPECT_EQ(var->flags, CVAR_ARCHIVE);

    // For a read-only variable the engine's value wins.
    Exec("set uc_rom 5");
    cvar_t *rom = Cvar_Get("uc_rom", "1", CVAR_ROM);
    EXPECT_STREQ(rom->string, "1");
}

// Each repeated Cvar_Get can take CVAR_KEEP_IF_REREGISTERED and CVAR_MODULE_CREATED away but
// cannot add them. The flags go from both, to CVAR_MODULE_CREATED alone, to 0, because the third
// call omits CVAR_MODULE_CREATED and its CVAR_KEEP_IF_REREGISTERED is not accepted.
TEST(Cvar, ReregistrationFlags) {
    cvar_t *var = Cvar_Get("rereg", "1", CVAR_KEEP_IF_REREGISTERED | CVAR_MODULE_CREATED);
    Cvar_Get("rereg", "1", CVAR_MODULE_CREATED);
    EXPECT_EQ(var->flags, CVAR_MODULE_CREATED);  // a creation without it removes it
    Cvar_Get("rereg", "1", CVAR_KEEP_IF_REREGISTERED);
    EXPECT_EQ(var->flags, 0);  // neither comes back once gone

    Cvar_Get("engine_owned", "1", 0);
    cvar_t *engine = Cvar_Get("engine_owned", "1", CVAR_MODULE_CREATED);
    EXPECT_EQ(engine->flags, 0);  // a module does not take over an engine variable
}

// With a list of values, toggle looks up the current value and sets the one after it, wrapping
// from the last to the first. A current value that is not in the list, such as "zzz", leads to the
// first entry.
TEST(Cvar, ToggleCyclesThroughItsValues) {
    Cvar_Get("r_x", "a", 0);
    struct Case {
        const char *before;
        const char *after;
    } cases[] = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"zzz", "a"}};
    for (const Case &c : cases) {
        Cvar_Set("r_x", c.before);
        Exec("toggle r_x a b c");
        EXPECT_STREQ(Cvar_VariableString("r_x"), c.after) << c.before;
    }

    // Without a list, toggle switches between 0 and 1, and the variable's name followed by "!"
    // does the same. A list of a single value is refused, since there is no next value to move to.
    Cvar_Set("r_x", "0");
    Exec("toggle r_x");
    EXPECT_STREQ(Cvar_VariableString("r_x"), "1");
    Exec("toggle r_x");
    EXPECT_STREQ(Cvar_VariableString("r_x"), "0");
    Exec("r_x !");
    EXPECT_STREQ(Cvar_VariableString("r_x"), "1");
    EXPECT_EQ(Exec("toggle r_x a"), "toggle: nothing to toggle to\n");
    EXPECT_EQ(Exec("toggle"), "usage: toggle <variable> [value1, value2, ...]\n");
}

TEST(Cvar, RangeCorrectsValuesWithAWarning) {
    cvar_t *var = Cvar_Get("rng_int", "5", 0);
    Cvar_CheckRange(var, 0, 10, true);
    // The cases run in order on one variable, so each starts from the result of the one before.
    // After "7", the value "abc" gives "5", which shows that text falls back to the default and
    // not to the previous value. "12.5" breaks two rules, yet it gives one combined warning and
    // ends at the maximum, and "2.9" is cut to 2 rather than rounded to 3.
    struct Case {
        const char *value;
        const char *result;
        const char *printed;
    } cases[] = {
        {"7", "7", ""},
        {"abc", "5", "WARNING: cvar 'rng_int' must be numeric, setting to 5\n"},
        {"12.5", "10", "WARNING: cvar 'rng_int' must be integral and is out of range (max 10), setting to 10\n"},
        {"-3", "0", "WARNING: cvar 'rng_int' out of range (min 0), setting to 0\n"},
        {"2.9", "2", "WARNING: cvar 'rng_int' must be integral, setting to 2\n"},
        // NaN would pass every range test: it counts as not a number.
        {"nan", "5", "WARNING: cvar 'rng_int' must be numeric, setting to 5\n"},
    };
    for (const Case &c : cases) {
        PrintCapture capture;
        Cvar_Set2("rng_int", c.value, false);
        EXPECT_STREQ(var->string, c.result) << c.value;
        EXPECT_EQ(capture.Text(), c.printed) << c.value;
    }

    cvar_t *fraction = Cvar_Get("rng_float", "1", 0);
    // With the integral argument false, fractions are allowed and only the limits apply. The
    // corrected value is written with six decimals, so the string reads "1.500000" and not "1.5".
    Cvar_CheckRange(fraction, 0.5f, 1.5f, false);
    PrintCapture capture;
    Cvar_Set2("rng_float", "2", false);
    EXPECT_STREQ(fraction->string, "1.500000");
    EXPECT_EQ(capture.Text(), "WARNING: cvar 'rng_float' out of range (max 1.500000), setting to 1.500000\n");

    // Setting a range corrects the present value at once.
    cvar_t *wide = Cvar_Get("rng_now", "20", 0);
    Cvar_CheckRange(wide, 0, 10, true);
    EXPECT_STREQ(wide->string, "10");
}

TEST(Cvar, SetValueWritesWholeNumbersAndAnyFloat) {
    // A float equal to a whole number that fits an int is written without decimals, and other
    // values get six decimals. Nothing registers setvalue_x beforehand, so the first Cvar_SetValue
    // also creates it.
    struct Case {
        float value;
        const char *text;
    } cases[] = {
        {5.0f, "5"},
        {-2.0f, "-2"},
        {2.5f, "2.500000"},
        {1e10f, "10000000000.000000"},  // whole, but beyond the int range
    };
    for (const Case &c : cases) {
        Cvar_SetValue("setvalue_x", c.value);
        EXPECT_STREQ(Cvar_VariableString("setvalue_x"), c.text);
    }
    Cvar_SetValue("setvalue_x", FLT_MAX);
    // With its terminator this text takes 47 bytes, so a formatting buffer of 32 bytes would be
    // too small for it. Reading the string back must still give FLT_MAX.
    EXPECT_EQ(strlen(Cvar_VariableString("setvalue_x")), 46u);  // 39 digits, point, 6 decimals
    EXPECT_FLOAT_EQ(Cvar_VariableValue("setvalue_x"), FLT_MAX);

    Cvar_Get("setvalue_rom", "0", CVAR_ROM);
    PrintCapture capture;
    // Cvar_SetValue2 obeys the same force rule as Cvar_Set2: the unforced call leaves "0" in place
    // and the forced one writes "3". The capture keeps the refusal out of the test output.
    Cvar_SetValue2("setvalue_rom", 3.0f, false);
    EXPECT_STREQ(Cvar_VariableString("setvalue_rom"), "0");
    Cvar_SetValue2("setvalue_rom", 3.0f, true);
    EXPECT_STREQ(Cvar_VariableString("setvalue_rom"), "3");
}

TEST(Cvar, FlagsAnswerBits) {
    // A missing variable is reported by the top bit alone, so the result is negative and has to be
    // tested before other bits are read. For an existing variable, 0x40000000 is added while its
    // modified field is set, which is already the case right after creation.
    EXPECT_EQ(Cvar_Flags("no_such_variable"), static_cast<int>(0x80000000u));
    cvar_t *var = Cvar_Get("flags_x", "1", CVAR_ARCHIVE);
    EXPECT_EQ(Cvar_Flags("flags_x"), CVAR_ARCHIVE | 0x40000000);
    var->modified = 0;
    EXPECT_EQ(Cvar_Flags("flags_x"), CVAR_ARCHIVE);
}

TEST(Cvar, SetCommandsAddTheirFlagEvenWhenRefused) {
    Exec("seta seta_new bar");
    cvar_t *var = Cvar_FindVar("seta_new");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->flags, CVAR_USER_CREATED | CVAR_ARCHIVE);
    EXPECT_EQ(Exec("unset seta_new"), "");
    EXPECT_EQ(Cvar_FindVar("seta_new"), nullptr);

    Cvar_Get("sets_rom", "r", CVAR_ROM);
    // Cleared so that the bit found below can only come from the refused command. The value is
    // protected, but the server info flag is still added to the variable and recorded in
    // cvar_modifiedFlags.
    cvar_modifiedFlags = 0;
    EXPECT_EQ(Exec("sets sets_rom x"), "sets_rom is read only.\n");
    EXPECT_EQ(Cvar_FindVar("sets_rom")->flags, CVAR_ROM | CVAR_SERVER_INFO);
    EXPECT_TRUE(cvar_modifiedFlags & CVAR_SERVER_INFO);

    // All words after the name are joined with spaces into one value, so no quotes are needed.
    Exec("setu setu_x several words here");
    EXPECT_STREQ(Cvar_VariableString("setu_x"), "several words here");
    EXPECT_TRUE(Cvar_Flags("setu_x") & CVAR_USER_INFO);

    EXPECT_EQ(Exec("set"), "usage: set <variable> <value>\n");
    // The variable was made through Cvar_Get and so lacks CVAR_USER_CREATED. Unset deletes only
    // user-created variables.
    EXPECT_EQ(Exec("unset sets_rom"), "Error: unset: Variable sets_rom is not user created.\n");
    EXPECT_EQ(Exec("unset"), "Usage: unset <varname>\n");
    EXPECT_EQ(Exec("print no_such_variable"), "Cvar no_such_variable does not exist.\n");
}

TEST(Cvar, PrintAndListFormats) {
    Cvar_Get("show_x", "v", CVAR_ARCHIVE | CVAR_LATCHED);
    // Setting a latched variable to the value it already has leaves nothing pending, so the next
    // print has no latched line.
    EXPECT_EQ(Exec("set show_x v"), "");
    EXPECT_EQ(Exec("print show_x"), "^9Cvar ^7show_x = ^9\"^7v^9\"^7, ^7the default\n");
    Exec("show_x w");
    // The text "the default" stands in for the default's value while the current value equals it.
    // A pending value goes on a line of its own and does not affect that comparison, which still
    // uses "v".
    EXPECT_EQ(Exec("show_x"), "^9Cvar ^7show_x = ^9\"^7v^9\"^7, ^7the default\n     latched = ^9\"^7w^9\"\n");
    Cvar_Get("show_x", "v", 0);  // w takes effect
    EXPECT_EQ(Exec("show_x"), "^9Cvar ^7show_x = ^9\"^7w^9\"^7, ^7default = ^9\"^7v^9\"^7\n");

    std::string listed = Exec("cvarlist show_*");
    // Only the first line is compared in full, because the totals that follow depend on how many
    // variables the process has created by then. A and L are the column letters for archived and
    // latched.
    EXPECT_EQ(listed.substr(0, listed.find('\n') + 1), "     AL  ^7 show_x = ^9\"^7w^9\"^7\n");
    EXPECT_NE(listed.find(" total cvars\n"), std::string::npos);
}

// Cvar_Register creates the variable, marks it CVAR_MODULE_CREATED and fills the mirror. From then
// on Cvar_Update finds the variable through the mirror's handle and copies its data when the
// modification counts differ.
TEST(Cvar, ModuleMirrorsStayInStep) {
    vmCvar_t mirror;
    memset(&mirror, 0, sizeof(mirror));
    Cvar_Register(&mirror, "vm_x", "3", CVAR_ARCHIVE | CVAR_ROM);
    cvar_t *var = Cvar_FindVar("vm_x");
    EXPECT_EQ(var->flags, CVAR_ARCHIVE | CVAR_MODULE_CREATED);  // read only dropped for an archived one
    EXPECT_STREQ(mirror.string, "3");
    EXPECT_EQ(mirror.integer, 3);
    EXPECT_EQ(mirror.modificationCount, var->modificationCount);

    Cvar_Set("vm_x", "4.5");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "4.5");
    EXPECT_FLOAT_EQ(mirror.value, 4.5f);
    EXPECT_EQ(mirror.integer, 4);

    // Nothing is copied while the modification count is unchanged.
    strcpy(mirror.string, "stale");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "stale");

    // The variable itself accepts 300 characters, but the mirror's array is fixed in size. The
    // length in the message includes the terminator, 300 + 1 = 301, and the update ends in a drop
    // instead of a shortened copy.
    Cvar_Set("vm_x", std::string(300, 'v').c_str());
    EXPECT_EQ(CatchDrop([&] { Cvar_Update(&mirror); }),
              "Cvar_Update: src " + std::string(300, 'v') + " length 301 exceeds MAX_CVAR_VALUE_STRING");
    mirror.handle = MAX_CVARS + 5;
    EXPECT_EQ(CatchDrop([&] { Cvar_Update(&mirror); }), "Cvar_Update: handle 8197 out of range");
    // The handle is checked as an unsigned number, so -1 becomes 4294967295 and fails the same
    // upper limit as 8197, which is 8192 + 5.
    mirror.handle = -1;
    EXPECT_EQ(CatchDrop([&] { Cvar_Update(&mirror); }), "Cvar_Update: handle 4294967295 out of range");

    // A null mirror is allowed and only registers the variable. CVAR_MODIFIED is masked out
    // because a new variable already carries it.
    Cvar_Register(nullptr, "vm_nomirror", "1", 0);
    EXPECT_EQ(Cvar_Flags("vm_nomirror") & ~CVAR_MODIFIED, CVAR_MODULE_CREATED);
}

TEST(Cvar, ConfigurationLinesAreSortedAndBounded) {
    ScratchDirectory directory;
    Cvar_Get("wv_b", "2", CVAR_ARCHIVE);
    Cvar_Get("wv_C", "3", CVAR_ARCHIVE | CVAR_LATCHED);
    Cvar_Get("wv_A", "1", CVAR_ARCHIVE);
    Cvar_Get("wv_notarchived", "1", 0);
    // An unforced set leaves "pending" latched while "3" stays current. The file must contain the
    // pending value, otherwise a change waiting for a restart would be lost on exit.
    Cvar_Set2("wv_C", "pending", false);
    // The 4 is the name, and the 10 is "seta ", a space, two quotes, the newline and the
    // terminator. One more character makes 1025, so wv_m is left out with a warning rather than
    // written cut short.
    Cvar_Get("wv_n", std::string(1010, 'n').c_str(), CVAR_ARCHIVE);  // 4 + 1010 + 10 = 1024
    Cvar_Get("wv_m", std::string(1011, 'm').c_str(), CVAR_ARCHIVE);

    fileHandle_t f = FS_FOpenFileWrite("vars.cfg");
    ASSERT_NE(f, 0);
    PrintCapture capture;
    Cvar_WriteVariables(f);
    FS_FCloseFile(f);
    EXPECT_EQ(capture.Text(), "^3WARNING: value of variable \"wv_m\" too long to write to file\n");

    std::string written;
    // The file is closed before it is read back, so that buffered output has reached the disk.
    // Only the wv_ lines are kept, since archived variables from other tests may be in the same
    // file. The expected order A, b, C shows that sorting ignores case.
    std::istringstream lines(ReadHostFile(directory.Path("vars.cfg")));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 8, "seta wv_") == 0)
            written += line + "\n";
    EXPECT_EQ(written, "seta wv_A \"1\"\nseta wv_b \"2\"\nseta wv_C \"pending\"\nseta wv_n \"" +
                           std::string(1010, 'n') + "\"\n");
}

TEST(Cvar, InfoStringsHoldTheFlaggedVariables) {
    Cvar_Get("info_one", "1", CVAR_USER_INFO);
    Cvar_Get("info_two", "2", CVAR_USER_INFO);
    Cvar_Get("info_other", "3", CVAR_SERVER_INFO);
    const char *info = Cvar_InfoString(CVAR_USER_INFO);
    EXPECT_STREQ(Info_ValueForKey(info, "info_one"), "1");
    EXPECT_STREQ(Info_ValueForKey(info, "info_two"), "2");
    EXPECT_STREQ(Info_ValueForKey(info, "info_other"), "");

    // Together the two variables need more than 8 bytes, so the result is cut to 7 characters and
    // a terminator. The size passed in counts the terminator.
    char small[8];
    Cvar_InfoStringBuffer(CVAR_USER_INFO, small, sizeof(small));
    EXPECT_EQ(strlen(small), 7u);
}

// The restart removes user-created variables, gives the others their defaults and skips those with
// CVAR_KEEP_ON_RESTART. Pointers to engine variables stay usable across it, but a pointer to a
// user-created one would not.
TEST(Cvar, RestartDeletesUserVariablesAndResetsTheRest) {
    Exec("set restart_user 1");
    cvar_t *plain = Cvar_Get("restart_plain", "default", 0);
    cvar_t *kept = Cvar_Get("restart_kept", "default", CVAR_KEEP_ON_RESTART);
    Cvar_Set("restart_plain", "changed");
    Cvar_Set("restart_kept", "changed");
    Exec("cvar_restart");
    EXPECT_EQ(Cvar_FindVar("restart_user"), nullptr);
    EXPECT_STREQ(plain->string, "default");
    EXPECT_STREQ(kept->string, "changed");

    // CVAR_KEEP_ON_RESTART guards only against cvar_restart, so an explicit reset still restores
    // the default.
    Exec("reset restart_kept");
    EXPECT_STREQ(kept->string, "default");
}

TEST(Cvar, DefragKeepsEveryValue) {
    Cvar_Get("defrag_a", "alpha", 0);
    Exec("set defrag_user beta");
    Cvar_Get("defrag_l", "1", CVAR_LATCHED);
    // Leaves a value pending, so that Cvar_Defrag has to move a latchedString as well as the
    // ordinary strings.
    Exec("defrag_l 2");
    Cvar_Defrag();
    EXPECT_STREQ(Cvar_VariableString("defrag_a"), "alpha");
    EXPECT_STREQ(Cvar_FindVar("defrag_l")->latchedString, "2");

    // Strings in the pool are replaced and deleted without being freed alone.
    Cvar_Set("defrag_a", "gamma");
    Exec("unset defrag_user");
    Cvar_Get("defrag_l", "1", CVAR_LATCHED);
    Cvar_Defrag();
    EXPECT_STREQ(Cvar_VariableString("defrag_a"), "gamma");
    EXPECT_STREQ(Cvar_VariableString("defrag_l"), "2");
    EXPECT_EQ(Cvar_FindVar("defrag_user"), nullptr);
}

TEST(Cvar, ModifiedListingShowsChangedVariablesSorted) {
    Cvar_Get("mod_b", "1", 0);
    Cvar_Get("mod_A", "1", 0);
    Cvar_Set("mod_b", "2");
    Cvar_Set("mod_A", "3");
    // The listing may also hold variables changed by other tests, so the two lines are searched
    // for and only their relative order is checked.
    std::string listed = Exec("cvar_modified");
    size_t a = listed.find("^9Cvar ^7mod_A = ^9\"^73^9\"^7, ^7default = ^9\"^71^9\"^7\n");
    size_t b = listed.find("^9Cvar ^7mod_b = ^9\"^72^9\"^7, ^7default = ^9\"^71^9\"^7\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
}

// Counts by walking the linked list from cvar_vars, so deleted variables are not included. The
// full-table test starts filling from this number, because variables already exist by then.
int LiveVariables() {
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        count++;
    return count;
}

// The table is filled inside the death test's child process, which leaves the parent's table
// usable for the rest of the test. Once 8192 variables exist, a console set prints a refusal and
// carries on, while a Cvar_Get from the engine ends the process with code 3.
TEST(Cvar, FullTableRefusesUsersAndIsFatalForTheEngine) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            for (int i = LiveVariables(); i < MAX_CVARS; i++)
                Cvar_Get(va("full_%d", i), "", 0);
            fprintf(stderr, "all %d created\n", LiveVariables());
            Cmd_ExecuteString("set full_user 1");
            Cvar_Get("full_engine", "", 0);
        },
        ::testing::ExitedWithCode(3),
        "all 8192 created\n.*too many cvars, full_user not created\n.*Too many cvars, cannot create a new one!");

    // Deleted records are reused, lowest first.
    Exec("set reuse_a 1");
    cvar_t *first = Cvar_FindVar("reuse_a");
    Exec("unset reuse_a");
    // The new variable gets the record that was just freed. A cvar_t pointer kept across an unset
    // can therefore end up pointing at a different variable without any sign of it.
    Exec("set reuse_b 1");
    EXPECT_EQ(Cvar_FindVar("reuse_b"), first);
}

}  // namespace
