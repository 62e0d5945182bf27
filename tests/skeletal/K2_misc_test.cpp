// Bone evaluation: bone matrices at whole frames against independent
// references (a chain against tests/skeletal/bones_reference.py, the demo's
// figure against tools/k2build/k2ref.py), the timing model's table, blends,
// smoothing, the laziness of the cache, absolute angles, and the cache's
// rebuild when the animation changes. Fixture: animations of the tests' writer
// on a one-triangle mesh and the figure the model tool built, from memory.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/cvar.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Column 3 of each row holds the translation. With this as the root of a build, a bone's matrix
// comes out as its own motion and that of its parents, with nothing put in front. It differs from
// the engine's identityMatrix, whose entry [0][1] is -1, so the two can't be swapped.
const mdxaBone_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

class K2EvalTest : public SkeletalTest {
protected:
    // A list of one model on `anim` (written as models/e.kra).
    CKrael2Info &Model(const K2AnimDesc &anim) {
        // Both files must be in place before the model is initialised, which reads them by name.
        // The expected index 0 holds while the list is still empty, so a test calls this once.
        K2SetFile("models/e.kra", K2Kra(anim));
        K2SetFile("models/e.krm", K2Krm(K2OneTriangleMesh("models/e")));
        EXPECT_EQ(re->K2API_InitKrael2Model(list, "models/e.krm", 0, 0, 0, 0, 0), 0);
        // The reference points into the list's own storage. Adding another model may move that
        // storage, after which the reference must be fetched again from the list.
        return list[0];
    }
    // One build at `time` from the identity; the matrix of `bone`.
    mdxaBone_t At(CKrael2Info &m, int time, int bone = 0) {
        // Starts a new build without smoothing, then evaluates the one bone asked for and, through
        // it, its parents. The matrix is returned as a copy, so a later build can't change a value
        // a test already took.
        K2_TransformKraelBones(m.boneOverrides, kIdentity, m, time, false);
        return EvalBoneCache(bone, m.boneCache);
    }
    CKrael2Info_v list;
};

// A frame that moves the bone to (x, 0, 0) and does not turn it.
K2Pose Move(float x) {
    K2Pose p;
    p.t[0] = x;
    return p;
}

