// The instance registry (handles, generations, the free list, the fatal end of
// slots), the skeletal clock, the registry image across restarts, the model
// pointer check and the instance operations of the skeletal interface.
// Fixture: a renderer on the recording GL serving a one-bone animation and a
// one-triangle mesh written by the tests' file writer.
#include <cstring>

#include "client/client.h"
#include "common/cvar.h"
#include "common/persistence.h"
#include "common/zone.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// The tests compare exact handles, with 512 as the first, so each one relies on the base fixture
// for a registry with all slots free. SetUp only provides the two files. A model is loaded when a
// test first initialises it, which leaves room to replace a file before that.
class K2ApiTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        // The mesh takes its skeleton from this file, so a test can change the bones by writing it
        // again under the same name.
        K2SetFile("models/one.kra", K2Kra(K2OneBoneAnim(30)));
        K2SetFile("models/one.krm", K2Krm(K2OneTriangleMesh("models/one")));
    }
    IKrael2InfoArray &infos = TheKrael2InfoArray();
};

TEST_F(K2ApiTest, HandlesCarrySlotAndGeneration) {
    // A handle is slot + 512 * generation, and generations start at 1: 512 is slot 0 and 513 is
    // slot 1. Zero is therefore never handed out and can mean no list.
    EXPECT_EQ(infos.New(), 512);
    EXPECT_EQ(infos.New(), 513);
    infos.Delete(512);
    EXPECT_FALSE(infos.IsValid(512));
    EXPECT_FALSE(infos.IsValid(0));
    EXPECT_TRUE(infos.IsValid(513));
    // Slot 0 in generation 2 is 2 * 512 = 1024. The old handle 512 names the same slot but no
    // longer matches its generation.
    EXPECT_EQ(infos.New(), 1024) << "the slot released last comes first, a generation on";
    EXPECT_EQ(infos.New(), 514);
    // Had this released slot 0 again, 1024 would turn invalid and the next New would give 1536
    // instead of 515.
    infos.Delete(512);  // stale: nothing happens
    EXPECT_TRUE(infos.IsValid(1024));
    EXPECT_EQ(infos.New(), 515);
}

using K2ApiDeathTest = K2ApiTest;

TEST_F(K2ApiDeathTest, TheSlotAfterTheLastIsFatal) {
    for (int i = 0; i < 512; i++)
        infos.New();
    // The statement runs in a child process, so the exit does not end the test run. Prints are
    // sent to stderr because that is where the expected message is looked for.
    EXPECT_EXIT(
        {
            PrintToStderr();
            infos.New();
        },
        ::testing::ExitedWithCode(3), "Out of krael2 info slots");
}

TEST_F(K2ApiTest, GenerationsWrapWithoutEverGivingZero) {
    // Slot 0 at its last generation below the sign bit, 2^31 - 512: the
    // registry image sets it there without 4 million releases.
    std::vector<byte> image = K2_RegistryImage();
    // This is 2147483136. Adding another 512 would reach 2^31, which an int can't hold.
    const int last = 512 * ((1 << 22) - 1);
    // The image starts with the free count, 4 bytes, then the 512 free slots, 2048 bytes, so the
    // id of slot 0 lies at offset 2052.
    memcpy(image.data() + 4 + 4 * 512, &last, 4);  // ids follow the 512 free slots
    ASSERT_TRUE(K2_LoadRegistryImage(image.data(), image.size()));
    // The stored id is handed out as it stands. It is the release that moves a slot to its next
    // generation, so the wrap happens in Delete.
    const int handle = infos.New();
    ASSERT_EQ(handle, last);
    EXPECT_TRUE(infos.IsValid(handle));
    infos.Delete(handle);
    EXPECT_FALSE(infos.IsValid(handle));
    EXPECT_EQ(infos.New(), 512) << "the first generation again, never 0 or negative";
}

TEST_F(K2ApiTest, TheClientBaseLapsesWhenItRunsAhead) {
    struct Case {
        int client, expected;
    };
    // The client may run up to 200 ahead of the server's 1000: 1200 is still used, while 1201 is
    // dropped and the server time is returned.
    for (const Case &c : {Case{1201, 1000}, Case{1200, 1200}}) {
        // The clock outlives the loop's first pass, so the client time is put back to 0 before
        // each case.
        K2API_SetTime(0, 1);
        K2API_SetTime(1000, 0);
        K2API_SetTime(c.client, 1);
        EXPECT_EQ(K2API_GetTime(0), c.expected) << c.client;
    }
}

