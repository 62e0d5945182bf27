// Zone memory: blocks, tags, static blocks, the release order when the heap
// runs out, the oldest sounds, the fatal end, broken contracts, validation,
// reports and shutdown. Fixture: a scripted heap that fails on request, and
// model file images of an earlier level in the renderer's model cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_model.h"
#include "sound/sound.h"

namespace {

// Fatal errors print on standard output; a death test reads standard error.
void PrintToStderr() {
    // Flushing first sends text already buffered to the old standard output; otherwise it would
    // come out on standard error and mix with the text a death test matches.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Counts by walking the links instead of reading TheZone.blocks, so comparing the two shows that
// the list and the counter still agree after blocks were added or unlinked.
int ListedBlocks() {
    int count = 0;
    for (zoneHeader_t *header = TheZone.head.next; header; header = header->next)
        count++;
    return count;
}

// Starts the child of a death test from an empty zone without releasing
// anything: the blocks that other modules hold stay valid, on a list of their
// own that the zone no longer sees.
void DetachTheZone() {
    // Static because the first detached block points back to it after this function has returned.
    static zoneHeader_t detached;
    // The copied head keeps the old chain reachable. The first block's prev must then move to the
    // copy, or unlinking that block later would go through TheZone.head and disturb the new list.
    detached = TheZone.head;
    if (detached.next)
        detached.next->prev = &detached;
    // Zeroing clears the counters along with the list, so a test can compare absolute totals
    // afterwards. It wipes the head's magic too, which is why the magic is put back next.
    TheZone = zone_t{};
    TheZone.head.magic = ZONE_MAGIC;
}

// What the zone adds to each request: a header in front of the user bytes and a 32-bit tail behind
// them. A request for 100 bytes reaches the heap as 100 + OVERHEAD, the size that FailingAllocate
// looks for.
constexpr int OVERHEAD = static_cast<int>(sizeof(zoneHeader_t) + sizeof(uint32_t));

// A heap that keeps released blocks, so that their headers stay readable. A
// plain array: a death test's child still reaches the blocks as it exits.
void *quarantine[64];
// Number of slots in use and also the index of the next free one. Once 64 are taken, a further
// block is not recorded, but it is still not released.
int quarantined;
void Quarantine(void *block) {
    if (quarantined < 64)
        quarantine[quarantined++] = block;
}

// A heap that fails a given number of requests for blocks of REFUSED_SIZE
// user bytes before it serves one; other requests (those of the error path,
// say) it serves.
constexpr int REFUSED_SIZE = 100;
// Counts down to 0, after which requests are served. INT_MAX stands for a heap that does not
// recover within a test.
int heapFailuresLeft;
// Counts requests of the watched size, whether refused or served, so one failure followed by a
// successful retry gives 2.
int heapRequests;
void *FailingAllocate(size_t bytes) {
    if (bytes != static_cast<size_t>(REFUSED_SIZE + OVERHEAD))
        return malloc(bytes);
    heapRequests++;
    if (heapFailuresLeft > 0) {
        heapFailuresLeft--;
        return nullptr;
    }
    return malloc(bytes);
}

// A model file image of an earlier level, which the zone's model step frees.
void CacheModelOfAnEarlierLevel(const char *name, int bytes) {
    // Receives whether the model was already cached; the tests have no use for the answer.
    bool found = false;
    // The file is registered under the level that is current now. Raising the level number
    // afterwards is what turns it into a leftover; anything registered after this call belongs to
    // the new level.
    RE_RegisterModels_Malloc(bytes, nullptr, name, &found, TAG_MODEL_MD3);
    giRegisterMedia_CurrentLevel++;
}

// Undoes what a test may change in its own process. The heap hooks go back first, so the cached
// models are then released through the default heap. The quarantine is not emptied here: a test
// that fills it outside a death test's child has to free the blocks itself.
class Zone : public ::testing::Test {
protected:
    void TearDown() override {
        Z_SetHeap(nullptr, nullptr);
        RE_RegisterModels_DeleteAll();
        gbInsideLoadSound = 0;
        heapFailuresLeft = heapRequests = 0;
    }
};

TEST_F(Zone, AllocationIsListedCountedAndReleased) {
    // Baselines, because other modules may already hold zone blocks; the counters are compared
    // with these and not with fixed totals.
    int blocks = TheZone.blocks, bytes = TheZone.bytes;
    auto *p = static_cast<unsigned char *>(Z_Malloc(100, TAG_SPECIAL_MEM_TEST, 1));
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0) << "zero fill at " << i;
    EXPECT_EQ(TheZone.blocks, blocks + 1);
    // The byte count covers user bytes alone: it grows by 100, without OVERHEAD.
    EXPECT_EQ(TheZone.bytes, bytes + 100);
    EXPECT_GE(TheZone.peakBytes, TheZone.bytes);
    // The header sits directly before the user bytes, so stepping back one zoneHeader_t from the
    // pointer gives the list entry.
    EXPECT_EQ(TheZone.head.next, reinterpret_cast<zoneHeader_t *>(p) - 1) << "newest block first";
    EXPECT_EQ(Z_MemSize(TAG_SPECIAL_MEM_TEST), 100);
    EXPECT_EQ(Z_Size(p), 100);
    EXPECT_EQ(Z_IsFromZone(p, TAG_SPECIAL_MEM_TEST), 100);
    // The tag has to match as well: the same live block gives 100 for its own tag and 0 for
    // another.
    EXPECT_EQ(Z_IsFromZone(p, TAG_SMALL), 0);

    int peak = TheZone.peakBytes;
    EXPECT_EQ(Z_Free(p), 100);
    EXPECT_EQ(TheZone.blocks, blocks);
    EXPECT_EQ(TheZone.bytes, bytes);
    EXPECT_EQ(TheZone.peakBytes, peak) << "the peak stays";
    EXPECT_EQ(Z_MemSize(TAG_SPECIAL_MEM_TEST), 0);
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
}

TEST_F(Zone, SizeZeroSharesOneStaticBlock) {
    // With no blocks left Z_Free returns -1 instead of 0, as
    // FreeingEverythingLeavesStaticBlocksUsable shows, so one live block is kept for the checks
    // below.
    void *keep = Z_Malloc(8, TAG_SPECIAL_MEM_TEST);  // the zone is not empty
    int blocks = TheZone.blocks, bytes = TheZone.bytes;
    void *a = Z_Malloc(0, TAG_MODEL);
    void *b = Z_Malloc(0, TAG_SMALL, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(S_Malloc(0), a);
    EXPECT_EQ(Z_Size(a), 0);
    EXPECT_EQ(Z_Free(a), 0);
    EXPECT_EQ(Z_Free(a), 0) << "a static block may be freed any number of times";
    EXPECT_EQ(TheZone.blocks, blocks);
    EXPECT_EQ(TheZone.bytes, bytes);
    Z_Free(keep);
}

TEST_F(Zone, CopyStringUsesStaticBlocksForEmptyAndOneDigit) {
    void *keep = Z_Malloc(8, TAG_SPECIAL_MEM_TEST);
    // "55" and "5 " start with a digit and "a" is a single character, so neither a leading digit
    // nor a length of one is enough to get a static block.
    struct {
        const char *text;
        bool isStatic;
    } cases[] = {{"", true}, {"0", true}, {"5", true}, {"9", true}, {"55", false}, {"a", false}, {"5 ", false}};
    for (const auto &c : cases) {
        int blocks = TheZone.blocks;
        char *first = CopyString(c.text);
        char *second = CopyString(c.text);
        EXPECT_STREQ(first, c.text);
        if (c.isStatic) {
            EXPECT_EQ(first, second) << '"' << c.text << '"';
            EXPECT_EQ(Z_Size(first), 0) << '"' << c.text << '"';
            EXPECT_EQ(TheZone.blocks, blocks) << '"' << c.text << '"';
        } else {
            EXPECT_NE(first, second) << '"' << c.text << '"';
            // The block includes the terminating zero: "55" takes 3 bytes, and freeing it below
            // returns 3.
            EXPECT_EQ(Z_IsFromZone(first, TAG_SMALL), static_cast<int>(strlen(c.text)) + 1) << '"' << c.text << '"';
            EXPECT_EQ(TheZone.blocks, blocks + 2) << '"' << c.text << '"';
        }
        EXPECT_EQ(Z_Free(first), c.isStatic ? 0 : static_cast<int>(strlen(c.text)) + 1);
        Z_Free(second);
    }
    Z_Free(keep);
}

// Tags alternate, so each tagged block to be released lies between two that stay. Sizes 20 and 40
// go, leaving 10 + 30 + 50 = 90 bytes.
TEST_F(Zone, TagFreeReleasesOnlyItsTagAndKeepsTheListWhole) {
    void *older = Z_Malloc(10, TAG_GP2);
    Z_Malloc(20, TAG_SPECIAL_MEM_TEST);
    void *middle = Z_Malloc(30, TAG_GP2);
    Z_Malloc(40, TAG_SPECIAL_MEM_TEST);
    void *newer = Z_Malloc(50, TAG_GP2);
    int blocks = TheZone.blocks;
    Z_TagFree(TAG_SPECIAL_MEM_TEST);
    EXPECT_EQ(Z_MemSize(TAG_SPECIAL_MEM_TEST), 0);
    EXPECT_EQ(Z_MemSize(TAG_GP2), 90);
    EXPECT_EQ(TheZone.blocks, blocks - 2);
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
    // The middle block goes first, while it has neighbours on both sides, then the newest at the
    // front of the list, then the oldest. Different unlinking positions are covered before the
    // final count.
    EXPECT_EQ(Z_Free(middle), 30);
    EXPECT_EQ(Z_Free(newer), 50);
    EXPECT_EQ(Z_Free(older), 10);
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
}

TEST_F(Zone, MorphMovesTheBlockBetweenTagsOnly) {
    void *p = Z_Malloc(64, TAG_TEMP_WORKSPACE);
    int bytes = TheZone.bytes, peak = TheZone.peakBytes, blocks = TheZone.blocks;
    int oldTag = Z_MemSize(TAG_TEMP_WORKSPACE), newTag = Z_MemSize(TAG_MODEL_MD3);
    Z_MorphMallocTag(p, TAG_MODEL_MD3);
    EXPECT_EQ(Z_MemSize(TAG_TEMP_WORKSPACE), oldTag - 64);
    EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), newTag + 64);
    EXPECT_EQ(TheZone.bytes, bytes);
    EXPECT_EQ(TheZone.peakBytes, peak);
    EXPECT_EQ(TheZone.blocks, blocks);
    EXPECT_EQ(Z_IsFromZone(p, TAG_MODEL_MD3), 64);

