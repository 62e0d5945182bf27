// Save files: the run-length coding, the chunks on disk, a full save and an
// autosave read back, damaged files, the menus' queries, the failure text, a
// save whose writes fail under a file-size limit and a save killed midway.
// Fixture: the server tests' level with the test game module, the renderer's
// JPEG coder and decoder in the client's renderer table, save files walked,
// damaged and rewritten by tests/server/support/sv_savefile, and a string
// package of failure texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cvar.h"
#include "common/md4.h"
#include "common/strip.h"
#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "server/sv_local.h"
#include "server/sv_savegame.h"
#include "tests/server/support/sv_fixture.h"
#include "tests/server/support/sv_savefile.h"

namespace {

// --- The run-length coding ---------------------------------------------------------------

std::vector<byte> Packed(const std::vector<byte> &data) {
    // Twice the input is the worst case: a single byte packs to a count and itself. A run of two
    // or more takes two bytes, and a literal of n takes n + 1. The buffer is then cut to the
    // length the coder returns.
    std::vector<byte> out(data.size() * 2 + 2);
    out.resize(Compress_RLE(data.data(), static_cast<int>(data.size()), out.data()));
    return out;
}

std::vector<byte> Bytes(std::initializer_list<int> values) {
    // The casts let callers write literal counts as negative numbers: -4 becomes 0xFC, the byte as
    // it stands in a file.
    std::vector<byte> out;
    for (int v : values)
        out.push_back(static_cast<byte>(v));
    return out;
}

TEST(SvRunLength, CodesEachCaseAsTheFormatSaysAndDecodesItBack) {
    const byte A = 'A', B = 'B', C = 'C';
    std::vector<byte> literalCut;  // 127 different bytes, then the last one twice more
    for (int i = 0; i < 127; i++)
        literalCut.push_back(static_cast<byte>(i));
    // The input is now 0 to 126 followed by 126 twice more, 129 bytes in all.
    literalCut.push_back(126);
    literalCut.push_back(126);
    // The coder gives the last literal byte back to the run that follows: a literal of 126 bytes
    // holding 0 to 125, then a run of three times 126.
    std::vector<byte> literalCutPacked = {static_cast<byte>(-126)};
    for (int i = 0; i < 126; i++)
        literalCutPacked.push_back(static_cast<byte>(i));
    literalCutPacked.push_back(3);
    literalCutPacked.push_back(126);

    struct Case {
        const char *name;
        std::vector<byte> data, packed;
    };
    // A positive count is followed by one byte to repeat, a negative count by that many bytes as
    // they are. Counts stop at 127, so 300 equal bytes split into 127 + 127 + 46. A pair inside a
    // literal stays there: {-4, A, B, B, C} takes five bytes, while breaking it out would take
    // six.
    const Case cases[] = {
        {"100 zero bytes", std::vector<byte>(100, 0), Bytes({100, 0})},
        {"two equal inside a literal", {A, B, B, C}, Bytes({-4, A, B, B, C})},
        {"three equal end a literal", {A, B, B, B, C}, Bytes({-1, A, 3, B, -1, C})},
        {"300 equal bytes", std::vector<byte>(300, 7), Bytes({127, 7, 127, 7, 46, 7})},
        {"a full literal whose last byte goes on", literalCut, literalCutPacked},
        {"two equal at the start", {A, A, B}, Bytes({2, A, -1, B})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Packed(c.data), c.packed);
        std::vector<byte> back(c.data.size());
        // The decoder is given the expected bytes and not the coder's output, so each direction is
        // checked against the format on its own.
        ASSERT_TRUE(DeCompress_RLE(back.data(), static_cast<int>(back.size()), c.packed.data(),
                                   static_cast<int>(c.packed.size())));
        EXPECT_EQ(back, c.data);
    }
}

TEST(SvRunLength, TheDecoderStaysInsideBothBuffers) {
    struct Case {
        const char *name;
        std::vector<byte> packed;
        int length;
        bool decodes;
    };
    // The length is the size the caller wants filled. Decoding succeeds only if the packed bytes
    // yield exactly that much, and neither a run nor a literal may cross the end of either buffer.
    const Case cases[] = {
        {"a run past the end", Bytes({5, 'x'}), 3, false},
        {"a literal past the end", Bytes({-4, 1, 2, 3, 4}), 3, false},
        {"a literal past the packed bytes", Bytes({-4, 1, 2}), 4, false},
        {"a run without its byte", Bytes({3}), 3, false},
        {"packed bytes that end too soon", Bytes({2, 'x'}), 3, false},
        {"zero counts stand for nothing", Bytes({0, 0, 3, 'x'}), 3, true},
        {"trailing bytes after the length are left", Bytes({3, 'x', 9, 9}), 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen guard bytes follow the real length. A decoder that writes too far changes the
        // first of them, and the write still lands inside the vector.
        std::vector<byte> out(c.length + 16, 0xEE);
        EXPECT_EQ(DeCompress_RLE(out.data(), c.length, c.packed.data(), static_cast<int>(c.packed.size())), c.decodes);
        EXPECT_EQ(out[c.length], 0xEE) << "nothing past the length";
    }
}

// --- Files -------------------------------------------------------------------------------

class SvSavegameTest : public ServerTest {
protected:
    static void RendererPrint(int, const char *, ...) {}
    void SetUp() override {
        ServerTest::SetUp();
        // The save code works through the client's renderer table, so the JPEG functions are put
        // there for the test. TearDown sets them back to null.
        re.SaveJPGToBuffer = RE_SaveJPGToBuffer;
        re.LoadJPGFromBuffer = LoadJPGFromBuffer;
        // A print function is supplied only when the table has none. The ownPrint flag remembers
        // this, so TearDown removes just what was added here.
        if (!ri.Printf) {
            ri.Printf = RendererPrint;
            ownPrint = true;
        }
        // Saves left by an earlier test would disturb the checks that a file such as "current"
        // does not exist.
        RunCommand("rm -rf '" + SvHomeGameDir() + "/saves'");
        *get_gbAlreadyDoingLoad() = 0;
        // The stored description is state of the save code that outlasts a test, so each test sets
        // it anew.
        SG_StoreSaveGameComment("");
        Cvar_Set("sv_compress_saved_games", "1");
    }
    void TearDown() override {
        re.SaveJPGToBuffer = nullptr;
        re.LoadJPGFromBuffer = nullptr;
        if (ownPrint)
            ri.Printf = nullptr;
        *get_gbAlreadyDoingLoad() = 0;
        ServerTest::TearDown();
    }
    // Returns the text of the drop error and hands the printed output over separately. Tests need
    // both, because a save or load can fail with a printed message alone and no drop.
    std::string Command(const std::string &text, std::string *printed = nullptr) {
        PrintCapture capture;
        std::string drop = SvCommand(text);
        if (printed)
            *printed = capture.Text();
        return drop;
    }
    // A level with the player in it, as saves are made.
    void Play(const std::string &map = "tworooms") {
        StartMap(map);
        // Hides what entering the world prints. It ends with this function, so captures made later
        // by the tests are not affected.
        PrintCapture quiet;
        EnterWorld(client);
    }
    // Looked up on each call, as tests ask for the player both before and after a load.
    playerState_s *Player() { return SV_GentityNum(0)->client; }
    // A move with the given buttons, one command newer than the last.
    void Move(int buttons) {
        usercmd_s cmd = {};
        cmd.serverTime = sv.time;
        cmd.buttons = buttons;
        // The number must rise with each move, or the server would take the command for one it has
        // already run.
        command++;
        client.SendMove(sv.serverId, command, {cmd});
    }
    // The first entity after the player that is a brush model, or null if the level has none.
    // Callers use the result unchecked, so they must run on a map with a door.
    gentity_s *Door() {
        for (int i = 1; i < ge->num_entities; i++)
            if (SV_GentityNum(i)->bmodel)
                return SV_GentityNum(i);
        return nullptr;
    }
    std::vector<SaveChunk> Chunks(const std::string &name) { return SvParseSave(SvReadFile(SvSavePath(name))); }

    ScriptedClient client;
    int command = 2;  // EnterWorld's newest command
    bool ownPrint = false;
};

// Stops at the chunk's size if there is no terminator. A missing chunk gives a text no test
// expects, so it shows up as a plain mismatch instead of a crash.
std::string Text(const SaveChunk *chunk) {
    if (!chunk)
        return "(none)";
    return std::string(reinterpret_cast<const char *>(chunk->data.data()),
                       strnlen(reinterpret_cast<const char *>(chunk->data.data()), chunk->data.size()));
}

// INT_MIN stands for a chunk that is missing or is not four bytes long, so a comparison with a
// real value fails.
int Int(const SaveChunk *chunk) {
    int value = INT_MIN;
    if (chunk && chunk->data.size() == 4)
        memcpy(&value, chunk->data.data(), 4);
    return value;
}

TEST_F(SvSavegameTest, AFullSaveHoldsTheEngineChunksInOrderThenTheModules) {
    Play();
    // Makes sure that at least one variable is flagged for saving, so "CVAR" must appear in the
    // order.
    Cvar_Get("tg_order", "1", CVAR_SAVE_GAME);
    ASSERT_EQ(Command("save order"), "");
    bool whole = false;
    std::vector<SaveChunk> chunks = SvParseSave(SvReadFile(SvSavePath("order")), &whole);
    ASSERT_TRUE(whole);
    std::vector<std::string> names = SvChunkNames(chunks);
    // The variables and configstrings come in pairs: fold them for the order.
    std::vector<std::string> order;
    for (const std::string &n : names) {
        if (n == "VALU" || n == "CSDA")
            continue;
        // Only repeats of these two names are folded. Any other chunk written twice would stay in
        // the list and fail the comparison.
        if (!order.empty() && n == order.back() && (n == "CVAR" || n == "CSIN"))
            continue;
        order.push_back(n);
    }
    std::vector<std::string> expected = {"_VER", "COMM", "CMTM", "SHLN", "SHOT", "MPCM", "CVCN", "CVAR",
                                         "GAME", "TIME", "TIMR", "PRTS", "CSCN", "CSIN", "TGLV"};
    EXPECT_EQ(order, expected);

    EXPECT_EQ(Int(SvFindChunk(chunks, "_VER")), 1);
    // A full save stores 0 here and an autosave another value, which is how the two kinds are told
    // apart.
    EXPECT_EQ(Int(SvFindChunk(chunks, "GAME")), 0);
    EXPECT_EQ(Int(SvFindChunk(chunks, "TIME")), sv.time);
    EXPECT_EQ(Text(SvFindChunk(chunks, "MPCM")), "tworooms");
    // The map name fills a block of fixed size, whatever the length of the name.
    EXPECT_EQ(SvFindChunk(chunks, "MPCM")->data.size(), 64u);
    // The description of a save without one: 13 characters and 51 zeros,
    // coded as a run of three "-", a literal of 10 and a run of 51.
    const SaveChunk *comm = SvFindChunk(chunks, "COMM");
    EXPECT_EQ(Text(comm), "---> tworooms");
    // A negative length marks coded data. Its size without the sign is that of the unpacked data,
    // here 64.
    EXPECT_EQ(comm->lengthField, -64);
    // Two bytes for the first run, eleven for the literal and two for the zeros make 15 bytes for
    // 64. The test of damaged files patches this same layout by position.
    std::vector<byte> packed = {3, '-', static_cast<byte>(-10)};
    for (char c : std::string("> tworooms"))
        packed.push_back(static_cast<byte>(c));
    packed.push_back(51);
    packed.push_back(0);
    EXPECT_EQ(comm->packed, packed);
    // Configstring 1 (the system info) is never saved; every other non-empty one is.
    int count = Int(SvFindChunk(chunks, "CSCN"));
    int expectedCount = 0;
    // The condition counts as 0 or 1, so the loop adds one for each configstring that should be in
    // the file.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
        expectedCount += i != CS_SYSTEMINFO && sv.configstrings[i][0];
    EXPECT_EQ(count, expectedCount);
    for (int i = 0; i < count; i++)
        EXPECT_NE(Int(SvFindChunk(chunks, "CSIN", i)), CS_SYSTEMINFO);
    // The checksum covers the unpacked data and not the packed bytes, so it also catches errors
    // made in decoding.
    for (const SaveChunk &c : chunks)
        EXPECT_EQ(c.checksum, Com_BlockChecksum(c.data.data(), static_cast<int>(c.data.size()))) << SvChunkName(c.id);
    // The picture is a JPEG.
    const SaveChunk *shot = SvFindChunk(chunks, "SHOT");
    ASSERT_GE(shot->data.size(), 2u);
    // Each JPEG stream begins with the two marker bytes FF D8.
    EXPECT_EQ(shot->data[0], 0xFF);
    EXPECT_EQ(shot->data[1], 0xD8);
    // The length chunk comes before the picture, and a load compares the picture's size with it.
    EXPECT_EQ(Int(SvFindChunk(chunks, "SHLN")), static_cast<int>(shot->data.size()));
}

TEST_F(SvSavegameTest, WithoutCompressionEveryChunkIsPlain) {
    Play();
    Cvar_Set("sv_compress_saved_games", "0");
    ASSERT_EQ(Command("save plain"), "");
    std::vector<SaveChunk> chunks = Chunks("plain");
    // Guards the loop below, which would pass on a file without chunks.
    ASSERT_GT(chunks.size(), 10u);
    // A packed length of -1 is how the parser reports a chunk stored as it is.
    for (const SaveChunk &c : chunks)
        EXPECT_EQ(c.packedLength, -1) << SvChunkName(c.id);
}

// The module's chunk is followed by a skeletal one, as the skeletal system
// appends its instances through the renderer's import table.
void (*moduleWriteLevel)(int);
// Seventeen bytes, a length that padding to a multiple of four would change, so a rounded size
// would be noticed.
const std::vector<byte> skeletalBytes = {'K', 'R', 'L', '2', 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
void WriteLevelWithSkeletalChunk(int autosave) {
    // The module's own writer runs first, so the skeletal chunk is the last in the file. A test
    // must store that writer in moduleWriteLevel before it puts this function in its place, or the
    // call goes through a null pointer.
    moduleWriteLevel(autosave);
    SG_Append(SvChunkId("KRL2"), skeletalBytes.data(), static_cast<int>(skeletalBytes.size()));
}

TEST_F(SvSavegameTest, AFullSaveLoadsBackTheLevelAsItWas) {
    Play();
    Cvar_Get("tg_kept", "", CVAR_SAVE_GAME);
    Cvar_Set("tg_kept", "before");
    // The player walks up to the door and opens it.
    VectorSet(Player()->origin, -40, 8, 25);
    Move(0x20);
    // The open door is unlinked, while a freshly spawned one is linked. That makes this field the
    // mark of the door's state here and after the load.
    ASSERT_EQ(Door()->linked, 0) << "the door opened";
    ASSERT_TRUE(CM_AreasConnected(0, 1));
    for (int i = 0; i < 3; i++)
        Frame(50);
    // Set by hand to a value that a freshly started level would not have, so finding it later
    // proves that it came from the file.
    sv.timeResidual = 7;
    SV_SetConfigstring(1100, "kept text");
    // Three frames have run since the settle time, so this differs from the time at which any
    // fresh level starts.
    const int time = sv.time;
    moduleWriteLevel = ge->WriteLevel;
    ge->WriteLevel = WriteLevelWithSkeletalChunk;
    ASSERT_EQ(Command("save rt"), "");
    // The module's writer is put back at once, so that later saves do not carry the extra chunk.
    ge->WriteLevel = moduleWriteLevel;

    const std::vector<SaveChunk> written = Chunks("rt");
    const SaveChunk *skeletal = SvFindChunk(written, "KRL2");
    ASSERT_NE(skeletal, nullptr);
    EXPECT_EQ(skeletal->data, skeletalBytes);

    // Another level in between, then the save.
    Cvar_Set("tg_kept", "after");
    // The load has to change the map back by itself, using the name in the file.
    StartMap("box1");
    // The areas are apart on this level, so a connection seen after the load must come from the
    // saved portal counts.
    ASSERT_FALSE(CM_AreasConnected(0, 1));
    std::string printed;
    ASSERT_EQ(Command("load rt", &printed), "");
    EXPECT_NE(printed.find("^5Loading game \"rt\"...\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("^5Done.\n"), std::string::npos) << printed;

    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
    EXPECT_STREQ(Cvar_VariableString("tg_kept"), "before");
    // Without the saved clock the level would stand at its settle time.
    EXPECT_EQ(sv.time, time);
    EXPECT_EQ(sv.timeResidual, 7);
    EXPECT_TRUE(CM_AreasConnected(0, 1)) << "the portal state came back";
    EXPECT_STREQ(sv.configstrings[1100], "kept text");
    EXPECT_STREQ(sv.configstrings[2], "Zarvik test game");
    // The kind of load is left in a global, where an autosave shows eAUTO instead.
    EXPECT_EQ(eSavedGameJustLoaded, eFULL);
    EXPECT_STREQ(sLastSaveFileLoaded, "rt");
    // The module's chunk: the player where it stood, the door open.
    EXPECT_EQ(Player()->origin[0], -40);
    EXPECT_EQ(Player()->origin[1], 8);
    EXPECT_EQ(Door()->linked, 0);
}

// The client's view angles go on from where they stood at the load (the
// client keeps its own), yet the player looks where it looked when saved:
// the module keeps the difference in the player state's delta angles.
TEST_F(SvSavegameTest, ALoadBringsBackTheViewTheClientsAnglesTurnFrom) {
    Play();
    auto turn = [&](float yaw) {
        usercmd_s cmd = {};
        cmd.serverTime = sv.time;
        // Angles travel as 16-bit fractions of a turn: 90 degrees become 16384 and 30 become 5461.
        // The fraction is cut off, so up to about 0.0055 degrees are lost, which is why the checks
        // allow 0.01.
        cmd.angles[1] = static_cast<int>(yaw * 65536 / 360) & 0xffff;
        command++;
        client.SendMove(sv.serverId, command, {cmd});
    };
    turn(90);
    ASSERT_NEAR(Player()->viewangles[1], 90, 0.01);
    ASSERT_EQ(Command("save view"), "");
    // Turns away after the save, so the view of 90 cannot simply be the one the player still had.
    turn(200);
    ASSERT_NEAR(Player()->viewangles[1], 200, 0.01);

    ASSERT_EQ(Command("load view"), "");
    // The client takes the loaded level's game state and enters it with view
    // angles of 0, then turns them by 30 degrees.
    Frame(50);  // a message of the loaded level, which the move acknowledges
    client.ReceiveMessages();
    // A server id of 0 does not match the loaded level. The server answers with the game state,
    // which moves the client to CS_PRIMED.
    client.SendMove(0, ++command, {usercmd_s{}});
    ASSERT_EQ(svs.clients->state, CS_PRIMED);
    // Takes in the game state, so that the next move acknowledges it.
    client.ReceiveMessages();
    usercmd_s enter = {};
    enter.serverTime = sv.time;
    // The id matches now, and the first such move of a primed client brings it into the world.
    client.SendMove(sv.serverId, ++command, {enter});
    ASSERT_EQ(svs.clients->state, CS_ACTIVE);
    // The client sent 0, so the whole 90 comes from the delta angles.
    EXPECT_NEAR(Player()->viewangles[1], 90, 0.01) << "the saved view";
    turn(30);
    EXPECT_NEAR(Player()->viewangles[1], 120, 0.01) << "turned from the saved view";
}

TEST_F(SvSavegameTest, ChunksReadInOrderWithOptionalOnesLeftInPlace) {
    Play();
    moduleWriteLevel = ge->WriteLevel;
    ge->WriteLevel = WriteLevelWithSkeletalChunk;
    ASSERT_EQ(Command("save rd"), "");
    ge->WriteLevel = moduleWriteLevel;
    std::vector<SaveChunk> chunks = Chunks("rd");
    // Opening already reads the version chunk, so the loop below starts at index 1. It stops
    // before the last chunk, the skeletal one, which is read on its own.
    ASSERT_EQ(SG_Open("rd"), 1);
    EXPECT_EQ(SG_Version(), 1);
    std::string drop = CatchDrop([&] {
        for (size_t i = 1; i + 1 < chunks.size(); i++) {
            EXPECT_EQ(SG_ReadOptional(SvChunkId("NONE"), nullptr, 0, nullptr), 0) << "a chunk not next stays";
            // With no buffer and no address to fill, the read passes over the chunk and returns
            // its unpacked length.
            EXPECT_EQ(SG_Read(chunks[i].id, nullptr, 0, nullptr), static_cast<int>(chunks[i].data.size()));
        }
        void *data = nullptr;
        // Given the address of a null pointer, the read allocates a block of the chunk's size and
        // stores it there. The caller owns the block and frees it with Z_Free.
        int length = SG_Read(SvChunkId("KRL2"), nullptr, 0, &data);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<byte>(static_cast<byte *>(data), static_cast<byte *>(data) + length), skeletalBytes);
        Z_Free(data);
        // At the file's end an optional chunk is one that is not there.
        EXPECT_EQ(SG_ReadOptional(SvChunkId("KRL2"), nullptr, 0, &data), 0);
        // The pointer still held the freed block before this call, so the optional read must have
        // cleared it.
        EXPECT_EQ(data, nullptr);
        // A read into a buffer must say the buffer's size.
        int word;
        // The request is refused with a drop error, so this has to be the last call inside the
        // lambda.
        SG_Read(SvChunkId("MORE"), &word, 0, nullptr);
    });
    EXPECT_EQ(drop, "SG_Read: chunk MORE asked for into a buffer of 0 bytes");
    // The drop was caught here and not by the load code, so the test closes the file itself.
    SG_Close();
}

// The skeletal chunk loader takes its length from the last "KRL2" chunk the
// module read through its table; a buffer no such read filled is not handed on.
char *loadedBuffer;
int loadedLength;
void RecordLoad(CKrael2Info_v &, char *buffer, int length) {
    // Stands in for the renderer's loader and only records what reaches it. The test sees from
    // these globals whether the call was passed on and with which length.
    loadedBuffer = buffer;
    loadedLength = length;
}

TEST_F(SvSavegameTest, TheSkeletalLoadTakesTheLengthOfItsChunk) {
    Play();
    moduleWriteLevel = ge->WriteLevel;
    ge->WriteLevel = WriteLevelWithSkeletalChunk;
    ASSERT_EQ(Command("save rd"), "");
    ge->WriteLevel = moduleWriteLevel;
    std::vector<SaveChunk> chunks = Chunks("rd");
    gameimport_t import;
    // Fills a table of its own with the same functions the module gets. Reads made through it go
    // by the path that remembers the length of the skeletal chunk.
    SV_FillGameImports(&import);
    // The whole table is copied, because replacing one entry changes a global that other tests use
    // too.
    const rendererExports_t saved = re;
    re.K2API_LoadKrael2Models = RecordLoad;
    ASSERT_EQ(SG_Open("rd"), 1);
    std::string drop = CatchDrop([&] {
        // The earlier chunks are read through the same table, so other lengths pass through before
        // the one that counts.
        for (size_t i = 1; i + 1 < chunks.size(); i++)
            import.ReadFromSaveGame(chunks[i].id, nullptr, 0, nullptr);
        void *data = nullptr;
        const int length = import.ReadFromSaveGame(SvChunkId("KRL2"), nullptr, 0, &data);
        ASSERT_NE(data, nullptr);
        CKrael2Info_v list;
        import.K2API_LoadKrael2Models(list, static_cast<char *>(data));
        EXPECT_EQ(loadedBuffer, data);
        EXPECT_EQ(loadedLength, length);
        EXPECT_EQ(length, static_cast<int>(skeletalBytes.size())) << "the skeletal chunk's length";
        // Cleared so that the refused call below can be recognised: had the loader been reached,
        // the pointer would be set again.
        loadedBuffer = nullptr;
        // No read filled this buffer, so there is no length to go with it and the call must stop
        // before the loader.
        char other[8] = {};
        import.K2API_LoadKrael2Models(list, other);
        EXPECT_EQ(loadedBuffer, nullptr) << "a buffer of unknown length is refused";
        Z_Free(data);
    });
    EXPECT_EQ(drop, "");
    SG_Close();
    re = saved;
}

TEST_F(SvSavegameTest, AnAutosaveCarriesThePlayersValues) {
    Play();
    playerState_s *ps = Player();
    // Each value differs from the others that are set, so a field written in the wrong place
    // changes the expected text. The file has the stats in the order 0, 3, 2, 1, which gives "100
    // 7 5 3".
    ps->stats[0] = 100, ps->stats[3] = 7, ps->stats[2] = 5, ps->stats[1] = 3;
    ps->weapon = 4, ps->weaponstate = 2, ps->batteryCharge = 9;
    VectorSet(ps->viewangles, 1.5f, 90, 0);
    ps->saberActive = 13;
    // Pairs of a byte offset into the player state and the value put there. The values 11 to 16,
    // with saberActive as 13, end the main text. Offsets 4736 and 4796 are the first and last of
    // sixteen words: (4796 - 4736) / 4 = 15.
    const int words[][2] = {{4584, 11}, {4716, 12}, {4560, 14}, {4572, 15}, {4568, 16}, {4736, 21}, {4796, 22}};
    for (const auto &w : words)
        memcpy(reinterpret_cast<byte *>(ps) + w[0], &w[1], 4);
    for (int i = 0; i < 10; i++)
        ps->ammo[i] = i + 1;
    for (int i = 0; i < 7; i++)
        ps->inventory[i] = 10 * i;
    // The offsets above are plain numbers and hold only while the struct keeps its layout. A field
    // added before this one is caught here.
    ASSERT_EQ(offsetof(playerState_s, saberActive), 624u);

    PrintCapture quiet;
    // The save function is called directly with its autosave argument, since the "save" command
    // makes a full save.
    ASSERT_EQ(SG_WriteSavegame("carried", 1), 1);
    std::vector<SaveChunk> chunks = Chunks("carried");
    EXPECT_NE(Int(SvFindChunk(chunks, "GAME")), 0);
    EXPECT_EQ(SvFindChunk(chunks, "TIME"), nullptr) << "an autosave has no level time";
    EXPECT_EQ(Text(SvFindChunk(chunks, "COMM")), "---> tworooms");
    // The three view angles are printed with six decimals, and the other values as whole numbers.
    EXPECT_EQ(Text(SvFindChunk(chunks, "CVSV")), "100 7 5 3 4 2 9 1.500000 90.000000 0.000000 11 12 13 14 15 16");
    // Each number is preceded by a blank, so these lists start with one, unlike the main text
    // above.
    EXPECT_EQ(Text(SvFindChunk(chunks, "AMMO")), " 1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(Text(SvFindChunk(chunks, "IVTY")), " 0 10 20 30 40 50 60");
    // Sixteen words, of which the test set only the first and the last. Both ends of the range are
    // thus checked.
    EXPECT_EQ(Text(SvFindChunk(chunks, "FPLV")), " 21 0 0 0 0 0 0 0 0 0 0 0 0 0 0 22");
    // The text is stored in a block of fixed size and not cut to its length.
    EXPECT_EQ(SvFindChunk(chunks, "CVSV")->data.size(), 1024u);
    ASSERT_NE(SvFindChunk(chunks, "TGLV"), nullptr);

    // Overwritten so that the texts checked below can only have been put there by the load.
    Cvar_Set("playersave", "");
    Cvar_Set("playerammo", "");
    ASSERT_EQ(Command("load carried"), "");
    EXPECT_EQ(eSavedGameJustLoaded, eAUTO);
    // A load of an autosave hands the player's values over as text in variables.
    EXPECT_STREQ(Cvar_VariableString("playersave"), "100 7 5 3 4 2 9 1.500000 90.000000 0.000000 11 12 13 14 15 16");
    EXPECT_STREQ(Cvar_VariableString("playerammo"), " 1 2 3 4 5 6 7 8 9 10");
}

// --- Loaded variables --------------------------------------------------------------------

// The save's chunks with the variables replaced by the given pairs.
std::vector<byte> WithVariables(const std::vector<SaveChunk> &chunks,
                                const std::vector<std::pair<std::vector<byte>, std::vector<byte>>> &pairs) {
    std::vector<SaveChunk> out;
    for (const SaveChunk &c : chunks) {
        // The old pairs are left out altogether. The new ones go in right after their count, which
        // is where a load looks for them.
        if (c.id == SvChunkId("CVAR") || c.id == SvChunkId("VALU"))
            continue;
        out.push_back(c);
        if (c.id != SvChunkId("CVCN"))
            continue;
        // The entry changed here is the copy just appended. The count must equal the number of
        // pairs, because a load reads that many and then expects the next chunk.
        out.back().data = SvInt(static_cast<int>(pairs.size()));
        for (const auto &p : pairs) {
            SaveChunk name, value;
            name.id = SvChunkId("CVAR");
            name.data = p.first;
            value.id = SvChunkId("VALU");
            value.data = p.second;
            // Name before value, for each pair in turn.
            out.push_back(name);
            out.push_back(value);
        }
    }
    return SvWriteSave(out);
}

// Just the bytes of the text with no terminator, as they would stand in a file that fills its
// chunk exactly.
std::vector<byte> Raw(const std::string &text) { return std::vector<byte>(text.begin(), text.end()); }

TEST_F(SvSavegameTest, LoadedVariablesSetOnlyWhatASaveCarriesAndKeepTheirProtection) {
    Play();
    ASSERT_EQ(Command("save base"), "");
    // Registered after the base save was made. The first three names exist when the load runs,
    // each with different flags, while "tg_fresh" and "tg_unended" do not and have to be created.
    Cvar_Get("tg_carried", "", CVAR_SAVE_GAME);
    Cvar_Get("tg_fixed", "fixed", CVAR_SAVE_GAME | CVAR_ROM);
    Cvar_Get("tg_plain", "plain", 0);
    Cvar_Set("tg_carried", "old");
    SvWriteFile(SvSavePath("vars"), WithVariables(Chunks("base"), {
                                                                      {SvText("tg_carried"), SvText("new")},
                                                                      {SvText("tg_fixed"), SvText("changed")},
                                                                      {SvText("tg_plain"), SvText("changed")},
                                                                      {SvText("tg_fresh"), SvText("made")},
                                                                      // No terminators in the file.
                                                                      {Raw("tg_unended"), Raw("value")},
                                                                  }));
    ASSERT_EQ(Command("load vars"), "");
    EXPECT_STREQ(Cvar_VariableString("tg_carried"), "new");
    EXPECT_STREQ(Cvar_VariableString("tg_fixed"), "fixed") << "read-only stays";
    EXPECT_STREQ(Cvar_VariableString("tg_plain"), "plain") << "not a saved variable";
    EXPECT_STREQ(Cvar_VariableString("tg_fresh"), "made");
    // Name and value end where their chunks end, so nothing that lies behind them in memory may be
    // taken into the text.
    EXPECT_STREQ(Cvar_VariableString("tg_unended"), "value");
}

// --- Damaged files -----------------------------------------------------------------------

void PutWord(std::vector<byte> &file, size_t at, int value) { memcpy(file.data() + at, &value, 4); }

// The chunks with one chunk's data replaced, written back plainly with sound checksums.
std::vector<byte> Replaced(const std::vector<SaveChunk> &chunks, const char *letters, const std::vector<byte> &data) {
    std::vector<SaveChunk> out = chunks;
    for (SaveChunk &c : out)
        if (c.id == SvChunkId(letters)) {
            c.data = data;
            // Only the first chunk of that name is replaced, which matters for names that occur
            // many times, such as "CSIN".
            break;
        }
    // Fresh checksums make sure that a load fails on the value itself and not on the checksum.
    return SvWriteSave(out);
}

TEST_F(SvSavegameTest, ADamagedFileIsADropErrorWhileLoading) {
    Play();
    ASSERT_EQ(Command("save good"), "");
    const std::vector<byte> good = SvReadFile(SvSavePath("good"));
    const std::vector<SaveChunk> chunks = SvParseSave(good);
    const SaveChunk &cmtm = *SvFindChunk(chunks, "CMTM");
    const SaveChunk &comm = *SvFindChunk(chunks, "COMM");
    const SaveChunk &cvar = *SvFindChunk(chunks, "CVAR");
    const SaveChunk &mpcm = *SvFindChunk(chunks, "MPCM");
    // The chunk is stored plainly, so a changed byte goes straight into the data and leaves the
    // decoder out of it.
    ASSERT_EQ(cmtm.packedLength, -1);
    ASSERT_EQ(comm.packed.size(), 15u);  // a run of 3, a literal of 10, then the run of 51 zeros

    struct Case {
        const char *name;
        std::vector<byte> file;
        std::string drop;
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, std::vector<byte> file, const std::string &drop) {
        cases.push_back({name, std::move(file), drop});
    };
    std::vector<byte> f = good;
    // One bit of the data changes while the stored checksum stays as it was.
    f[cmtm.dataOffset] ^= 0x40;
    add("a flipped byte", f, "Failed checksum check for chunk");
    // The file begins at the description chunk, so the version chunk that a load asks for first is
    // gone.
    add("a file that starts with another chunk", std::vector<byte>(good.begin() + comm.offset, good.end()),
        "Loaded chunk ID (COMM) does not match requested chunk ID (_VER)");
    f = good;
    // Byte 13 is the count of the last run, after two bytes of run and eleven of literal. With 13
    // characters already decoded, 100 more would reach 113.
    f[comm.dataOffset + 13] = 100;  // the run of zeros now overshoots the 64 bytes
    add("a run past the chunk's length", f, "Error during loading chunk COMM");
    f = good;
    // The packed length stands eight bytes into a coded chunk, after its name and its length.
    PutWord(f, comm.offset + 8, -5);
    add("a negative packed length", f, "Error during loading chunk COMM");
    f = good;
    PutWord(f, comm.offset + 8, 0x7ffffff0);
    add("a packed length past the file", f, "Error during loading chunk COMM");
    add("a picture length of 2^30", Replaced(chunks, "SHLN", SvInt(1 << 30)), "Error during loading chunk SHLN");
    add("a picture length past the cap", Replaced(chunks, "SHLN", SvInt(786433)), "Error during loading chunk SHLN");
    // This is the largest length the cap lets through, so the failure moves on to the picture
    // itself, whose size differs. One more, as in the case before, is refused at the length chunk.
    add("a picture length that is not the picture's", Replaced(chunks, "SHLN", SvInt(786432)),
        "Loaded chunk (SHOT) has different length than requested");
    f = good;
    // The length stands four bytes into the chunk, and a negative one means coded data. INT_MIN
    // has no positive counterpart in an int, so turning its sign would overflow.
    PutWord(f, cmtm.offset + 4, INT_MIN);
    add("a length of INT_MIN", f, "Error during loading chunk CMTM");
    f = good;
    PutWord(f, cvar.offset + 4, 0x7ffffff0);
    add("a huge length", f, "Error during loading chunk CVAR");
    f = good;
    // The same size as in the case before, negated. The sign picks the plain or the coded path, so
    // each needs its own check.
    PutWord(f, cvar.offset + 4, -0x7ffffff0);
    add("a huge coded length", f, "Error during loading chunk CVAR");
    // Cuts the file inside the data of the map chunk, so that its header is whole but the read
    // comes up short.
    add("a file cut short", std::vector<byte>(good.begin(), good.begin() + mpcm.dataOffset + 10),
        "Error during loading chunk MPCM");
    add("too many configstrings", Replaced(chunks, "CSCN", SvInt(100000)), "Error during loading chunk CSCN");
    // Only the first index is changed. The count before it stays true, so the index itself must be
    // checked before it is used.
    add("a configstring index out of range", Replaced(chunks, "CSIN", SvInt(5000)), "Error during loading chunk CSIN");
    // A load asks for the full 64 bytes of the map block, and a chunk holding just the name is
    // shorter.
    add("a map of a wrong length", Replaced(chunks, "MPCM", SvText("tworooms")),
        "Loaded chunk (MPCM) has different length than requested");

    // Clocks no played level holds: before the level's start, past the time
    // at which it restarts, a residual of a frame or more (a billion would
    // run 20 million game frames at once, INT_MAX overflow it).
    for (int time : {INT_MIN + 5, -1, 999, 0x70000001, INT_MAX})
        add("a level time out of range", Replaced(chunks, "TIME", SvInt(time)), "Error during loading chunk TIME");
    // At the lowest rate, one frame a second, a game frame lasts 1000 ms. A residual of 1000 would
    // therefore be a whole frame even there.
    for (int residual : {-1, 1000, 1000000000, INT_MAX})
        add("a time residual out of range", Replaced(chunks, "TIMR", SvInt(residual)),
            "Error during loading chunk TIMR");
    // The demo map's two areas: counts [0][0], [0][1], [1][0], [1][1].
    ASSERT_EQ(SvFindChunk(chunks, "PRTS")->data.size(), 16u);
    auto portals = [](std::initializer_list<int> counts) {
        std::vector<byte> data;
        for (int count : counts) {
            const std::vector<byte> word = SvInt(count);
            data.insert(data.end(), word.begin(), word.end());
        }
        return data;
    };
    // Both directions hold the same number, so the rule that they must agree is kept and only the
    // sign is wrong.
    add("negative portal counts", Replaced(chunks, "PRTS", portals({0, -1, -1, 0})), "Error during loading chunk PRTS");
    add("huge portal counts", Replaced(chunks, "PRTS", portals({0, INT_MAX, INT_MAX, 0})),
        "Error during loading chunk PRTS");
    // Area 0 counts one open portal to area 1, but area 1 counts none back. A door adds to both
    // directions or to neither.
    add("portal counts that differ by direction", Replaced(chunks, "PRTS", portals({0, 1, 0, 0})),
        "Error during loading chunk PRTS");
    add("a negative count on the diagonal", Replaced(chunks, "PRTS", portals({-2, 0, 0, 0})),
        "Error during loading chunk PRTS");
    // The test module's chunk: origin, angles, the door's state and its move count.
    const std::vector<byte> level = SvFindChunk(chunks, "TGLV")->data;
    // Eight words: the origin in 0 to 2, the angles in 3 to 5, the door's state in 6 and its move
    // count in 7.
    ASSERT_EQ(level.size(), 32u);
    auto withWord = [&](int word, int value) {
        // Starts from the good data each time, so that a case has just one wrong word.
        std::vector<byte> data = level;
        memcpy(data.data() + 4 * word, &value, 4);
        return Replaced(chunks, "TGLV", data);
    };
    auto withFloat = [&](int word, float value) {
        int bits;
        // The bits are copied and not converted, so values such as NAN arrive in the file as they
        // are.
        memcpy(&bits, &value, 4);
        return withWord(word, bits);
    };
    add("a door count that would overflow", withWord(7, INT_MAX), "Error during loading chunk TGLV");
    add("a negative door count", withWord(7, -1), "Error during loading chunk TGLV");
    add("a door neither open nor shut", withWord(6, 7), "Error during loading chunk TGLV");
    add("an origin that is no number", withFloat(0, NAN), "Error during loading chunk TGLV");
    // A finite number, so a test for NAN and infinity alone would let it pass. The range has to be
    // checked too.
    add("an origin far outside the world", withFloat(1, 1e30f), "Error during loading chunk TGLV");
    add("a view angle that is infinite", withFloat(4, INFINITY), "Error during loading chunk TGLV");

    // All cases run on one server, so each load also shows that the failed one before it left
    // things in a state to load again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvWriteFile(SvSavePath("x"), c.file);
        EXPECT_EQ(Command("load x"), c.drop);
        // The drop leaves the load half way, yet the mark of a running load must be taken back.
        EXPECT_EQ(*get_gbAlreadyDoingLoad(), 0);
        EXPECT_FALSE(HostFileExists(SvSavePath("current")));
    }
}

TEST_F(SvSavegameTest, OtherVersionsAreRefusedWithoutADrop) {
    Play();
    ASSERT_EQ(Command("save good"), "");
    // The checksum is sound and only the number differs, so this is a well-formed file of another
    // version.
    SvWriteFile(SvSavePath("x"), Replaced(Chunks("good"), "_VER", SvInt(2)));
    std::string printed;
    EXPECT_EQ(Command("load x", &printed), "");
    EXPECT_NE(printed.find("^1File \"x\" has version # 2 (expecting 1)\n"), std::string::npos) << printed;
    // The refusal is only printed, so the missing closing line is what tells this from a load that
    // worked.
    EXPECT_EQ(printed.find("^5Done."), std::string::npos);
    EXPECT_EQ(*get_gbAlreadyDoingLoad(), 0);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms") << "the level goes on";

    // In test-only mode a file that starts with another chunk has no version.
    std::vector<byte> good = SvReadFile(SvSavePath("good"));
    // The first 16 bytes are the whole version chunk, four of them its value.
    SvWriteFile(SvSavePath("y"), std::vector<byte>(good.begin() + 16, good.end()));
    PrintCapture capture;
    // Both texts may be null when the caller wants only the answer.
    EXPECT_EQ(SG_GetSaveGameComment("y", nullptr, nullptr), 0);
    EXPECT_NE(capture.Text().find("^1File \"y\" has version # -1 (expecting 1)\n"), std::string::npos);
}

// --- The menus' queries ------------------------------------------------------------------

TEST_F(SvSavegameTest, QueriesAnswerZeroForDamagedFilesWithoutADrop) {
    Play();
    SG_StoreSaveGameComment("by hand");
    ASSERT_EQ(Command("save q"), "");
    const std::vector<byte> good = SvReadFile(SvSavePath("q"));
    const std::vector<SaveChunk> chunks = SvParseSave(good);

    char comment[64] = "", map[64] = "";
    int saved = SG_GetSaveGameComment("q", comment, map);
    // The result is the save time stored in the file, so any value but 0 also means success.
    EXPECT_EQ(saved, Int(SvFindChunk(chunks, "CMTM")));
    EXPECT_NE(saved, 0);
    EXPECT_STREQ(comment, "by hand");
    EXPECT_STREQ(map, "tworooms");
    // One megabyte, kept out of the stack by being static.
    static byte pixels[512 * 512 * 4];
    EXPECT_EQ(SG_GetSaveImage("q", pixels), 1);

    struct Case {
        const char *name;
        std::vector<byte> file;
        // The comment query also passes over the picture chunk, so a wrong checksum or a cut there
        // fails it. It does not decode the picture, so a sound chunk that holds no JPEG leaves it
        // working.
        bool commentReads;
    };
    std::vector<byte> flipped = good;
    flipped[SvFindChunk(chunks, "SHOT")->dataOffset + 20] ^= 1;
    std::vector<SaveChunk> notJpeg = chunks;
    for (SaveChunk &c : notJpeg) {
        // The length must be that of the new text, 10 characters, or the size check would fail
        // before the decoder is reached.
        if (c.id == SvChunkId("SHLN"))
            c.data = SvInt(10);
        if (c.id == SvChunkId("SHOT"))
            c.data = Raw("not a jpeg");
    }
    // Ends the file 40 bytes into the picture's data.
    std::vector<byte> cut(good.begin(), good.begin() + SvFindChunk(chunks, "SHOT")->dataOffset + 40);
    const Case cases[] = {
        {"a flipped picture byte", flipped, false},
        {"a picture that is no JPEG", SvWriteSave(notJpeg), true},
        {"a file cut inside the picture", cut, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvWriteFile(SvSavePath("d"), c.file);
        PrintCapture quiet;
        // The queries must report damage by returning 0, so a drop error that reaches this point
        // is a failure.
        std::string drop = CatchDrop([&] {
            EXPECT_EQ(SG_GetSaveImage("d", pixels), 0);
            EXPECT_EQ(SG_GetSaveGameComment("d", comment, map) != 0, c.commentReads);
        });
        EXPECT_EQ(drop, "");
        EXPECT_EQ(sv.state, SS_GAME) << "the game goes on";
    }
    EXPECT_EQ(SG_GetSaveGameComment("missing", comment, map), 0);

    // Texts that fill their chunks have no terminator in the file.
    std::vector<SaveChunk> full = chunks;
    // All 64 bytes are letters. The query has to cut the text to 63 so that the terminator fits
    // into the caller's 64.
    for (SaveChunk &c : full)
        if (c.id == SvChunkId("COMM") || c.id == SvChunkId("MPCM"))
            c.data.assign(64, 'x');
    SvWriteFile(SvSavePath("full"), SvWriteSave(full));
    EXPECT_NE(SG_GetSaveGameComment("full", comment, map), 0);
    EXPECT_EQ(std::string(comment), std::string(63, 'x'));
    EXPECT_EQ(std::string(map), std::string(63, 'x'));
}

// --- Names and the description -----------------------------------------------------------

TEST_F(SvSavegameTest, SavePathsReplaceFoldersInACopy) {
    // A writable array, so a change made in place would be seen by the second check.
    char name[] = "hub/box1";
    EXPECT_STREQ(SG_AddSavePath(name), "saves/hub_box1.sav");
    EXPECT_STREQ(name, "hub/box1");
    // The four letters are packed with the first in the highest byte: 0x5F is "_" and 0x52 is "R".
    EXPECT_STREQ(SG_GetChidText(0x5F564552), "_VER");
}

TEST_F(SvSavegameTest, TheStoredDescriptionIsCopiedUpToItsEnd) {
    Play();
    // A short block: the copy must stop at its terminator.
    char *text = static_cast<char *>(Z_Malloc(6, TAG_TEMP_WORKSPACE));
    memcpy(text, "short", 6);
    SG_StoreSaveGameComment(text);
    // Freed before the save runs, so the description in the file must come from a copy.
    Z_Free(text);
    ASSERT_EQ(Command("save described"), "");
    EXPECT_EQ(Text(SvFindChunk(Chunks("described"), "COMM")), "short");
    // A hundred characters are cut to 63, which leaves room for the terminator in the block of 64.
    std::string longText(100, 'L');
    SG_StoreSaveGameComment(longText.c_str());
    ASSERT_EQ(Command("save long"), "");
    EXPECT_EQ(Text(SvFindChunk(Chunks("long"), "COMM")), std::string(63, 'L'));
}

TEST_F(SvSavegameTest, AFailedMoveIntoPlaceIsAFailure) {
    Play();
    // The file is written under another name and then moved. A plain file cannot replace a folder,
    // so every write succeeds and only the move fails.
    MakeParentDirs(SvSavePath("blocked") + "/x");  // a folder where the save would go
    std::string printed;
    ASSERT_EQ(Command("save blocked", &printed), "");
    EXPECT_NE(printed.find("^1Error during savegame-rename. Check \"saves/blocked.sav\" for write-protect or disk "
                           "full!\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("^1Failed.\n"), std::string::npos) << printed;
    // The finished file that could not be moved is removed again.
    EXPECT_FALSE(HostFileExists(SvSavePath("current")));
}

// A disk that fills while the save is written: at the first bytes, half way,
// and at the last bytes, which the stream still buffers when the module's
// chunks are done and which only the close writes out. Each is a failure
// that leaves the previous save as it was and no "current" behind.
TEST_F(SvSavegameTest, ASaveWhoseWritesFailKeepsThePreviousSave) {
    Play();
    SG_StoreSaveGameComment("the first");
    ASSERT_EQ(Command("save s1"), "");
    const std::vector<byte> before = SvReadFile(SvSavePath("s1"));
    const long size = static_cast<long>(before.size());
    ASSERT_GT(size, 8192) << "more than the stream buffers, so that some writes reach the disk early";
    // The other description makes the new file differ, so equal bytes below prove that the first
    // save was not replaced.
    SG_StoreSaveGameComment("the second");
    for (long bytes : {0L, 100L, size / 2, size - 1}) {
        SCOPED_TRACE(bytes);
        std::string printed;
        {
            // Holds only inside these braces, so the limit is lifted before the files are read and
            // the results compared.
            FileSizeLimit limit(bytes);
            EXPECT_EQ(Command("save s1", &printed), "");
        }
        EXPECT_NE(printed.find("^1Failed.\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("^5Done.\n"), std::string::npos) << printed;
        EXPECT_EQ(SvReadFile(SvSavePath("s1")), before);
        EXPECT_FALSE(HostFileExists(SvSavePath("current")));
    }
    std::string printed;
    // The save still loads after four failed attempts to replace it.
    EXPECT_EQ(Command("load s1", &printed), "");
    EXPECT_NE(printed.find("^5Done.\n"), std::string::npos) << printed;
}

// --- A save that never ends --------------------------------------------------------------

int childReady = -1;
void WriteLevelThenWait(int) {
    // One byte tells the parent that the save has reached the module's chunks. The function then
    // never returns, so the file stays half written until the process is killed.
    byte signal = 1;
    if (write(childReady, &signal, 1) != 1)
        _exit(2);
    // A caught signal ends pause, so it is called in a loop.
    while (true)
        pause();
}

TEST_F(SvSavegameTest, ASaveKilledMidwayLeavesThePreviousSaveReadable) {
    Play();
    SG_StoreSaveGameComment("the first");
    ASSERT_EQ(Command("save k"), "");
    const std::vector<byte> before = SvReadFile(SvSavePath("k"));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Output still buffered would be copied into the child by the fork and could be printed twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child saves again and stops inside the module's chunks.
        close(ready[0]);
        childReady = ready[1];
        // Changes only the child's copy of the module table, so the parent's writer stays as it
        // was.
        ge->WriteLevel = WriteLevelThenWait;
        SG_StoreSaveGameComment("the second");
        PrintCapture quiet;
        SvCommand("save k");
        // Reached only if the save returns after all. The child leaves at once, without running
        // the test framework's clean-up a second time.
        _exit(3);
    }
    // With the parent's copy of the write end closed, the pipe reports its end if the child dies
    // early. The read below then returns 0 and fails the test instead of blocking.
    close(ready[1]);
    pollfd wait = {ready[0], POLLIN, 0};
    // Waits at most 20 seconds, so a child that hangs before the signal does not hang the tests.
    ASSERT_EQ(poll(&wait, 1, 20000), 1) << "the child never reached the module's chunks";
    byte signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    EXPECT_TRUE(HostFileExists(SvSavePath("current"))) << "the new save is being written under \"current\"";
    // This signal cannot be caught, so the child gets no chance to tidy up or finish the file.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so nothing can still be writing when the files are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells the kill from an exit with 2 or 3, which would mean that the child stopped by itself.
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(SvReadFile(SvSavePath("k")), before);
    char comment[64] = "";
    EXPECT_NE(SG_GetSaveGameComment("k", comment, nullptr), 0);
    EXPECT_STREQ(comment, "the first");
    std::string printed;
    // The half-written "current" may still lie beside the save and must not disturb the load.
    EXPECT_EQ(Command("load k", &printed), "");
    EXPECT_NE(printed.find("^5Done.\n"), std::string::npos) << printed;
}

}  // namespace

namespace {

// The translators' text names the file with "%s"; whatever else it holds is
// printed as it stands, never read as a format.
TEST_F(SvSavegameTest, TheLocalisedFailureTextIsNoFormat) {
    const std::string package = SvInstallDir() + "/base/strip/MENUS3.sp";
    // The text holds "%n" and "%x" on purpose. Read as a format, they would take arguments that
    // were never passed, and "%n" would even write through one.
    WriteHostFile(package, "VERSION 1\nID 9\nREFERENCE MENUS3\nCOUNT 2\n"
                           "INDEX 0\n{\nREFERENCE FAILED_TO_OPEN_SAVEGAME\n"
                           "TEXT_LANGUAGE1 \"Cannot open %s (100% %n %x)\"\n}\n"
                           "INDEX 1\n{\nREFERENCE FAILED_TO_CREATE_SAVEGAME\nTEXT_LANGUAGE1 \"Cannot make %s\"\n}\n");
    ASSERT_EQ(VT2SP_Register("menus3", SP_REGISTER_MENU), 1);
    std::string printed;
    EXPECT_EQ(Command("load missing", &printed), "");
    // Only "%s" is replaced by the name, and every other percent sign comes out unchanged.
    EXPECT_NE(printed.find("^1Cannot open missing (100% %n %x)\n"), std::string::npos) << printed;
    // Unloaded and deleted, so that later tests do not find these texts.
    VT2SP_Unload(SP_REGISTER_MENU);
    RunCommand("rm '" + package + "'");
}

// Both forms by name, and a long file name cut with the text to 255
// characters before the line end.
TEST_F(SvSavegameTest, TheFailureTextsNameTheFileInTheirLocalisedForm) {
    const std::string package = SvInstallDir() + "/base/strip/MENUS3.sp";
    WriteHostFile(package, "VERSION 1\nID 9\nREFERENCE MENUS3\nCOUNT 2\n"
                           "INDEX 0\n{\nREFERENCE FAILED_TO_OPEN_SAVEGAME\nTEXT_LANGUAGE1 \"No open: %s!\"\n}\n"
                           "INDEX 1\n{\nREFERENCE FAILED_TO_CREATE_SAVEGAME\nTEXT_LANGUAGE1 \"No make: %s\"\n}\n");
    ASSERT_EQ(VT2SP_Register("menus3", SP_REGISTER_MENU), 1);
    // The text before the name has 9 characters, so 246 letters of the name fill up the 255 and
    // the "!" is lost. The colour code in front and the line end are not part of that count.
    const std::string longName(300, 'n');
    struct Case {
        const char *name;
        // Chooses between the text for a file that cannot be opened and the one for a file that
        // cannot be created.
        bool open;
        std::string text;
    } const cases[] = {
        {"saves/a.sav", true, "^1No open: saves/a.sav!\n"},
        {"current", false, "^1No make: current\n"},
        {longName.c_str(), true, "^1No open: " + longName.substr(0, 255 - 9) + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Copied into a string at once, so the comparison does not depend on how long the returned
        // text stays as it is.
        EXPECT_EQ(std::string(GetString_FailedToOpenSaveGame(c.name, c.open)), c.text);
    }
    VT2SP_Unload(SP_REGISTER_MENU);
    RunCommand("rm '" + package + "'");
}

}  // namespace