TEST_F(K2ApiTest, TheEmptyImageHoldsFreeSlotsIdsAndCounts) {
    EXPECT_EQ(K2_RegistryImage().size(), 6148u);
    // These are the free count, 512 free slots, 512 ids and 512 model counts, the last three
    // taking 2048 bytes each. Each slot in use shortens the image by 4 before its models are
    // added.
    EXPECT_EQ(6148, 4 + 4 * 512 + 2048 + 512 * 4);
}

TEST_F(K2ApiTest, AnImageRestoredReproducesIdsFreeOrderAndRecords) {
    // The two lists get slots 0 and 1, and the New further down gets slot 2, which stays in use
    // without any model.
    CKrael2Info_v a, b;
    ASSERT_EQ(re->K2API_InitKrael2Model(a, "models/one.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(re->K2API_InitKrael2Model(b, "models/one.krm", 0, 0, 0, 0, 3), 0);
    ASSERT_EQ(re->K2API_AddBolt(&b[0], "root"), 0);
    // The bolt and this bone entry give the image variable-length parts to write and read back,
    // not just the fixed model record.
    ASSERT_TRUE(re->K2API_SetBoneAnim(&b[0], "root", 2, 9, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0));
    const int c = infos.New();
    infos.Delete(a.handle);  // free list now starts with slot 0, then 3 ...
    const std::vector<byte> image = K2_RegistryImage();
    // 132 + 740 + 16 for b's model beyond the empty image, whose free list is 2 shorter.
    EXPECT_EQ(image.size(), 6148u - 2 * 4 + 132 + 740 + 16);

    ASSERT_TRUE(K2_LoadRegistryImage(image.data(), image.size()));
    // Saving again right after loading must give the same bytes, which covers ids, the order of
    // the free list and the model data in one check.
    EXPECT_EQ(K2_RegistryImage(), image);
    EXPECT_FALSE(infos.IsValid(a.handle));
    EXPECT_TRUE(infos.IsValid(b.handle));
    EXPECT_TRUE(infos.IsValid(c));
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0].lodBias, 3);
    // Pointers are not restored from the image. The model stays marked as not valid until the next
    // operation looks its files up again.
    EXPECT_EQ(b[0].boneCache, nullptr);
    EXPECT_FALSE(b[0].valid);
    EXPECT_EQ(infos.New(), a.handle + 512) << "the slot released last is first again";
    EXPECT_EQ(re->K2API_GetBoneIndex(&b[0], "root", 0), 0) << "the next operation sets the pointers up";
}

TEST_F(K2ApiTest, ABrokenImageIsRefused) {
    // There are 512 slots, so a count of 600 must be rejected before it is used to read the free
    // list.
    std::vector<byte> image = K2_RegistryImage();
    int count = 600;  // more free slots than exist
    memcpy(image.data(), &count, 4);
    EXPECT_FALSE(K2_LoadRegistryImage(image.data(), image.size()));
    image = K2_RegistryImage();
    // One byte short is enough for a refusal, so a truncated image is not loaded in part.
    EXPECT_FALSE(K2_LoadRegistryImage(image.data(), image.size() - 1));
}

TEST_F(K2ApiTest, WindowRestartsStoreOneImage) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // Used slots are counted rather than looked up by name, so that a second copy stored under any
    // name would show.
    auto storedSlots = [] {
        int used = 0;
        for (const persistentData_t &slot : persistentData)
            used += slot.data != nullptr;
        return used;
    };
    const int before = storedSlots();
    // The window is taken as open again at once, so no real one is made.
    auto restart = [&] {
        re->Shutdown(1, 1);
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        glconfig_t config{};
        re->BeginRegistration(&config);
    };
    restart();
    const int afterFirst = storedSlots();
    // The first restart adds the stored image to the zone, so the figure to hold is the one after
    // it, not the one before.
    const int zoneAfterFirst = Z_MemSize(TAG_KRAEL2);
    EXPECT_EQ(afterFirst, before + 1);
    // Each further restart has to replace the stored image. Keeping the old one would show as
    // growing zone memory or more used slots.
    for (int i = 0; i < 20; i++)
        restart();
    EXPECT_EQ(storedSlots(), afterFirst);
    EXPECT_EQ(Z_MemSize(TAG_KRAEL2), zoneAfterFirst);
    EXPECT_TRUE(list.IsValid()) << "the registry outlives the restarts";
    unsigned size = 0;
    void *block = PD_Load("k2infoarray", &size);
    ASSERT_NE(block, nullptr);
    // One slot is in use with one model that has no bones or bolts: 4 bytes less in the free list
    // and 132 for the model.
    EXPECT_EQ(size, 6148u - 4 + 132);
    // The block handed back by PD_Load is the caller's to free.
    Z_Free(block);
}

