// The skeletal save chunk: sizes and layout from the written format, an exact
// round trip, list resizing, a failing writer, and broken chunks refused
// without touching the list. Fixture: the tests' one-triangle mesh on a
// one-bone skeleton and chunks built or damaged byte by byte in the test.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Saves lists of models to byte chunks, checks the bytes at fixed offsets, then loads good and
// damaged chunks back. Fill makes the one rich model that the layout, round-trip and damage tests
// share, so its numbers of overrides and bolts fix the offsets they use. Word and SetWord read and
// patch a single 4-byte int in host byte order, through memcpy because an offset need not be
// aligned. A chunk also serves as a snapshot: saving a list before and after a load shows whether
// the load changed it.
int Word(const std::vector<byte> &b, size_t at) {
    int v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
void SetWord(std::vector<byte> &b, size_t at, int v) { memcpy(b.data() + at, &v, 4); }

// RecordAppend is installed as a plain function pointer and can carry no state, so its log and its
// answer are globals that SetUp resets for each test.
std::vector<int> appendedIds;
std::vector<std::vector<byte>> appended;
int appendAnswer = 1;
// Copies the bytes so that they can be compared after the save has returned, and logs the call
// even when the answer is 0.
int RecordAppend(unsigned id, const void *data, int length) {
    appendedIds.push_back(static_cast<int>(id));
    appended.emplace_back(static_cast<const byte *>(data), static_cast<const byte *>(data) + length);
    return appendAnswer;
}

class K2SaveTest : public SkeletalTest {
protected:
    // Two surfaces and two frames put the limits right beside what Fill stores: surface 1 exists
    // and 2 does not, and an animation may end at 2 but not at 3.
    void SetUp() override {
        SkeletalTest::SetUp();
        K2SetFile("models/s.kra", K2Kra(K2OneBoneAnim(2)));
        K2MeshDesc mesh = K2OneTriangleMesh("models/s");
        K2SurfaceDesc child = mesh.surfaces[0];
        child.name = "arm";
        child.parent = 0;
        mesh.surfaces.push_back(child);
        K2SetFile("models/s.krm", K2Krm(mesh));
        appendedIds.clear();
        appended.clear();
        appendAnswer = 1;
    }
    // One model with 2 surface overrides, 3 bone overrides and 1 bolt.
    void Fill(CKrael2Info_v &list) {
        // An ASSERT in a helper returns from the helper alone: if this fails, the list stays
        // unfilled and the calling test runs on.
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/s.krm", 0, 0, 0, 0, 0), 0);
        CKrael2Info &m = list[0];
        m.surfaceOverrides = {{2, 0, 0, 0, 0, 0}, {0x102, 1, 0.25f, 0.5f, 3 << 16 | 1, 0}};
        for (int b = 0; b < 3; b++) {
            boneInfo_t o{};
            // The third record is a free entry, marked by bone index -1. The round trip expects it
            // back in its place, not dropped.
            o.boneIndex = b == 2 ? -1 : 0;
            o.flags = BONEFLAG_ANIM_LOOP;
            o.endFrame = 2;
            // Start time, speed and matrix vary with b, so records that come back in another order
            // do not compare equal.
            o.startTime = 100 * b;
            o.animSpeed = 0.5f + b;
            o.ragBasePose = 77;  // a pointer's stand-in: not carried over
            o.ragWeight = 3.5f;
            o.overrideMatrix.matrix[1][3] = 9.0f + b;
            m.boneOverrides.push_back(o);
        }
        m.bolts = {{0, -1, 0, 2}};
        m.lodBias = 1;
        m.flags = K2_MODEL_HIDDEN;
        // Nonzero, so that the round trip can show it coming back as 0.
        m.goreSetTag = 44;
    }
    std::vector<byte> Chunk(CKrael2Info_v &list) { return K2_SaveChunk(list); }
};

TEST_F(K2SaveTest, SizesAndLayoutFollowTheFormat) {
    CKrael2Info_v empty;
    EXPECT_EQ(Chunk(empty), std::vector<byte>(4, 0)) << "an empty list is a 4-byte 0";
    CKrael2Info_v stale{5};
    EXPECT_EQ(Chunk(stale), std::vector<byte>(4, 0));

    CKrael2Info_v list;
    Fill(list);
    const std::vector<byte> c = Chunk(list);
    // A model takes 120 bytes of fixed fields and three 4-byte counts, 132 in all. Its records add
    // 48, 2220 and 16 bytes, and the model count in front adds 4.
    ASSERT_EQ(c.size(), 4u + 132 + 2 * 24 + 3 * 740 + 16) << "2420 bytes";
    EXPECT_EQ(Word(c, 0), 1);
    EXPECT_EQ(Word(c, 4 + 4), 0) << "animIndexOffset";
    EXPECT_EQ(Word(c, 4 + 6 * 4), 1) << "lodBias";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.data()) + 4 + 40), "models/s.krm");
    EXPECT_EQ(Word(c, 4 + 116), K2_MODEL_HIDDEN) << "flags close the fixed fields";
    EXPECT_EQ(Word(c, 4 + 120), 2) << "surface overrides";
    EXPECT_EQ(Word(c, 4 + 124 + 24), 0x102) << "the second override's flags";
    EXPECT_EQ(Word(c, 4 + 124 + 48), 3) << "bone overrides";
    // The first bone record starts at 4 + 120 + 4 + 48 + 4 = 180, behind the model count, the
    // fixed fields, the surface count with its two records and the bone count. The second starts
    // at 920.
    const size_t bone1 = 4 + 128 + 48 + 740;
    float speed;
    // Bone index (4 bytes), matrix (48) and five words (20) come first, which puts the speed at
    // 920 + 72 = 992. Fill stored 0.5 + 1 there.
    memcpy(&speed, c.data() + bone1 + 4 + 48 + 20, 4);
    EXPECT_EQ(speed, 1.5f) << "animSpeed after the matrix and five words";
    EXPECT_EQ(Word(c, 4 + 128 + 48 + 3 * 740), 1) << "bolts";
    EXPECT_EQ(Word(c, 4 + 132 + 48 + 3 * 740 + 12), 2) << "the bolt's use count ends the chunk";

    re->K2API_SaveKrael2Models(empty);  // no writer: warned, nothing crashes
    ri.SG_Append = RecordAppend;
    re->K2API_SaveKrael2Models(list);
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appendedIds[0], 'K' << 24 | 'R' << 16 | 'L' << 8 | '2');
    EXPECT_EQ(appended[0], c);
    appendAnswer = 0;
    EXPECT_FALSE(K2_SaveKrael2Models(list)) << "a refused append fails the save";
    // Back to no writer, the state that the save of the empty list above relied on.
    ri.SG_Append = nullptr;
}