// Writes the same poses twice, as quaternions into the animation and as axis and angle into a JSON
// file. The reference script then does its own conversion, and an error in the quaternion path
// can't cancel itself out.
TEST_F(K2EvalTest, BoneMatricesAtWholeFramesMatchTheReference) {
    // A chain of three bones and a fourth off the root; each frame turns each
    // bone about an axis of its own.
    struct Frame {
        float axis[3], degrees, t[3];
    };
    // The JSON text below spells this parent list out a second time; the two must stay equal or
    // the reference describes another skeleton.
    const int parents[4] = {-1, 0, 1, 0};
    // The first index is the frame, the second the bone. The axes need not have unit length, since
    // they are normalised when the quaternion is made.
    const Frame frames[2][4] = {
        {{{0, 0, 1}, 30, {1, 2, 3}},
         {{1, 0, 0}, 45, {0, 10, 0}},
         {{0, 1, 1}, -60, {5, 0, 0}},
         {{1, 1, 1}, 10, {0, 0, 4}}},
        {{{0, 1, 0}, 90, {0, 0, 0}},
         {{1, 0, 0}, -20, {2, 3, 4}},
         {{1, 0, 0}, 170, {0, 0, 7}},
         {{0, 0, 1}, 0, {-1, -1, -1}}},
    };
    K2AnimDesc anim;
    std::ostringstream json;
    json << "{\"parents\": [-1, 0, 1, 0], \"frames\": [";
    for (int b = 0; b < 4; b++)
        anim.bones.push_back({"bone" + std::to_string(b), parents[b], {0, 0, 0}});
    for (int f = 0; f < 2; f++) {
        std::vector<K2Pose> poses;
        json << (f ? ", [" : "[");
        for (int b = 0; b < 4; b++) {
            const Frame &fr = frames[f][b];
            // A rotation quaternion needs a unit axis: (1, 1, 1) has length 1.732, so each
            // component enters as 0.577 times the sine.
            const float n = sqrtf(fr.axis[0] * fr.axis[0] + fr.axis[1] * fr.axis[1] + fr.axis[2] * fr.axis[2]);
            // A quaternion holds half the angle, hence 360 and not 180: 30 degrees become 0.2618
            // radians, half of 0.5236. The cosine goes first, into q[0], and the axis part follows
            // in q[1] to q[3].
            const float half = fr.degrees * static_cast<float>(M_PI) / 360.0f;
            K2Pose p;
            p.q[0] = cosf(half);
            for (int k = 0; k < 3; k++) {
                p.q[k + 1] = sinf(half) * fr.axis[k] / n;
                p.t[k] = fr.t[k];
            }
            poses.push_back(p);
            json << (b ? ", [" : "[") << fr.axis[0] << ", " << fr.axis[1] << ", " << fr.axis[2] << ", " << fr.degrees
                 << ", " << fr.t[0] << ", " << fr.t[1] << ", " << fr.t[2] << "]";
        }
        json << "]";
        anim.frames.push_back(poses);
    }
    json << "]}";
    const std::string dir = MakeTempDir("k2ref");
    WriteHostFile(dir + "/chain.json", json.str());
    CKrael2Info &m = Model(anim);
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        // The script's output is read as a plain stream of numbers: 12 for a bone, row by row,
        // bones in index order. The loops below must consume it in just that order.
        std::istringstream reference(RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tests/skeletal/bones_reference.py' '" +
                                                dir + "/chain.json' " + std::to_string(frame)));
        // A range of one frame evaluated at time 0 shows exactly that frame with no interpolation.
        // The end is exclusive, so 1 to 2 is fine for an animation whose last frame is 1.
        ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "bone0", frame, frame + 1, BONEFLAG_ANIM, 1, 0, -1, 0));
        K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 0, false);
        for (int b = 0; b < 4; b++) {
            const mdxaBone_t &got = EvalBoneCache(b, m.boneCache);
            for (int i = 0; i < 12; i++) {
                double expected;
                // If the script failed or printed too little, the read fails and the test stops
                // here instead of comparing with a missing value.
                ASSERT_TRUE(reference >> expected);
                // Quaternion steps of 1/16383 through up to three turns;
                // translations in steps of 1/64 carried through them.
                EXPECT_NEAR(got.matrix[i / 4][i % 4], expected, i % 4 == 3 ? 0.02 : 0.0005)
                    << "bone " << b << " entry " << i;
            }
        }
    }
    RemoveTempDir(dir);
}

// The demo's figure as the skeletal model tool wrote it: every bone at whole
// frames of both animations against the tool's own reference.
TEST_F(K2EvalTest, TheModelToolsFigureMatchesItsReferenceAtWholeFrames) {
    const std::string dir = ZARVIK_BINARY_DIR "/base/models/players/figure/";
    // The files come from the build tree on the host and are handed to the engine under game
    // paths, so the model tool must have run before this test.
    K2SetFile("models/players/figure/model.krm", ReadHostFile(dir + "model.krm"));
    K2SetFile("models/players/figure/model.kra", ReadHostFile(dir + "model.kra"));
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/players/figure/model.krm", 0, 0, 0, 0, 0), 0);
    CKrael2Info &m = list[0];
    const mdxaHeader_t *h = m.animHeader;
    ASSERT_EQ(h->numBones, 24);
    for (int frame : {0, 7, 20, 33}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "model_root", frame, frame + 1, BONEFLAG_ANIM, 1, 0, -1, 0));
        K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 0, false);
        // The reference tool prints JSON. The small Python filter flattens it to a name and 12
        // numbers for each bone, which the stream below can read. The identity root matches the
        // kIdentity given to the build.
        std::istringstream reference(
            RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tools/k2build/k2ref.py' '" ZARVIK_SOURCE_DIR
                       "/tools/k2build/figure.py' --root identity --frame " +
                       std::to_string(frame) +
                       " | python3 -c \"import json,sys\nfor n,m in json.load(sys.stdin)['bones'].items(): print(n, "
                       "*[v for r in m for v in r])\""));
        int bones = 0;
        std::string name;
        // Runs until the output ends, so empty output would compare nothing and pass. The count of
        // 24 after the loop rules that out.
        while (reference >> name) {
            int b = 0;
            // Bones are matched by name, so the reference may list them in another order than the
            // file. An unknown name leaves b at numBones, which the assertion below reports.
            while (b < h->numBones && name != MDXA_Skeleton(const_cast<mdxaHeader_t *>(h), b)->name)
                b++;
            ASSERT_LT(b, h->numBones) << name;
            const mdxaBone_t &got = EvalBoneCache(b, m.boneCache);
            for (int i = 0; i < 12; i++) {
                double expected;
                ASSERT_TRUE(reference >> expected);
                EXPECT_NEAR(got.matrix[i / 4][i % 4], expected, i % 4 == 3 ? 0.05 : 0.002) << name << " " << i;
            }
            bones++;
        }
        EXPECT_EQ(bones, 24);
    }
}