TEST_F(K2ApiTest, AChangedReloadAndAMissingAnimationAreDrops) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // The next level reads the mesh afresh, and it has grown a second LOD.
    K2MeshDesc grown = K2OneTriangleMesh("models/one");
    grown.lods = 2;
    K2SetFile("models/one.krm", K2Krm(grown));
    re->RegisterMedia_LevelLoadBegin("other", FORCE_RELOAD_MODELS, 0);
    re->SVModelInit();  // as the server's spawn does next
    // The list was set up against the older mesh. The difference is noticed at the next operation
    // on the model, not while the level loads.
    EXPECT_EQ(CatchDrop([&] { re->K2API_GetBoneIndex(&list[0], "root", 0); }),
              "Krael2 model was reloaded and has changed, map must be restarted.\n");
    // This list is initialised after the reload and so agrees with the grown mesh, which leaves
    // the animation offset as the only thing that can fail.
    CKrael2Info_v other;
    ASSERT_EQ(re->K2API_InitKrael2Model(other, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // An offset of -1 names the mesh itself, which holds no animation.
    other[0].animIndexOffset = -1;
    EXPECT_EQ(CatchDrop([&] { re->K2API_GetBoneIndex(&other[0], "root", 0); }),
              "Krael2 Model has no mdxa (kra) models/one.krm");
}

TEST_F(K2ApiTest, InitFillsPositionsAndFailsWithoutTakingASlot) {
    CKrael2Info_v list;
    EXPECT_EQ(re->K2API_InitKrael2Model(list, "models/none.krm", 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(list.handle, 0) << "no slot taken for a file that does not load";
    EXPECT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    EXPECT_NE(list.handle, 0);
    // With no empty position in the list the model is appended, and the return value is its index.
    EXPECT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 1);
    EXPECT_TRUE(re->K2API_RemoveKrael2Model(list, 0));
    // Shortening the list would move the model at index 1 and break the indexes that callers hold,
    // so the position is only marked empty with slotIndex -1 and filled by the next init.
    EXPECT_EQ(list.size(), 2) << "the list keeps its length";
    EXPECT_EQ(list[0].slotIndex, -1);
    EXPECT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // An index equal to the length is already out of range.
    EXPECT_FALSE(re->K2API_RemoveKrael2Model(list, 2));
    EXPECT_FALSE(re->K2API_RemoveKrael2Model(list, -1));
    const std::string longName(70, 'x');
    CKrael2Info_v other;
    re->K2API_InitKrael2Model(other, longName.c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(other.handle, 0);
}

TEST_F(K2ApiTest, AStaleHandleStartsAListOfItsOwn) {
    CKrael2Info_v mine;
    ASSERT_EQ(re->K2API_InitKrael2Model(mine, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // Copying the list object copies its handle, not its models, so both name the same registry
    // entry until it is released.
    CKrael2Info_v stale = mine;
    re->K2API_CleanKrael2Models(mine);
    CKrael2Info_v someoneElse;
    someoneElse.handle = infos.New();  // the same slot, a generation on
    // The low nine bits are the slot, so this makes sure that the new owner really sits where the
    // stale handle points.
    ASSERT_EQ(someoneElse.handle & 511, stale.handle & 511);
    // Init must take a fresh slot here. Going by the slot bits alone, it would add the model to
    // the other owner's list.
    EXPECT_EQ(re->K2API_InitKrael2Model(stale, "models/one.krm", 0, 0, 0, 0, 0), 0);
    EXPECT_NE(stale.handle, someoneElse.handle);
    EXPECT_EQ(someoneElse.size(), 0) << "the other owner's list is untouched";
}

TEST_F(K2ApiTest, ReinitialisingAModelLetsGoOfWhatHungOnIt) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 1);
    const int bolt = re->K2API_AddBolt(&list[0], "root");
    ASSERT_TRUE(re->K2API_AttachK2Model(&list[1], &list[0], bolt, 0));
    // The link is the parent's index in the list shifted left by 10, plus the bolt number.
    EXPECT_EQ(list[1].modelBoltLink, 0 << 10 | bolt);
    re->K2API_RemoveKrael2Model(list, 0);
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    // Bolt numbers start afresh on the new model, so a link kept from before would hang the second
    // model on whatever bolt took that number.
    EXPECT_EQ(list[1].modelBoltLink, -1);
}

TEST_F(K2ApiTest, CopiesAreDeepAndACopyOntoItselfChangesNothing) {
    CKrael2Info_v from, to;
    ASSERT_EQ(re->K2API_InitKrael2Model(from, "models/one.krm", 0, 0, 0, 0, 0), 0);
    re->K2API_AddBolt(&from[0], "root");
    re->K2API_CopyKrael2Instance(from, to, 0);
    ASSERT_TRUE(to.IsValid());
    ASSERT_EQ(to.size(), 1);
    EXPECT_EQ(to[0].bolts.size(), 1u);
    EXPECT_EQ(to[0].skeletonFrameStamp, 0);
    // The bolt in the source loses its only user and becomes free. With a shared array, the count
    // in the copy would fall to 0 as well.
    re->K2API_RemoveBolt(&from[0], 0);
    EXPECT_EQ(to[0].bolts[0].useCount, 1) << "the copy has arrays of its own";
    const int handle = from.handle;
    // Clearing the target before copying would destroy the source here, since they are the same
    // list.
    re->K2API_CopyKrael2Instance(from, from, 0);
    EXPECT_EQ(from.handle, handle);
    EXPECT_TRUE(from.IsValid());
    EXPECT_EQ(from.size(), 1);
}

TEST_F(K2ApiTest, AnEmptyPositionFailsEveryCheckedEntry) {
    // An empty position is answered by the kind of result: -1 where an index is expected, 0 for
    // success flags, and a null or empty string for names.
    CKrael2Info model;  // slotIndex -1
    const float angles[3] = {0, 0, 0};
    EXPECT_EQ(re->K2API_AddBolt(&model, "root"), -1);
    EXPECT_EQ(re->K2API_GetBoneIndex(&model, "root", 1), -1);
    EXPECT_EQ(re->K2API_SetBoneAnim(&model, "root", 0, 1, BONEFLAG_ANIM, 1, 0, -1, 0), 0);
    EXPECT_EQ(re->K2API_SetBoneAngles(&model, "root", angles, 1, POSITIVE_X, POSITIVE_Y, POSITIVE_Z, nullptr, 0, 0), 0);
    EXPECT_EQ(re->K2API_GetKRAName(&model), nullptr);
    EXPECT_STREQ(re->K2API_GetSurfaceName(&model, 0), "");
    EXPECT_EQ(re->K2API_GetParentSurface(&model, 0), -1);
    EXPECT_EQ(model.meshModel, nullptr);
    EXPECT_EQ(model.modelHandle, 0) << "an empty position never reaches the model registry";
    EXPECT_EQ(re->K2API_GetAnimIndex(nullptr), 0);
    EXPECT_EQ(re->K2API_SetSkin(nullptr, 1, 0), 0);
}

TEST_F(K2ApiTest, CallerIndexesAreRangeChecked) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    CKrael2Info *m = &list[0];
    EXPECT_STREQ(re->K2API_GetSurfaceName(m, 0), "body");
    EXPECT_EQ(re->K2API_GetParentSurface(m, 0), -1);
    // The mesh has one surface, so these are one below the range, the first past it and one far
    // past it. The model has no bolts or bone entries at all.
    for (int bad : {-1, 1, 100000}) {
        SCOPED_TRACE(bad);
        EXPECT_STREQ(re->K2API_GetSurfaceName(m, bad), "");
        EXPECT_EQ(re->K2API_GetParentSurface(m, bad), -1);
        EXPECT_EQ(re->K2API_RemoveBolt(m, bad), 0);
        EXPECT_EQ(re->K2API_StopBoneAnimIndex(m, bad), 0);
        EXPECT_EQ(re->K2API_StopBoneAnglesIndex(m, bad), 0);
        EXPECT_EQ(re->K2API_GetAnimRangeIndex(m, bad, nullptr, nullptr), 0);
        EXPECT_EQ(re->K2API_SetNewOrigin(m, bad), 0);
        EXPECT_EQ(re->K2API_AddBoltSurfNum(m, bad), -1);
    }
    // The new bolt gets index 0, so the refused calls above left no entries behind.
    EXPECT_EQ(re->K2API_AddBoltSurfNum(m, 0), 0);
}

TEST_F(K2ApiTest, ACustomSkinOfMinusOneIsNone) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 1, 0, 0, 0), 0);
    qhandle_t skins[2] = {7, 8};
    re->K2API_SetKrael2ModelIndexes(list, nullptr, skins);
    // The custom skin given at init is 1, an index into the caller's table, which picks 8.
    EXPECT_EQ(list[0].skin, 8);
    EXPECT_TRUE(re->K2API_SetSkin(&list[0], -1, 0));
    re->K2API_SetKrael2ModelIndexes(list, nullptr, skins);
    // With -1 the table is not consulted, and the skin already resolved to 8 is cleared rather
    // than kept.
    EXPECT_EQ(list[0].skin, 0);
}