TEST_F(K2SaveTest, ARoundTripIsExact) {
    CKrael2Info_v list;
    Fill(list);
    const std::vector<byte> c = Chunk(list);
    // Starts without a handle, so the load has to create the list itself.
    CKrael2Info_v loaded;
    ASSERT_TRUE(K2_LoadChunk(loaded, c.data(), c.size()));
    ASSERT_NE(loaded.handle, 0);
    ASSERT_EQ(loaded.size(), 1);
    CKrael2Info &m = loaded[0];
    EXPECT_TRUE(m.valid) << "the model's files are set up again";
    EXPECT_EQ(m.goreSetTag, 0) << "gore sets are not saved";
    EXPECT_EQ(m.boneOverrides[0].ragBasePose, 0);
    EXPECT_EQ(m.boneOverrides[1].ragWeight, 3.5f);
    std::vector<byte> again = Chunk(loaded);
    // Everything but the cleared tag and stand-ins is as saved.
    std::vector<byte> expected = c;
    SetWord(expected, 4 + 8 * 4, 0);
    // offsetof serves as an offset into the chunk because a bone record keeps boneInfo_t's own
    // layout; moving a field in the struct would move it in the format too.
    for (int b = 0; b < 3; b++)
        SetWord(expected, 4 + 128 + 48 + 740 * b + offsetof(boneInfo_t, ragBasePose), 0);
    EXPECT_EQ(again, expected);
}