// Calls the timing function directly with hand-made overrides, so no model or cache is involved.
// At speed 1 a frame lasts 50 ms: 450 ms are 9 frames, and a range starting at 10 has reached
// frame 19.
TEST_F(K2EvalTest, TheTimingModelFollowsPlayHoldLoopAndEnd) {
    // One row: the override to set up, the time to ask for, and the expected frame, next frame and
    // weight between them. When ends is true, the last three columns are not looked at.
    struct Case {
        const char *name;
        unsigned flags;
        int start, end;
        float speed;
        int time;
        bool ends;
        int frame, next;
        float lerp;
    };
    // The range 10 to 20 has ten frames, 10 to 19. At 475 ms it stands at 19.5: a loop blends 19
    // with 10, a hold stays on 19, and a plain play is over. At 500 ms the loop is back at 10.
    // Backwards from 20, 25 ms give 19.5, half way from 20 to 19. An empty range at 7 shows 6
    // forwards and 8 backwards; at 0 the step back stops at 0.
    const Case cases[] = {
        {"looping at 450", BONEFLAG_ANIM_LOOP, 10, 20, 1, 450, false, 19, 10, 0},
        {"playing at 450", BONEFLAG_ANIM, 10, 20, 1, 450, false, 19, 19, 0},
        {"looping at 475", BONEFLAG_ANIM_LOOP, 10, 20, 1, 475, false, 19, 10, 0.5f},
        {"holding at 475", BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD, 10, 20, 1, 475, false, 19, 19, 0},
        {"playing past its end", BONEFLAG_ANIM, 10, 20, 1, 475, true, 0, 0, 0},
        {"looping at 500", BONEFLAG_ANIM_LOOP, 10, 20, 1, 500, false, 10, 11, 0},
        {"backwards at 25", BONEFLAG_ANIM, 20, 10, -1, 25, false, 20, 19, 0.5f},
        {"start = end forwards", BONEFLAG_ANIM, 7, 7, 1, 300, false, 6, 6, 0},
        {"start = end backwards", BONEFLAG_ANIM, 7, 7, -1, 300, false, 8, 8, 0},
        {"start = end at frame 0", BONEFLAG_ANIM, 0, 0, 1, 300, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised, so the fields not set below, such as the start time, begin at zero
        // and the times in the table count from 0.
        boneInfo_t o{};
        o.boneIndex = 0;
        o.flags = c.flags;
        o.startFrame = c.start;
        o.endFrame = c.end;
        o.animSpeed = c.speed;
        // No row expects -100, so an output that was never written can be told from one that was
        // written with a real frame.
        int frame = -100, next = -100;
        float lerp = -100;
        K2_TimingModel(o, c.time, 30, frame, next, lerp);
        if (c.ends) {
            EXPECT_EQ(o.flags & BONEFLAG_ANIM_BITS, 0u) << "the animation bits are cleared";
            EXPECT_EQ(frame, -100) << "and no frame is written";
            // The remaining checks compare frames, and for an animation that ended there are none
            // to compare.
            continue;
        }
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(next, c.next);
        EXPECT_FLOAT_EQ(lerp, c.lerp);
    }
}

// Makes positions readable as frame numbers: the root's x equals the frame, fractions included,
// and the child adds no motion of its own.
K2AnimDesc CountingAnim(int frames) {
    K2AnimDesc anim = K2OneBoneAnim(frames);  // frame f at (f, 0, 0)
    anim.bones.push_back({"child", 0, {0, 0, 0}});
    // A frame holds one pose for each bone, in bone order, so every frame must grow along with the
    // bone list.
    for (auto &f : anim.frames)
        f.push_back(Move(0));
    return anim;
}

// The range 10 to 20 loops; 475 ms stand 9.5 frames in, across the seam, where the position is the
// mean of 19 and 10, that is 14.5. The child has no override and takes its place from the root
// alone.
TEST_F(K2EvalTest, ABoneShowsItsFramesAndTheChildFollows) {
    CKrael2Info &m = Model(CountingAnim(30));
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 10, 20, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    EXPECT_NEAR(At(m, 475).matrix[0][3], 19 * 0.5f + 10 * 0.5f, 1e-3) << "half way from 19 to the loop's 10";
    EXPECT_NEAR(At(m, 475, 1).matrix[0][3], 14.5f, 1e-3) << "the child rides on its parent";
    EXPECT_NEAR(At(m, 500).matrix[0][3], 10, 1e-3);
}

// The old animation is frozen at the moment of the change and does not play on during the blend.
// At 185 ms a running one would stand at 3.7 and give 12.6, where the test expects 11.85.
TEST_F(K2EvalTest, ABlendMovesOnFromWhereTheOldAnimationWas) {
    CKrael2Info &m = Model(CountingAnim(40));
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    K2API_SetTime(110, 0);  // the old animation shows frame 2.2
    // The blend runs for 150 ms from the clock's 110, so it ends at 260. By then the new animation
    // is 3 frames in and shows 23 with nothing of the old one left.
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 20, 30, BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND, 1, 0, -1, 150));
    struct Case {
        int time;
        float x;
    };
    // At 185 the new animation is at 21.5 and half weighed against 2.2.
    for (const Case &c : {Case{110, 2.2f}, Case{185, 0.5f * 21.5f + 0.5f * 2.2f}, Case{260, 23}}) {
        SCOPED_TRACE(c.time);
        EXPECT_NEAR(At(m, c.time).matrix[0][3], c.x, 2e-3);
    }
}

