// Fuzzes save files through the real flows: each input is written as a save
// and read by the menus' queries (description, picture) and by "load", as
// the frame loop runs it (a drop is caught and handled). A level that loads
// is then played: a scripted client enters it, walks, turns and presses the
// use button (the door) for a few server frames, and the level is saved
// again and that save loaded.
// Fixture: the server tests' world (the demo map and the test game module),
// the renderer's JPEG decoder in the client's table, and seeds made at
// start-up by the engine itself (a full save and an autosave of the level).
// The mutator knows the chunk layout: it swaps chunk ids, sets lengths and
// packed lengths to doubtful values, damages coded packets, changes counts,
// drops, repeats and reorders chunks, and mostly keeps the checksums right
// so that the reader gets past them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/md4.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "server/sv_savegame.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/server/support/sv_fixture.h"
#include "tests/server/support/sv_savefile.h"

namespace {

std::vector<std::vector<byte>> seeds;
std::set<std::string> startingCvars;
std::string memorySaves;

void RendererPrint(int, const char *, ...) {}

void RemoveMemorySaves() {
    std::error_code ignored;
    std::filesystem::remove_all(memorySaves, ignored);
}

// The saves folder in memory where the host has it: every input is written
// as a save and read back, and on a disk file system the truncation of the
// old file made each close wait for the disk.
void SavesInMemory() {
    if (access("/dev/shm", W_OK) != 0)
        return;
    std::string pattern = "/dev/shm/zarvik_saves_XXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    memorySaves = pattern;
    atexit(RemoveMemorySaves);
    const std::string saves = SvHomeGameDir() + "/saves";
    std::error_code ignored;
    std::filesystem::remove_all(saves, ignored);
    std::filesystem::create_directories(SvHomeGameDir());
    std::filesystem::create_directory_symlink(memorySaves, saves);
}

// Brings the level up through the server tests' own set-up (run once by
// GoogleTest so that its environment starts the common services) and makes
// the seeds with the engine's own writer.
class FuzzSaveSetup : public ServerTest {
protected:
    void TearDown() override {}

public:
    void TestBody() override {}
    void MakeSeeds() {
        re.LoadJPGFromBuffer = LoadJPGFromBuffer;
        ri.Printf = RendererPrint;
        Cvar_Get("tg_fuzz", "kept", CVAR_SAVE_GAME);
        // The played client enters every loaded level anew, as soon as it likes.
        Cvar_Set("sv_reconnectlimit", "0");
        SavesInMemory();
        StartMap();
        PrintCapture quiet;
        ScriptedClient client;
        EnterWorld(client);
        SvCommand("tg_door open");
        SvCommand("save seed_full");
        seeds.push_back(SvReadFile(SvSavePath("seed_full")));
        seeds.push_back(SvReadFile(SvSavePath("auto")));
        for (cvar_t *var = cvar_vars; var; var = var->next)
            startingCvars.insert(var->name);
    }
};

TEST_F(FuzzSaveSetup, Start) { MakeSeeds(); }

const char *const knownIds[] = {"_VER", "COMM", "CMTM", "SHLN", "SHOT", "MPCM", "CVCN", "CVAR", "VALU", "GAME", "TIME",
                                "TIMR", "PRTS", "CSCN", "CSIN", "CSDA", "CVSV", "AMMO", "IVTY", "FPLV", "TGLV", "KRL2"};

struct FuzzChunk {
    unsigned id;
    std::vector<byte> data;
    bool coded;
};

// Offsets of one emitted chunk, for the changes made to the raw bytes.
struct Emitted {
    size_t lengthAt, packedLengthAt, dataAt, dataEnd;
    bool coded;
};

void Put(std::vector<byte> &out, int value) {
    byte b[4];
    memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

std::vector<byte> Emit(const std::vector<FuzzChunk> &chunks, std::vector<Emitted> &where, int badChecksum) {
    std::vector<byte> out;
    for (size_t k = 0; k < chunks.size(); k++) {
        const FuzzChunk &c = chunks[k];
        const int length = static_cast<int>(c.data.size());
        Emitted e = {};
        e.coded = c.coded && length > 0;
        Put(out, static_cast<int>(c.id));
        e.lengthAt = out.size();
        if (e.coded) {
            std::vector<byte> packed(c.data.size() * 2 + 2);
            packed.resize(Compress_RLE(c.data.data(), length, packed.data()));
            Put(out, -length);
            e.packedLengthAt = out.size();
            Put(out, static_cast<int>(packed.size()));
            e.dataAt = out.size();
            out.insert(out.end(), packed.begin(), packed.end());
        } else {
            Put(out, length);
            e.dataAt = out.size();
            out.insert(out.end(), c.data.begin(), c.data.end());
        }
        e.dataEnd = out.size();
        unsigned checksum = Com_BlockChecksum(c.data.data(), length);
        if (static_cast<int>(k) == badChecksum)
            checksum ^= 1;
        Put(out, static_cast<int>(checksum));
        where.push_back(e);
    }
    return out;
}

// A value a reader must doubt: signs, edges, huge counts, the file's size.
int Doubtful(std::minstd_rand &rng, int old, int fileSize) {
    const long long o = old;
    const long long choices[] = {0,          -1,        1,          o + 1,    o - 1,        o * 2,  -o,
                                 0x7fffffff, INT32_MIN, 0x40000000, fileSize, fileSize - o, 786432, 786433,
                                 1300,       1299,      5000,       100000,   2000000000};
    return static_cast<int>(static_cast<unsigned>(choices[rng() % (sizeof(choices) / sizeof(choices[0]))]));
}

// Plays a level that loaded: the client connects, takes the game state and
// enters, then sends moves drawn from the input (forward and sideways steps,
// turns, the use button pressed and released), each followed by a server
// frame. The level is saved and that save loaded, as a player would.
void PlayLoadedLevel(const uint8_t *data, size_t size) {
    if (!Cvar_VariableIntegerValue("sv_running") || sv.state != SS_GAME || !svs.clients)
        return;
    std::minstd_rand rng(static_cast<unsigned>(Com_BlockChecksum(data, static_cast<int>(size))) | 1);
    ScriptedClient client;
    client.Connect();
    client.ReceiveRaw();
    if (svs.clients->state != CS_CONNECTED)
        return;
    int command = 1;
    client.SendMove(0, command, {usercmd_s{}});
    client.ReceiveMessages();
    usercmd_s cmd = {};
    cmd.serverTime = sv.time;
    client.SendMove(sv.serverId, ++command, {cmd});
    if (svs.clients->state != CS_ACTIVE)
        return;
    const int moves = 4 + static_cast<int>(rng() % 12);
    for (int i = 0; i < moves && sv.state == SS_GAME; i++) {
        cmd.serverTime = sv.time;
        cmd.angles[0] = static_cast<int>(rng() % 65536);
        cmd.angles[1] = static_cast<int>(rng() % 65536);
        cmd.forwardmove = static_cast<signed char>(rng());
        cmd.rightmove = static_cast<signed char>(rng());
        cmd.buttons = rng() % 2 ? 0x20 : 0;  // the use button
        client.SendMove(sv.serverId, ++command, {cmd});
        SV_Frame(50, 0);
        client.ReceiveMessages();
    }
    if (sv.state != SS_GAME)
        return;
    SvCommand("save fz2");
    *get_gbAlreadyDoingLoad() = 0;
    SvCommand("load fz2");
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (rng() % 10 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    bool whole = false;
    std::vector<SaveChunk> parsed = SvParseSave(std::vector<byte>(data, data + size), &whole);
    std::vector<FuzzChunk> chunks;
    for (const SaveChunk &c : parsed)
        chunks.push_back({c.id, c.data, c.packedLength >= 0});
    if (chunks.size() < 2) {
        const std::vector<byte> &s = seeds[rng() % seeds.size()];
        for (const SaveChunk &c : SvParseSave(s))
            chunks.push_back({c.id, c.data, c.packedLength >= 0});
    }
    if (chunks.empty())
        return LLVMFuzzerMutate(data, size, maxSize);

    size_t k = rng() % chunks.size();
    int badChecksum = -1;
    int rawChange = -1;
    switch (rng() % 10) {
    case 0:
        chunks[k].id = SvChunkId(knownIds[rng() % (sizeof(knownIds) / sizeof(knownIds[0]))]);
        break;
    case 1: {
        std::vector<byte> &d = chunks[k].data;
        size_t old = d.size();
        d.resize(old + 64);
        d.resize(LLVMFuzzerMutate(d.data(), old, d.size()));
        break;
    }
    case 2:
        if (chunks[k].data.size() == 4) {
            int v;
            memcpy(&v, chunks[k].data.data(), 4);
            v = Doubtful(rng, v, static_cast<int>(size));
            memcpy(chunks[k].data.data(), &v, 4);
        }
        break;
    case 3:
        chunks.erase(chunks.begin() + k);
        break;
    case 4:
        chunks.insert(chunks.begin() + k, chunks[k]);
        break;
    case 5:
        if (k + 1 < chunks.size())
            std::swap(chunks[k], chunks[k + 1]);
        break;
    case 6:
        chunks[k].coded = !chunks[k].coded;
        break;
    case 7:
        badChecksum = static_cast<int>(k);
        break;
    default:
        rawChange = static_cast<int>(rng() % 3);
        break;
    }

    std::vector<Emitted> where;
    std::vector<byte> out = Emit(chunks, where, badChecksum);
    if (rawChange >= 0 && k < where.size()) {
        const Emitted &e = where[k];
        int v;
        if (rawChange == 0 || (rawChange == 1 && !e.coded)) {
            memcpy(&v, out.data() + e.lengthAt, 4);
            v = Doubtful(rng, v, static_cast<int>(out.size()));
            memcpy(out.data() + e.lengthAt, &v, 4);
        } else if (rawChange == 1) {
            memcpy(&v, out.data() + e.packedLengthAt, 4);
            v = Doubtful(rng, v, static_cast<int>(out.size()));
            memcpy(out.data() + e.packedLengthAt, &v, 4);
        } else if (e.dataEnd > e.dataAt) {
            // A count byte of the coding (or a data byte of a plain chunk).
            out[e.dataAt + rng() % (e.dataEnd - e.dataAt)] = static_cast<byte>(rng());
        }
    }
    if (rng() % 16 == 0 && !out.empty())
        out.resize(rng() % out.size());
    if (out.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int gtestArgc = 2;
    char program[] = "fuzz_savegame", filter[] = "--gtest_filter=FuzzSaveSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    int failed = RUN_ALL_TESTS();
    if (seeds.empty()) {
        fprintf(stderr, "fuzz_savegame: the engine made no seed saves\n");
        abort();
    }
    static char quiet[MAX_PRINT_MSG];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    SvWriteFile(SvSavePath("fz"), std::vector<byte>(data, data + size));
    Fuzz_Run([&] {
        static byte pixels[512 * 512 * 4];
        char comment[64], map[64];
        SG_GetSaveGameComment("fz", comment, map);
        SG_GetSaveImage("fz", pixels);
    });
    // "load" as the frame loop runs it: a drop is handled and the level goes.
    *get_gbAlreadyDoingLoad() = 0;
    Sys_SetMillisecondsSource(DropTestClock);
    SvCommand("load fz");
    Fuzz_Run([&] { PlayLoadedLevel(data, size); });
    Sys_SetMillisecondsSource(nullptr);
    // Variables a save made go again, so that the table never fills.
    for (cvar_t *var = cvar_vars; var;) {
        if ((var->flags & CVAR_USER_CREATED) && !startingCvars.count(var->name))
            var = Cvar_Unset(var);
        else
            var = var->next;
    }
    return 0;
}