TEST_F(K2SaveTest, LoadingResizesTheListAndAZeroCountEmptiesIt) {
    CKrael2Info_v two;
    ASSERT_EQ(re->K2API_InitKrael2Model(two, "models/s.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(re->K2API_InitKrael2Model(two, "models/s.krm", 1, 0, 0, 0, 0), 1);
    two[1].slotIndex = -1;  // an empty position keeps its stored name
    const std::vector<byte> c = Chunk(two);

    CKrael2Info_v three;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(re->K2API_InitKrael2Model(three, "models/s.krm", i, 0, 0, 0, 0), i);
    // Gives the third model a bone cache, so that shrinking the list to two has to drop an entry
    // with built data.
    K2_ConstructKraelSkeleton(three, 0, false, nullptr);
    ASSERT_NE(three[2].boneCache, nullptr);
    const int handle = three.handle;
    ASSERT_TRUE(K2_LoadChunk(three, c.data(), c.size()));
    EXPECT_EQ(three.handle, handle);
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three[0].slotIndex, 0);
    EXPECT_TRUE(three[0].valid);
    EXPECT_EQ(three[1].slotIndex, -1);
    EXPECT_FALSE(three[1].valid);
    EXPECT_STREQ(three[1].fileName, "models/s.krm");

    const std::vector<byte> zero(4, 0);
    ASSERT_TRUE(K2_LoadChunk(three, zero.data(), zero.size()));
    EXPECT_EQ(three.handle, handle);
    EXPECT_EQ(three.size(), 0);
    // A zero count creates nothing: a list without a handle stays without one.
    CKrael2Info_v none;
    ASSERT_TRUE(K2_LoadChunk(none, zero.data(), zero.size()));
    EXPECT_EQ(none.handle, 0);

    // A stale handle's slot may be another owner's now: it is left alone.
    CKrael2Info_v stale{handle};
    re->K2API_CleanKrael2Models(three);
    CKrael2Info_v owner;
    ASSERT_EQ(re->K2API_InitKrael2Model(owner, "models/s.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_TRUE(K2_LoadChunk(stale, c.data(), c.size()));
    EXPECT_NE(stale.handle, owner.handle);
    EXPECT_EQ(owner.size(), 1);
    EXPECT_EQ(stale.size(), 2);
}

TEST_F(K2SaveTest, BrokenChunksAreRefusedAndLeaveTheListAlone) {
    CKrael2Info_v source;
    Fill(source);
    source[0].modelBoltLink = -1;
    const std::vector<byte> good = Chunk(source);

    CKrael2Info_v target;
    ASSERT_EQ(re->K2API_InitKrael2Model(target, "models/s.krm", 0, 0, 0, 0, 0), 0);
    const std::vector<byte> before = Chunk(target);
    // Both halves are needed, because a load can return false after it has changed the list, as
    // the EMPTIED rows below show.
    auto refused = [&](const std::vector<byte> &chunk, size_t length) {
        const bool loaded = K2_LoadChunk(target, chunk.data(), length);
        return !loaded && Chunk(target) == before;
    };
    // Cuts at each length from 0 to 2419, so counts and records are broken off inside as well as
    // at their edges.
    for (size_t n = 0; n < good.size(); n++)
        ASSERT_TRUE(refused(good, n)) << "cut to " << n << " bytes";
    std::vector<byte> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(refused(longer, longer.size())) << "a trailing byte";

    // Refused: the list is as it was. Emptied: the model is an empty
    // position. Freed: the model loads and the record becomes a free entry.
    enum Outcome { REFUSED, EMPTIED, FREED };
    struct Damage {
        const char *name;
        size_t at;
        int value;
        Outcome outcome;
    };
    // These come to 4, 128, 180 and 2404: the fixed fields, the first surface record, the first
    // bone record and the bolt.
    const size_t fields = 4, surf = fields + 124, bones = surf + 48 + 4, bolt = bones + 3 * 740 + 4;
    // The REFUSED rows can be judged from the chunk alone; the others are well formed and fail
    // only against the mesh, skeleton or frame count. With a bone count of 4, a fourth record
    // would need 740 bytes where 20 remain. A model link holds the model number from bit 10 up, so
    // 0 names model 0, the model itself, and 3 << 10 names model 3 in a list of one.
    const Damage damages[] = {
        {"negative model count", 0, -1, REFUSED},
        {"model count past the chunk", 0, 2, REFUSED},
        {"huge model count", 0, 0x7fffffff, REFUSED},
        {"negative surface overrides", fields + 120, -1, REFUSED},
        {"surface overrides past the chunk", fields + 120, 1000, REFUSED},
        {"negative bone overrides", surf + 48, -2, REFUSED},
        {"bone overrides past the chunk", surf + 48, 4, REFUSED},
        {"negative bolts", bones + 3 * 740, -1, REFUSED},
        {"root surface negative", fields + 5 * 4, -1, REFUSED},
        {"new origin bolt past the bolts", fields + 7 * 4, 1, REFUSED},
        {"hanging on itself", fields + 4 * 4, 0, REFUSED},
        {"hanging on a missing model", fields + 4 * 4, 3 << 10, REFUSED},
        {"surface override below -1", surf + 4, -5, REFUSED},
        {"root surface outside the mesh", fields + 5 * 4, 2, EMPTIED},
        {"animation end past the frames", surf + 52 + offsetof(boneInfo_t, endFrame), 3, EMPTIED},
        {"animation start before the frames", surf + 52 + offsetof(boneInfo_t, startFrame), INT_MIN, EMPTIED},
        {"surface override outside the mesh", surf + 4, 2, EMPTIED},
        {"bone override outside the skeleton", surf + 52, 1, FREED},
        {"bolt on a missing bone", bolt, 1, FREED},
        {"bolt on a missing surface", bolt + 4, 7, FREED},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<byte> bad = good;
        SetWord(bad, d.at, d.value);
        const bool loaded = K2_LoadChunk(target, bad.data(), bad.size());
        switch (d.outcome) {
        case REFUSED:
            EXPECT_FALSE(loaded);
            EXPECT_EQ(Chunk(target), before);
            break;
        case EMPTIED:
            // The return value is the same as for a refusal, but here the old contents of the list
            // are gone.
            EXPECT_FALSE(loaded);
            EXPECT_EQ(target[0].slotIndex, -1);
            EXPECT_FALSE(target[0].valid);
            break;
        case FREED:
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(target[0].valid);
            // Offsets from bolt on damage the bolt, the earlier one the bone override. The bolt
            // with a bad surface still names bone 0 in the chunk, so -1 shows that the whole
            // record was freed.
            EXPECT_EQ(d.at < bolt ? target[0].boneOverrides[0].boneIndex : target[0].bolts[0].boneIndex, -1);
            break;
        }
        // EMPTIED and FREED rows change target, so each row gets a new list that saves to the same
        // bytes as before.
        re->K2API_CleanKrael2Models(target);
        target = CKrael2Info_v{};
        ASSERT_EQ(re->K2API_InitKrael2Model(target, "models/s.krm", 0, 0, 0, 0, 0), 0);
    }
    std::vector<byte> unnamed = good;
    // Fills 64 bytes from the start of the name, which leaves no terminating zero among them.
    memset(unnamed.data() + fields + 40, 'x', 64);
    EXPECT_TRUE(refused(unnamed, unnamed.size())) << "a file name without its end";
}

}  // namespace