TEST_F(K2EvalTest, SpeedZeroWithASetFrameShowsThatFrameFromNow) {
    CKrael2Info &m = Model(CountingAnim(30));
    K2API_SetTime(1000, 0);
    // The set frame 6 has no effect on what is shown: the range starts at the clock's time, 1000,
    // and 500 ms later the pose is still frame 4.
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 4, 9, BONEFLAG_ANIM, 0, 0, 6, 0));
    EXPECT_EQ(m.boneOverrides[0].startTime, 1000);
    EXPECT_NEAR(At(m, 1500).matrix[0][3], 4, 1e-3) << "speed 0 stays at the start frame";
}

// Checks both conditions of the smoothing: there must be an earlier matrix to blend from, and it
// must come from the build directly before. Otherwise the bone takes its new pose at once.
TEST_F(K2EvalTest, SmoothingMovesThreeQuartersOfTheWay) {
    CKrael2Info &m = Model(CountingAnim(30));
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 0, 30, BONEFLAG_ANIM, 1, 0, -1, 0));
    // This flag is global and outlives the test, so it is put back to false at the end.
    RedirudozuOnClient = true;
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 0, true);
    EXPECT_NEAR(K2_EvalRender(0, m.boneCache).matrix[0][3], 0, 1e-3) << "the first render build jumps";
    // 200 ms at 50 ms a frame is frame 4, and the matrix drawn before stood at 0: 0.25 * 0 + 0.75
    // * 4 = 3.
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 200, true);  // frame 4
    EXPECT_NEAR(K2_EvalRender(0, m.boneCache).matrix[0][3], 3, 1e-3) << "0.25 of the old, 0.75 of the new";
    // This build evaluates no bone, which makes the matrix drawn before it too old for the next
    // one. A blend from that matrix would give 0.25 * 3 + 0.75 * 8 = 6.75 instead of 8.
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 200, true);
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 400, true);  // frame 8, not drawn in between
    EXPECT_NEAR(K2_EvalRender(0, m.boneCache).matrix[0][3], 8, 1e-3) << "not drawn in the build before: a jump";
    RedirudozuOnClient = false;
}