    // Retagging a zero-size block must not turn it into a counted one: its size remains 0.
    void *empty = Z_Malloc(0, TAG_SMALL);
    Z_MorphMallocTag(empty, TAG_MODEL);
    EXPECT_EQ(Z_Size(empty), 0) << "static blocks stay static";

    // The release is charged to the tag the block has now, which brings TAG_MODEL_MD3 back to its
    // earlier total.
    Z_Free(p);
    EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), newTag);
}

TEST_F(Zone, StartUpKeepsBlocksThatAlreadyExist) {
    // The console variables allocate before the zone starts.
    cvar_t *early = Cvar_Get("zone_test_early", "a value", 0);
    void *p = Z_Malloc(24, TAG_SPECIAL_MEM_TEST);
    int blocks = TheZone.blocks, bytes = TheZone.bytes;

    testing::internal::CaptureStdout();
    Com_InitZoneMemory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialising zone memory .....\n");

    EXPECT_GE(TheZone.blocks, blocks) << "start-up only adds its own variable";
    EXPECT_GE(TheZone.bytes, bytes);
    EXPECT_EQ(Z_MemSize(TAG_SPECIAL_MEM_TEST), 24);
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
    bool listed = false;
    // The user pointer equals header + 1, so this finds p by walking from the head after start-up.
    for (zoneHeader_t *header = TheZone.head.next; header; header = header->next)
        listed = listed || header + 1 == p;
    EXPECT_TRUE(listed);

    // Taken again because start-up may have added blocks. The tag holds one block of 24 bytes, so
    // freeing the tag must lower the count by exactly one.
    blocks = TheZone.blocks;
    Z_TagFree(TAG_SPECIAL_MEM_TEST);
    EXPECT_EQ(TheZone.blocks, blocks - 1);
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
    // Changing the early variable shows that its storage is still usable after start-up and after
    // the tag release.
    Cvar_Set("zone_test_early", "another value");
    EXPECT_STREQ(early->string, "another value");
    EXPECT_EQ(ListedBlocks(), TheZone.blocks);
}