TEST_F(K2ApiTest, AttachmentsPackBoltModelAndEntity) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    CKrael2Info *m = &list[0];
    // Four bolts: the bone, the surface by name, the surface by number, and a
    // fourth on the bone again made free and taken by a new surface bolt.
    m->bolts = {{0, -1, 0, 1}, {-1, 0, 0, 1}, {-1, 5, 0x200, 1}, {0, -1, 0, 1}};
    int attachment = 0;
    // The bolt takes the low 10 bits, the model starts at bit 10 and the entity at bit 20: 17 *
    // 1048576 = 17825792, plus 2 * 1024, plus 3, is 17827843.
    EXPECT_TRUE(re->K2API_AttachEnt(&attachment, m, 3, 17, 2));
    EXPECT_EQ(attachment, 17827843);
    EXPECT_EQ(attachment, 17 * 1048576 + 2048 + 3);
    m->bolts[3] = {-1, -1, 0, 0};
    // Being inside the list is not enough: a bolt with neither bone nor surface gives nothing to
    // attach to.
    EXPECT_FALSE(re->K2API_AttachEnt(&attachment, m, 3, 17, 2)) << "a free bolt";
    EXPECT_FALSE(re->K2API_AttachEnt(&attachment, m, 4, 17, 2)) << "past the list";
    re->K2API_DetachEnt(&attachment);
    EXPECT_EQ(attachment, 0);
    re->K2API_DetachEnt(nullptr);
}