// A build alone computes nothing; bones are computed when asked for, parents first, and kept until
// the next build.
TEST_F(K2EvalTest, ABoneIsComputedOnceABuild) {
    CKrael2Info &m = Model(CountingAnim(30));
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 0, false);
    // The pointer stays good across the builds below because the animation does not change. The
    // counter runs on over builds, so the third evaluation makes 3, not 1.
    CBoneCache *cache = m.boneCache;
    EvalBoneCache(1, cache);
    EXPECT_EQ(cache->evaluations, 2) << "the child and its parent";
    EvalBoneCache(1, cache);
    EvalBoneCache(0, cache);
    EXPECT_EQ(cache->evaluations, 2);
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 50, false);
    EvalBoneCache(0, cache);
    EXPECT_EQ(cache->evaluations, 3) << "the next build computes it again";
}

// The word every block handed out without zero-filling is filled with, as a
// block the zone used before might hold.
int garbageWord;
// Stands in for the engine's allocation hook and so has its signature. Blocks asked for with zero
// filling pass through untouched; the others are filled with the chosen word.
void *GarbageMalloc(int size, int tag, int zeroFill, int alignment) {
    auto *block = static_cast<char *>(Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment));
    // Whole words are written, so up to three bytes at the end stay as they were: a block of 10
    // bytes is filled at 0 and 4. Copying with memcpy needs no alignment.
    if (!zeroFill)
        for (int at = 0; at + 4 <= size; at += 4)
            memcpy(block + at, &garbageWord, 4);
    return block;
}

TEST_F(K2EvalTest, ANewCacheComputesEveryBoneWhateverItsBlockHeld) {
    // Words that read as the first build's stamp (4), or as the stamp the
    // first smoothed build would blend from (1).
    K2SetFile("models/e.kra", K2Kra(CountingAnim(30)));
    K2SetFile("models/e.krm", K2Krm(K2OneTriangleMesh("models/e")));
    // Each pass has a model list of its own, so it makes a new cache from a freshly filled block
    // and doesn't reuse the one of the pass before.
    for (const int word : {4, 1}) {
        SCOPED_TRACE(word);
        CKrael2Info_v models;
        ASSERT_EQ(re->K2API_InitKrael2Model(models, "models/e.krm", 0, 0, 0, 0, 0), 0);
        CKrael2Info &m = models[0];
        ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 0, 30, BONEFLAG_ANIM, 1, 0, -1, 0));
        garbageWord = word;
        const auto zoneMalloc = ri.Malloc;
        // The hook is swapped for the one build that allocates the cache. No assertion stands
        // between the swap and the restore, so a failing check can't leave it installed for other
        // tests.
        ri.Malloc = GarbageMalloc;
        RedirudozuOnClient = true;
        K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 200, true);  // frame 4
        ri.Malloc = zoneMalloc;
        // A stale stamp taken for the current build would return a matrix nobody computed, and one
        // taken for the build before would pull the result away from 4. The evaluation count of 2,
        // child and parent, confirms the first case did not occur.
        EXPECT_NEAR(K2_EvalRender(1, m.boneCache).matrix[0][3], 4, 1e-3) << "computed, and not blended";
        EXPECT_EQ(m.boneCache->evaluations, 2);
        RedirudozuOnClient = false;
        re->K2API_CleanKrael2Models(models);
    }
}