TEST_F(Zone, FailingHeapReleasesElsewhereAndRetries) {
    // Order matters: the helper raises the level after caching the 300-byte file, so the 200-byte
    // file registered next belongs to the current level. Both are in place before the failing heap
    // is installed.
    CacheModelOfAnEarlierLevel("models/zone_old.md3", 300);
    bool found = false;
    RE_RegisterModels_Malloc(200, nullptr, "models/zone_current.md3", &found, TAG_MODEL_MD3);
    Z_SetHeap(FailingAllocate, nullptr);

    // The models step frees the earlier level's file: the heap is asked again
    // at once. The image purge before it is the renderer's own, which frees
    // nothing while the renderer has not started.
    heapFailuresLeft = 1;
    void *p = Z_Malloc(REFUSED_SIZE, TAG_SPECIAL_MEM_TEST);
    // One refused request and one served. The 300 bytes of the old file are gone, and 200 remain
    // under the model tag.
    EXPECT_EQ(heapRequests, 2);
    EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), 200) << "the current level's file stays";
    Z_Free(p);
}

TEST_F(Zone, HeapExhaustedIsFatalAfterEveryStep) {
    // The statement runs in a child process, so the exhausted heap and the raised level do not
    // reach later tests. Freeing the old model does not help here, since the retry is refused too.
    // The pattern expects the error, then the tag table with the peak, then the error repeated.
    EXPECT_EXIT(
        {
            PrintToStderr();
            CacheModelOfAnEarlierLevel("models/zone_old.md3", 300);
            heapFailuresLeft = INT_MAX;
            Z_SetHeap(FailingAllocate, nullptr);
            Z_Malloc(REFUSED_SIZE, TAG_SMALL);
        },
        ::testing::ExitedWithCode(3),
        "Z_Malloc\\(\\): Failed to alloc 100 bytes \\(TAG_SMALL\\) !!!!!\n"
        "-+\n +Zone Tag +Bytes\n.*The zone peaked at .*"
        "\\(Repeat\\): Z_Malloc\\(\\): Failed to alloc 100 bytes \\(TAG_SMALL\\) !!!!!");
}