TEST_F(K2ApiTest, TheListingsNameSurfacesAndBonesWithTheirChildren) {
    K2AnimDesc anim = K2OneBoneAnim(1);
    anim.bones.push_back({"left", 0, {1, 2, 3}});
    anim.bones.push_back({"right", 0, {0, 0, 0}});
    // A frame holds one pose for each bone, so the two added bones need two more poses in every
    // frame.
    for (auto &f : anim.frames)
        f.insert(f.end(), 2, K2Pose());
    // This has to come before the first init, which loads the animation that the listing then
    // reads.
    K2SetFile("models/one.kra", K2Kra(anim));
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    Cvar_Set("r_verbose", "1");
    PrintCapture capture;
    re->K2API_ListBones(&list[0], 0);
    re->K2API_ListSurfaces(&list[0]);
    Cvar_Set("r_verbose", "0");
    EXPECT_EQ(capture.Text(),
              "Bone 0 Name root\nX pos 0.000000, Y pos 0.000000, Z pos 0.000000\nNum Descendants 2\nDescendant 1\n"
              "Descendant 2\nBone 1 Name left\nX pos 1.000000, Y pos 2.000000, Z pos 3.000000\nNum Descendants 0\n"
              "Bone 2 Name right\nX pos 0.000000, Y pos 0.000000, Z pos 0.000000\nNum Descendants 0\n"
              "Surface 0 Name body\nNum Descendants 0\n");
}

TEST_F(K2ApiTest, ModelFlagsKeepTheNewOriginBit) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), 0);
    CKrael2Info *m = &list[0];
    ASSERT_EQ(re->K2API_AddBolt(m, "root"), 0);
    EXPECT_TRUE(re->K2API_SetNewOrigin(m, 0));
    // Setting the flags after the new origin is the order that matters: a plain overwrite would
    // lose the bit which SetNewOrigin set.
    EXPECT_TRUE(re->K2API_SetKrael2ModelFlags(m, 0x3));
    // The new origin bit is 8, so 0x3 | 0x8 = 0xB is stored, while the getter leaves that bit out
    // and returns only the caller's 0x3.
    EXPECT_EQ(m->flags, 0xB);
    EXPECT_EQ(re->K2API_GetKrael2ModelFlags(m), 0x3);
}

}  // namespace