// An override is looked up when a bone is evaluated, not once when the build starts. A change made
// between two evaluations must therefore show in the second, even though neither the size nor the
// address of the list gives it away.
TEST_F(K2EvalTest, AnEntryTakenOrFreedBetweenTwoEvaluationsOfABuildIsSeenByTheNext) {
    // A root and its child, both counting their frames; the child's entry is
    // taken and freed in place, so the list keeps its size and storage.
    K2AnimDesc anim = K2OneBoneAnim(30);
    anim.bones.push_back({"second", 0, {0, 0, 0}});
    for (auto &f : anim.frames)
        f.push_back(f[0]);
    CKrael2Info &m = Model(anim);
    // Setting and then stopping the animation leaves one free entry, marked by bone index -1. The
    // next set reuses it, so the vector does not grow.
    ASSERT_TRUE(K2_Set_Bone_Anim(&m, m.boneOverrides, "second", 0, 30, BONEFLAG_ANIM, 1, 0, -1, 0));
    ASSERT_TRUE(K2_Stop_Bone_Anim(&m, m.boneOverrides, "second"));
    ASSERT_EQ(m.boneOverrides.size(), 1u);
    ASSERT_EQ(m.boneOverrides[0].boneIndex, -1) << "a free entry";

    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 500, false);
    EXPECT_NEAR(EvalBoneCache(0, m.boneCache).matrix[0][3], 0, 1e-3) << "no override: frame 0";
    ASSERT_TRUE(K2_Set_Bone_Anim(&m, m.boneOverrides, "second", 0, 30, BONEFLAG_ANIM, 1, 0, -1, 0));
    ASSERT_EQ(m.boneOverrides.size(), 1u) << "the free entry, taken in place";
    // The root, evaluated before the change, stays at 0; the child's own animation adds 500 / 50 =
    // 10.
    EXPECT_NEAR(EvalBoneCache(1, m.boneCache).matrix[0][3], 10, 1e-3) << "its animation at 500 ms: frame 10";

    // Freed in place before the next build's first evaluation of the bone.
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 500, false);
    EXPECT_NEAR(EvalBoneCache(0, m.boneCache).matrix[0][3], 0, 1e-3);
    ASSERT_TRUE(K2_Stop_Bone_Anim(&m, m.boneOverrides, "second"));
    // Without an entry of its own the child follows the root's timing again, so both stand at
    // frame 0 and the sum is 0.
    EXPECT_NEAR(EvalBoneCache(1, m.boneCache).matrix[0][3], 0, 1e-3) << "no override again: the root's frame 0";
}