// A zone that passed a bad size on would ask for about 2 GB here.
void *HugeRequestsAreRefused(size_t bytes) {
    // Exit code 5 differs from the expected 3, so a bad size that gets this far fails the case
    // without trying to allocate. A total that had wrapped to a negative int would become a huge
    // size_t and be caught by the same comparison.
    if (bytes >= (1u << 30))
        _exit(5);
    return malloc(bytes);
}

TEST_F(Zone, BrokenContractsAreFatal) {
    struct {
        const char *name;
        void (*run)();
        const char *text;
        // Set for the sizes near INT_MAX. INT_MAX - OVERHEAD + 1 is the smallest size whose total
        // with header and tail no longer fits an int.
        bool refuseHugeRequests = false;
    } cases[] = {
        {"negative size", [] { Z_Malloc(-1, TAG_SMALL); }, "Z_Malloc\\(\\): Bad size -1 bytes \\(TAG_SMALL\\)"},
        {"overflowing size", [] { Z_Malloc(INT_MAX, TAG_SMALL); }, "Z_Malloc\\(\\): Bad size 2147483647 bytes", true},
        {"first size too large", [] { Z_Malloc(INT_MAX - OVERHEAD + 1, TAG_SMALL); }, "Z_Malloc\\(\\): Bad size", true},
        {"tag out of range", [] { Z_Malloc(4, static_cast<memtag_t>(TAG_COUNT)); },
         "Z_Malloc\\(\\): Bad memory tag 40"},
        {"tail overwritten",
         [] {
             // User bytes are p[0] to p[9], so p[10] is the first byte of the tail.
             char *p = static_cast<char *>(Z_Malloc(10, TAG_SMALL));
             p[10] = 'x';
             Z_Free(p);
         },
         "Z_Free\\(\\): Corrupt zone tail!"},
        {"header overwritten",
         [] {
             char *p = static_cast<char *>(Z_Malloc(10, TAG_SMALL));
             reinterpret_cast<zoneHeader_t *>(p)[-1].magic = 0x12345678;
             Z_Free(p);
         },
         "Z_Free\\(\\): Corrupt zone header!"},
        {"freed twice",
         [] {
             // The second Z_Free has to read the header of a released block, so the heap must hold
             // on to it. The extra live block keeps the zone from being empty, which would give
             // the "cleard already" answer instead.
             Z_SetHeap(nullptr, Quarantine);
             void *keep = Z_Malloc(10, TAG_SMALL);
             void *p = Z_Malloc(10, TAG_SMALL);
             Z_Free(p);
             Z_Free(p);
             Z_Free(keep);
         },
         "Z_Free\\(0x[0-9a-f]+\\): Block already-freed, or not allocated through Z_Malloc!"},
        {"size of a non-zone block",
         [] {
             // Z_Size looks one header back from its argument: for &fake[1] that is fake[0],
             // readable memory whose magic is zero.
             static zoneHeader_t fake[2] = {};
             Z_Size(&fake[1]);
         },
         "Z_Size\\(\\): Not a valid zone header!"},
        {"morph of a freed block",
         [] {
             Z_SetHeap(nullptr, Quarantine);
             void *p = Z_Malloc(10, TAG_SMALL);
             Z_Free(p);
             Z_MorphMallocTag(p, TAG_MODEL);
         },
         "Z_MorphMallocTag\\(\\): Not a valid zone header!"},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                PrintToStderr();
                if (c.refuseHugeRequests)
                    Z_SetHeap(HugeRequestsAreRefused, nullptr);
                c.run();
            },
            ::testing::ExitedWithCode(3), c.text)
            << c.name;
    }
}