// Bones are numbered root 0, child 1, other 2 and grandchild 3, with the grandchild under the
// child. The queries run first without a cache, where they must give harmless defaults, and then
// against a built one.
TEST_F(K2EvalTest, TheCacheAnswersBoneQueries) {
    K2AnimDesc anim = CountingAnim(10);  // root, child
    anim.bones.push_back({"other", 0, {0, 0, 0}});
    anim.bones.push_back({"grandchild", 1, {0, 0, 0}});
    for (auto &f : anim.frames)
        f.insert(f.end(), 2, Move(0));
    CKrael2Info &m = Model(anim);
    const mdxaBone_t *base = nullptr, *inverse = nullptr;
    mdxaBone_t out;
    int dependents[8];
    EXPECT_EQ(K2_GetBoneDependents(m, 0, dependents, 8), 0) << "no cache yet";
    K2_GetBoneMatrixLow(m, 0, nullptr, out, base, inverse);
    EXPECT_EQ(base, &identityMatrix);
    EXPECT_FLOAT_EQ(out.matrix[0][1], -1) << "identityMatrix without a cache";
    EXPECT_EQ(K2_GetModA(m), nullptr);

    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 3, 4, BONEFLAG_ANIM, 1, 0, -1, 0));
    RedirudozuOnClient = true;
    K2_TransformKraelBones(m.boneOverrides, kIdentity, m, 0, false);
    RedirudozuOnClient = false;
    // Evaluating for drawing is what marks a bone as rendered. Bone 1 was not asked for, so its
    // query below stays false.
    K2_EvalRender(0, m.boneCache);
    EXPECT_TRUE(K2_WasBoneRendered(m, 0));
    EXPECT_FALSE(K2_WasBoneRendered(m, 1));
    const float none[3] = {0, 0, 0}, at[3] = {10, 0, 0}, scale[3] = {2, 0, 0};
    K2_GenerateWorldMatrix(none, at);
    // The scale acts on the bone's own position before the world's origin is added: 3 * 2 + 10 =
    // 16, not (10 + 3) * 2 = 26.
    K2_GetBoneMatrixLow(m, 0, scale, out, base, inverse);
    EXPECT_NEAR(out.matrix[0][3], 10 + 2 * 3, 1e-4) << "the world, the bone at frame 3, the scale";
    // The base pose is handed out as a pointer into the cache's skeleton, not as a copy.
    EXPECT_EQ(base, &m.boneCache->skeleton[0]->BasePoseMat);
    EXPECT_EQ(K2_GetParentBoneMatrixLow(m, 3, nullptr, out, base, inverse), 1);
    EXPECT_EQ(K2_GetParentBoneMatrixLow(m, 0, nullptr, out, base, inverse), -1);
    EXPECT_STREQ(K2_GetBoneNameFromSkel(m, 2), "other");
    EXPECT_EQ(K2_GetBoneNameFromSkel(m, 4), nullptr);
    EXPECT_EQ(K2_GetModA(m), m.animHeader);
    // The order is level by level: 1 and 2 sit on the root, and 3 follows though its parent is 1.
    // Going down each branch first would give 1, 3, 2. The last argument limits both the entries
    // written and the count returned.
    EXPECT_EQ(K2_GetBoneDependents(m, 0, dependents, 8), 3);
    EXPECT_EQ(dependents[0], 1);
    EXPECT_EQ(dependents[1], 2);
    EXPECT_EQ(dependents[2], 3) << "children first, then theirs";
    EXPECT_EQ(K2_GetBoneDependents(m, 0, dependents, 2), 2);
    EXPECT_EQ(K2_GetBoneDependents(m, 0, dependents, 0), 0);
}

TEST_F(K2EvalTest, AnAbsoluteOverrideHoldsForItsBlendTimeThenLapses) {
    CKrael2Info &m = Model(CountingAnim(30));
    // Bone 0 at frame 0 sits at the origin unturned; the override turns it a
    // quarter about z.
    const mdxaBone_t turn = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    // The override counts from this clock: set at 1000 with a blend time of 200, it still holds at
    // 1200 and is gone at 1300. Entry [1][0] is the sine of the turn about z, so 1 means a quarter
    // turn and 0 none.
    K2API_SetTime(1000, 0);
    ASSERT_TRUE(re->K2API_SetBoneAnglesMatrixIndex(&m, re->K2API_GetBoneIndex(&m, "root", 1), turn,
                                                   BONEFLAG_ANGLES_ABSOLUTE, nullptr, 200, 0));
    EXPECT_NEAR(At(m, 1100).matrix[1][0], 1, 1e-4) << "held in full";
    EXPECT_NEAR(At(m, 1200).matrix[1][0], 1, 1e-4);
    EXPECT_NEAR(At(m, 1300).matrix[1][0], 0, 1e-4) << "lapsed";
    // Lapsing leaves the entry in the list, so changing its blend time is enough to bring the turn
    // back.
    m.boneOverrides[0].angleBlendTime = 0;
    EXPECT_NEAR(At(m, 5000).matrix[1][0], 1, 1e-4) << "a blend time of 0 holds until removed";
}