TEST_F(Zone, FreedBlockIsReportedByIsFromZone) {
    // This runs in the test's own process, so the kept blocks are freed by hand at the end.
    Z_SetHeap(nullptr, Quarantine);
    void *keep = Z_Malloc(10, TAG_SPECIAL_MEM_TEST);
    void *p = Z_Malloc(10, TAG_SPECIAL_MEM_TEST);
    Z_Free(p);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Z_IsFromZone(p, TAG_SPECIAL_MEM_TEST), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("): Ptr has been freed already!(SPECIAL_MEM_TEST)\n"), std::string::npos) << printed;
    // Released while the quarantine is still installed, so it joins p there and the loop below
    // frees both.
    Z_Free(keep);
    Z_SetHeap(nullptr, nullptr);
    while (quarantined > 0)
        free(quarantine[--quarantined]);
}

// Each case calls its check twice, before and after com_validateZone is set to 1. The 16 user
// bytes end at index 15 and the tail takes 16 to 19, so index 17 damages the tail without touching
// its first byte. A newer block follows, so looking at the front of the list is not enough.
TEST_F(Zone, ValidationFindsADamagedTailAnywhere) {
    struct {
        const char *name;
        void (*check)();
        const char *text;
    } cases[] = {
        {"next allocation", [] { Z_Malloc(1, TAG_SMALL); }, "Z_Validate\\(\\): Corrupt zone tail!"},
        {"Z_Validate", [] { Z_Validate(); }, "Z_Validate\\(\\): Corrupt zone tail!"},
        {"Com_TouchMemory", [] { Com_TouchMemory(); }, "Z_Validate\\(\\): Corrupt zone tail!"},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                PrintToStderr();
                Com_InitZoneMemory();
                char *damaged = static_cast<char *>(Z_Malloc(16, TAG_SPECIAL_MEM_TEST));
                Z_Malloc(16, TAG_SPECIAL_MEM_TEST);  // the damaged block is not the newest
                damaged[17] = 0;
                c.check();  // not yet checked: validation is off
                Cvar_Set("com_validateZone", "1");
                c.check();
            },
            ::testing::ExitedWithCode(3), c.text)
            << c.name;
    }
}

// Offsets count from the header, hence the subtraction of its size for user bytes. The block is
// zero-filled, so the sum is the first byte of the magic at offset 0, plus 7, plus 11. Reading the
// 100 or the image block would change it. The variable is set before the zone is detached, so its
// storage adds nothing to the sum.
TEST_F(Zone, ValidateReadsOneBytePerPageOfLargeBlocks) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            Com_InitZoneMemory();
            Cvar_Set("com_validateZone", "1");
            DetachTheZone();
            const int size = 3 * 4096 + 1;  // three pages are read: header offsets 0, 4096 and 8192
            auto *big = static_cast<unsigned char *>(Z_Malloc(size, TAG_SPECIAL_MEM_TEST, 1));
            big[4096 - sizeof(zoneHeader_t)] = 7;
            big[8192 - sizeof(zoneHeader_t)] = 11;
            big[12288 - sizeof(zoneHeader_t)] = 100;  // beyond the pages read
            auto *image = static_cast<unsigned char *>(Z_Malloc(size, TAG_IMAGE_T, 1));
            image[4096 - sizeof(zoneHeader_t)] = 50;  // images are not read
            int firstHeaderByte = reinterpret_cast<const unsigned char *>(&ZONE_MAGIC)[0];
            _exit(Z_Validate() == firstHeaderByte + 7 + 11 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The totals follow from the sizes: 10 + 20 + 31 = 61 bytes in 3 blocks, with 61 / 3 cut to 20.
// With the model and the BSP that makes 4718652 bytes in 5 blocks. The freed 1000 bytes were
// allocated on top of these, so the peak is 4719652.
TEST_F(Zone, DetailsAndStatsReport) {
    EXPECT_EXIT(
        {
            DetachTheZone();
            void *model = Z_Malloc(1572864, TAG_MODEL);  // 1.5 MB
            Z_Malloc(3145727, TAG_BSP);                  // just under 3 MB: hundredths are cut, not rounded
            Z_Malloc(10, TAG_SMALL);
            Z_Malloc(20, TAG_SMALL);
            Z_Malloc(31, TAG_SMALL);
            void *gone = Z_Malloc(1000, TAG_CLIPBOARD);
            Z_Free(gone);  // its tag prints no line, but the peak keeps it
            testing::internal::CaptureStdout();
            Z_Details_f();
            std::string printed = testing::internal::GetCapturedStdout();
            std::string hyphens(75, '-');
            std::string expected =
                hyphens + "\n" +
                "            Zone Tag     Bytes\n"
                "            --------     -----\n"
                "               SMALL        61 ( 0.00MB) in      3 blocks (       20 Bytes/block)\n"
                "               MODEL   1572864 ( 1.50MB) in      1 blocks (  1572864 Bytes/block)\n"
                "                 BSP   3145727 ( 2.99MB) in      1 blocks (  3145727 Bytes/block)\n" +
                hyphens + "\n" +
                "\nThe zone is using 4718652 bytes (4.50MB) in 5 memory blocks\n"
                "The zone peaked at 4719652 bytes (4.50MB)\n";
            (void)model;
            if (printed != expected) {
                // The actual report goes to standard error, so a mismatch can be read in the death
                // test's output.
                fprintf(stderr, "%s", printed.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The static block taken before the release must come back unchanged from a later zero-size
// request. CopyString("7") also uses a static block, so the zone stays empty and the final Z_Free
// returns -1 with its message.
TEST_F(Zone, FreeingEverythingLeavesStaticBlocksUsable) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            DetachTheZone();
            void *empty = Z_Malloc(0, TAG_SMALL);
            Z_Malloc(10, TAG_MODEL);
            Z_TagFree(TAG_ALL);
            bool ok = TheZone.blocks == 0 && TheZone.bytes == 0 && !TheZone.head.next;
            for (int tag = 0; tag < TAG_COUNT; tag++)
                ok = ok && Z_MemSize(static_cast<memtag_t>(tag)) == 0;
            ok = ok && Z_Malloc(0, TAG_MODEL) == empty && !strcmp(CopyString("7"), "7");
            // Nothing left: the zone says so instead of reading the block.
            ok = ok && Z_Free(empty) == -1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Z_Free\\(0x[0-9a-f]+\\): Zone has been cleard already!\n");
}

TEST_F(Zone, ShutdownFreesWhatIsLeft) {
    // Detaching leaves exactly the two blocks allocated here, 10 + 5 = 15 bytes. The pattern is
    // anchored at both ends, so any further output in the child would fail the test.
    EXPECT_EXIT(
        {
            PrintToStderr();
            // The commands go first, so that the report counts this test's blocks only.
            Cmd_RemoveCommand("zone_stats");
            Cmd_RemoveCommand("zone_details");
            DetachTheZone();
            Z_Malloc(10, TAG_MODEL);
            Z_Malloc(5, TAG_SMALL);
            Com_ShutdownZoneMemory();
            _exit(TheZone.blocks == 0 && TheZone.bytes == 0 && Z_MemSize(TAG_MODEL) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^Automatically freeing 2 blocks making up 15 bytes\n$");
}

}  // namespace