// The cache reads the overrides of its own model: a second model added to the
// list moves the first, and a bone asked for at the same time (no rebuild)
// must not read the list's old storage.
TEST_F(K2EvalTest, AModelAddedAtTheSameTimeLeavesTheCacheOnItsOwnOverrides) {
    CKrael2Info *m = &Model(CountingAnim(30));
    K2API_SetTime(500, 0);
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 10, 20, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    const int root = re->K2API_AddBolt(m, "root");
    const int child = re->K2API_AddBolt(m, "child");
    ASSERT_GE(root, 0);
    ASSERT_GE(child, 0);
    const float none[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    mdxaBone_t out;
    // This first query builds the cache at 500 ms but asks for the root alone; the child is left
    // to be computed after the list has moved.
    ASSERT_TRUE(re->K2API_GetBoltMatrix(list, 0, root, &out, none, none, 500, nullptr, one));
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/e.krm", 0, 0, 0, 0, 0), 1);
    // The pointer taken before the second model was added may no longer be good and has to be
    // fetched anew.
    m = &list[0];
    EXPECT_EQ(m->boneCache->overrides, &m->boneOverrides);
    ASSERT_TRUE(re->K2API_GetBoltMatrix(list, 0, child, &out, none, none, 500, nullptr, one));
    // At 500 ms the loop of 10 .. 20 is back at frame 10: the root (and the
    // child on it, without a move of its own) 10 units from the origin.
    const float at[3] = {out.matrix[0][3], out.matrix[1][3], out.matrix[2][3]};
    // The distance is compared rather than one coordinate, so the check does not depend on which
    // axis the bolt matrix puts the movement on.
    EXPECT_NEAR(VectorLength(at), 10, 1e-3);
}

TEST_F(K2EvalTest, AnotherAnimationGetsACacheOfItsOwnAndBoneNumbersAreChecked) {
    // Handle order: the mesh, its animation, then a three-bone animation.
    CKrael2Info &m = Model(CountingAnim(30));
    K2AnimDesc three = CountingAnim(5);
    three.bones.push_back({"tip", 1, {0, 0, 0}});
    for (auto &f : three.frames)
        f.push_back(Move(0));
    K2SetFile("models/three.kra", K2Kra(three));
    // The animation index counts from the mesh's own animation, so this model must be registered
    // right after it: index 1 then means this one and index 0 the mesh's own.
    ASSERT_NE(re->RegisterModel("models/three.kra"), 0);
    At(m, 0);
    EXPECT_EQ(m.boneCache->boneCount, 2);
    ASSERT_TRUE(re->K2API_SetAnimIndex(&m, 1));
    // The result is the position in the override list, not the bone number: tip is bone 2 but
    // takes entry 0. The root's entry is added after it, which is why the root is found at 1 later
    // on.
    ASSERT_EQ(re->K2API_GetBoneIndex(&m, "tip", 1), 0);
    ASSERT_EQ(re->K2API_AddBolt(&m, "tip"), 0);
    ASSERT_TRUE(re->K2API_SetBoneAnim(&m, "root", 0, 5, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    At(m, 0);
    EXPECT_EQ(m.boneCache->boneCount, 3) << "a new cache for the new skeleton";
    EXPECT_EQ(m.boneCache->timing[2].frame, 0);
    ASSERT_TRUE(re->K2API_SetAnimIndex(&m, 0));
    ASSERT_EQ(re->K2API_GetBoneIndex(&m, "root", 0), 1) << "pointers set up again";
    // Going back to the smaller skeleton marks entries whose bone no longer exists with -1 and
    // keeps them in place, so the positions of the other entries and bolts don't shift.
    EXPECT_EQ(m.boneOverrides[0].boneIndex, -1) << "bone 2 is past the two-bone skeleton";
    EXPECT_EQ(m.bolts[0].boneIndex, -1);
    At(m, 0);
    EXPECT_EQ(m.boneCache->boneCount, 2);
}

}  // namespace
