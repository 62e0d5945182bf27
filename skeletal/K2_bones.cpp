// Bone overrides: the instance's list of `boneInfo_t` (free entries, bone -1,
// stay in place and are reused), the animation setters and queries built on
// the timing model, pause and stop, and the angle overrides with the matrix
// made from three Euler angles and three axis selectors.
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

const mdxaHeader_t *AnimHeaderOf(const model_t *animModel) {
    return animModel ? static_cast<const mdxaHeader_t *>(animModel->animationData) : nullptr;
}

// The skeleton name of a bone number, or null outside the skeleton.
const char *BoneName(const mdxaHeader_t *h, int bone) {
    // Free entries hold bone -1 and so get a null name here, which keeps them out of searches by
    // name.
    if (!h || bone < 0 || bone >= h->numBones)
        return nullptr;
    return MDXA_Skeleton(const_cast<mdxaHeader_t *>(h), bone)->name;
}

// Also turns down the -1 of a failed search, so a lookup result can be passed straight to the
// functions that check with this.
bool Used(const std::vector<boneInfo_t> &list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) && list[index].boneIndex >= 0;
}

bool Animates(const boneInfo_t &bone) { return (bone.flags & BONEFLAG_ANIMATES) != 0; }

// Only the bone number is cleared. The entry stays in the list so that the indexes of the others
// do not shift.
void K2_FreeEntry(boneInfo_t &bone) {
    bone.boneIndex = -1;
    K2_boneListEdits++;
}

// The time at which startFrame was shown for setFrame to show now. A speed
// of 0 never moves, so the frame set shows from now on.
int StartTimeFor(int currentTime, float setFrame, int startFrame, float animSpeed) {
    // A setFrame of exactly -1 means no frame was asked for, and the animation starts now.
    if (setFrame == -1.0f || animSpeed == 0)
        return currentTime;
    // A frame lasts 50 ms at speed 1. At time 10000, with startFrame 10, setFrame 14 and speed 2,
    // the start lies 4 * 50 / 2 = 100 ms back, at 9900. A negative speed works too, as both signs
    // cancel when setFrame lies below startFrame.
    const double start = currentTime - ((setFrame - startFrame) * 50.0) / animSpeed;
    // The comparisons are negated so that a NaN also ends here. Converting a value outside the
    // range of int would be undefined.
    if (!(start > INT32_MIN) || !(start < INT32_MAX))
        return currentTime;
    return static_cast<int>(start);
}

// The unit axis of a selector as a column: 1 +X, 2 +Z, 3 +Y, 4 -X, 5 -Z, 6 -Y.
void AxisColumn(mdxaBone_t &m, int column, int selector) {
    // The table gives the matrix row of each selector; its -1 at index 0 is never used, as the
    // check below returns first. Only one cell of the column is written, so the matrix must come
    // in zeroed.
    static const int rows[7] = {-1, 0, 2, 1, 0, 2, 1};
    if (selector < 1 || selector > 6)
        return;
    m.matrix[rows[selector]][column] = selector >= 4 ? -1.0f : 1.0f;
}

}  // namespace

// Goes up whenever an entry is taken or freed or a list is cleared, so a changed value shows that
// what was remembered about a list's entries may be out of date. Changes to flags, frames or
// matrices alone do not count.
unsigned K2_boneListEdits;

// --- The list -------------------------------------------------------------------------------
int K2_Find_Bone(const CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name) {
    // Entries are matched by their bone's name in the model's skeleton. Without an animation
    // header no name can be had, and the result is -1.
    const mdxaHeader_t *h = model->animHeader;
    for (size_t i = 0; i < list.size(); i++) {
        const char *boneName = BoneName(h, list[i].boneIndex);
        if (boneName && !Y_stricmp(boneName, name))
            return static_cast<int>(i);
    }
    return -1;
}

// The ragdoll API's own name for the lookup.
int K2_Find_Bone_Rag(const CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name) {
    return K2_Find_Bone(model, list, name);
}

// The number is compared as it stands, so -1 would find the first free entry; callers pass a real
// bone number.
int K2_Find_Bone_In_List(const std::vector<boneInfo_t> &list, int boneNumber) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].boneIndex == boneNumber)
            return static_cast<int>(i);
    return -1;
}

// Returns the index of the bone's entry, made if need be, or -1 when the skeleton has no such
// bone. A new entry has no flags, so the remove functions can free it until a setter gives it
// some. The list may grow here, so references to its entries must be taken after the call.
int K2_Add_Bone(const model_t *animModel, std::vector<boneInfo_t> &list, const char *name) {
    const mdxaHeader_t *h = AnimHeaderOf(animModel);
    if (!h || !name)
        return -1;
    int bone = -1;
    for (int b = 0; b < h->numBones && bone < 0; b++)
        if (!Y_stricmp(BoneName(h, b), name))
            bone = b;
    if (bone < 0)
        return -1;
    // The bone's own entry wins over a free one, wherever it lies: one bone
    // never has two entries.
    const int existing = K2_Find_Bone_In_List(list, bone);
    if (existing >= 0)
        return existing;
    for (size_t i = 0; i < list.size(); i++) {
        // Only the bone number and flags are set on reuse. The other fields keep what the former
        // bone left, unlike in the zeroed new entry below, so a setter has to write the fields it
        // relies on.
        if (list[i].boneIndex == -1) {
            list[i].boneIndex = bone;
            list[i].flags = 0;
            K2_boneListEdits++;
            return static_cast<int>(i);
        }
    }
    boneInfo_t entry;
    memset(&entry, 0, sizeof(entry));
    entry.boneIndex = bone;
    list.push_back(entry);
    K2_boneListEdits++;
    return static_cast<int>(list.size()) - 1;
}

// With add the bone gets an entry if it has none; without it the list is only searched and stays
// unchanged.
int K2_Get_Bone_Index(CKrael2Info *model, const char *name, bool add) {
    if (add)
        return K2_Add_Bone(model->animModel, model->boneOverrides, name);
    return K2_Find_Bone(model, model->boneOverrides, name);
}

bool K2_Remove_Bone(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name) {
    const int index = K2_Find_Bone(model, list, name);
    if (index < 0)
        return false;
    // An entry with flags is still animated or turned by someone and stays. The result is true all
    // the same: it tells that the entry was found, not that it was freed.
    if (list[index].flags == 0)
        K2_FreeEntry(list[index]);
    return true;
}

bool K2_Remove_Bone_Index(std::vector<boneInfo_t> &list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    if (list[index].flags == 0)
        K2_FreeEntry(list[index]);
    return true;
}

bool K2_Stop_Bone_Index(std::vector<boneInfo_t> &list, int index, unsigned bits) {
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    // Animation and angles share one entry, so stopping one of them must leave the other's bits.
    // Only when no flag is left is the entry freed, and its index may then go to another bone.
    list[index].flags &= ~bits;
    if (!list[index].flags)
        K2_FreeEntry(list[index]);
    return true;
}

// Indexes from before the call no longer hold, which the edit count makes known.
void K2_Init_Bone_List(std::vector<boneInfo_t> &list) {
    list.clear();
    K2_boneListEdits++;
}

// --- Animation ------------------------------------------------------------------------------
bool K2_Set_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int startFrame, int endFrame, unsigned flags,
                            float animSpeed, int currentTime, float setFrame, int blendTime, int frameCount) {
    // The console variable may not exist yet; blend times then stay as given.
    const float multiplier = r_krael2blendmultiplier ? r_krael2blendmultiplier->value : 1.0f;
    if (multiplier != 1.0f) {
        // A multiplier of 0 or less turns blending off. Others scale the time and round up, so 25
        // ms at 0.5 becomes 13.
        if (multiplier <= 0)
            flags &= ~BONEFLAG_ANIM_BLEND;
        else
            blendTime = static_cast<int>(ceilf(blendTime * multiplier));
    }
    if (!Used(list, index))
        return false;
    boneInfo_t &bone = list[index];
    // Without a blend, what is left of an earlier one is wiped, so that it cannot carry on into
    // the new animation.
    if (!(flags & BONEFLAG_ANIM_BLEND)) {
        bone.blendNextFrame = 0;
        bone.blendFrame = 0;
        bone.blendTime = 0;
        bone.blendStart = 0;
    } else {
        float current;
        float oldSpeed;
        // Copied before the query, which gets the entry to write to and may change it when the
        // animation ends.
        const int oldStart = bone.startFrame, oldEnd = bone.endFrame;
        const bool oldLoops = (bone.flags & BONEFLAG_ANIM_LOOP) != 0;
        // The query fails when the bone has no running animation. There is then no pose to blend
        // from, so the blend flag is dropped and the new animation starts at once.
        if (!K2_Get_Bone_Anim_Index(list, index, currentTime, &current, nullptr, nullptr, nullptr, &oldSpeed,
                                    frameCount)) {
            flags &= ~BONEFLAG_ANIM_BLEND;
            bone.blendNextFrame = 0;
            bone.blendFrame = 0;
            bone.blendTime = 0;
        } else if (bone.blendStart == currentTime) {
            // A second change at the same time keeps the pose already captured and takes only the
            // new blend time. Capturing again would take a frame of the animation set a moment
            // ago, which has not been shown.
            bone.blendTime = blendTime;
        } else {
            // Played backwards, the blend starts from one whole frame, used for both ends.
            if (oldSpeed < 0) {
                bone.blendFrame = floorf(current);
                bone.blendNextFrame = static_cast<int>(floorf(current));
            } else {
                // Played forwards, the pose lies between two frames: 12.4 is kept as it is, with
                // 13 as the next. The end frame is exclusive. With a range of 10 to 20, 19.5 has
                // 20 as its next frame, which becomes 10 in a loop and 19 otherwise.
                bone.blendFrame = current;
                bone.blendNextFrame = static_cast<int>(current + 1.0f);
                if (bone.blendFrame >= oldEnd)
                    bone.blendFrame = static_cast<float>(oldLoops ? oldStart : oldEnd - 1);
                if (bone.blendNextFrame >= oldEnd)
                    bone.blendNextFrame = oldLoops ? oldStart : oldEnd - 1;
            }
            bone.blendTime = blendTime;
            bone.blendStart = currentTime;
        }
    }
    // The old range and speed may be overwritten only now, after the blend has read them.
    bone.endFrame = endFrame;
    bone.startFrame = startFrame;
    bone.animSpeed = animSpeed;
    // Setting an animation also ends a pause.
    bone.pauseTime = 0;
    bone.startTime = StartTimeFor(currentTime, setFrame, startFrame, animSpeed);
    // The old animation bits go before the new ones come in, so a former loop or hold does not
    // linger. Angle bits are left alone.
    bone.flags &= ~BONEFLAG_ANIM_BITS;
    bone.flags |= flags;
    return true;
}

bool K2_Set_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int startFrame, int endFrame,
                      unsigned flags, float animSpeed, int currentTime, float setFrame, int blendTime) {
    const int existing = K2_Find_Bone(model, list, name);
    // A found entry implies an animation header, since the name was looked up through it, so
    // numFrames can be read here.
    if (existing >= 0)
        return K2_Set_Bone_Anim_Index(list, existing, startFrame, endFrame, flags, animSpeed, currentTime, setFrame,
                                      blendTime, model->animHeader->numFrames);
    const int index = K2_Add_Bone(model->animModel, list, name);
    if (index < 0)
        return false;
    boneInfo_t &bone = list[index];
    bone.blendNextFrame = 0;
    bone.blendFrame = 0;
    bone.blendTime = 0;
    bone.startFrame = startFrame;
    bone.endFrame = endFrame;
    bone.animSpeed = animSpeed;
    bone.pauseTime = 0;
    bone.startTime = StartTimeFor(currentTime, setFrame, startFrame, animSpeed);
    bone.flags &= ~BONEFLAG_ANIM_BITS;
    // A bone that had no entry has no earlier animation to blend from, so the flag is taken out.
    bone.flags |= flags & ~BONEFLAG_ANIM_BLEND;
    return true;
}

// Sets a held animation at speed 1 without a blend. It is given no time, so startTime keeps the
// value it had.
bool K2_Set_Bone_Anim_Quiet(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int startFrame,
                            int endFrame) {
    int index = K2_Find_Bone(model, list, name);
    if (index >= 0) {
        list[index].blendStart = 0;
    } else {
        index = K2_Add_Bone(model->animModel, list, name);
        if (index < 0)
            return false;
    }
    boneInfo_t &bone = list[index];
    bone.blendNextFrame = 0;
    bone.blendFrame = 0;
    bone.blendTime = 0;
    bone.endFrame = endFrame;
    bone.startFrame = startFrame;
    bone.animSpeed = 1.0f;
    bone.pauseTime = 0;
    bone.flags &= ~BONEFLAG_ANIM_BITS;
    bone.flags |= BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD;
    return true;
}

// Each output pointer may be null. On failure the outputs are still written, as frame 0, a range
// of 0 to 1, no flags and speed 0, so callers that ignore the result read defined values.
bool K2_Get_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int currentTime, float *currentFrame,
                            int *startFrame, int *endFrame, int *flags, float *animSpeed, int frameCount) {
    if (Used(list, index) && Animates(list[index])) {
        boneInfo_t &bone = list[index];
        // An animation that ends in this query leaves no frame: it reports
        // the end frame's neighbour it last showed, its end frame - 1.
        int frame = bone.endFrame - 1, nextFrame = frame;
        float lerp = 0;
        // Runs before the entry's fields are copied out, so the range, flags and speed reported
        // are those the timing model leaves behind.
        K2_TimingModel(bone, currentTime, frameCount, frame, nextFrame, lerp);
        // The whole frame and the fraction towards the next are joined: 12 and 0.4 give 12.4.
        if (currentFrame)
            *currentFrame = frame + lerp;
        if (startFrame)
            *startFrame = bone.startFrame;
        if (endFrame)
            *endFrame = bone.endFrame;
        if (flags)
            *flags = static_cast<int>(bone.flags);
        if (animSpeed)
            *animSpeed = bone.animSpeed;
        return true;
    }
    if (currentFrame)
        *currentFrame = 0;
    if (startFrame)
        *startFrame = 0;
    if (endFrame)
        *endFrame = 1;
    if (flags)
        *flags = 0;
    if (animSpeed)
        *animSpeed = 0;
    return false;
}

bool K2_Get_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int currentTime,
                      float *currentFrame, int *startFrame, int *endFrame, int *flags, float *animSpeed) {
    // numFrames is read even when the bone has no entry, so the model must have an animation
    // header.
    return K2_Get_Bone_Anim_Index(list, K2_Find_Bone(model, list, name), currentTime, currentFrame, startFrame,
                                  endFrame, flags, animSpeed, model->animHeader->numFrames);
}

bool K2_Get_Bone_Anim_Range_Index(const std::vector<boneInfo_t> &list, int index, int *startFrame, int *endFrame) {
    // Reads the stored range without running the timing model, so asking cannot end the animation
    // and needs no time.
    if (!Used(list, index) || !Animates(list[index]))
        return false;
    if (startFrame)
        *startFrame = list[index].startFrame;
    if (endFrame)
        *endFrame = list[index].endFrame;
    return true;
}

bool K2_Get_Bone_Anim_Range(CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name, int *startFrame,
                            int *endFrame) {
    return K2_Get_Bone_Anim_Range_Index(list, K2_Find_Bone(model, list, name), startFrame, endFrame);
}

// Works as a switch: the first call pauses, the next one resumes.
bool K2_Pause_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int currentTime, int frameCount) {
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    boneInfo_t &bone = list[index];
    // A pauseTime of 0 means running, so the time given must not be 0 for the pause to register.
    if (!bone.pauseTime) {
        bone.pauseTime = currentTime;
        return true;
    }
    if (!Used(list, index) || !Animates(bone))
        return false;
    float frame;
    // The frame is asked for at the time of the pause, not at the current time, to get the one
    // that stood still.
    K2_Get_Bone_Anim_Index(list, index, bone.pauseTime, &frame, nullptr, nullptr, nullptr, nullptr, frameCount);
    // Setting the same animation again with that frame moves its start time by the length of the
    // pause. Paused at 5000 on frame 14, with startFrame 10 and speed 1, and resumed at 8000, it
    // gets the start time 8000 - 200 = 7800, where it had 4800.
    K2_Set_Bone_Anim_Index(list, index, bone.startFrame, bone.endFrame, bone.flags, bone.animSpeed, currentTime, frame,
                           0, frameCount);
    bone.pauseTime = 0;
    return true;
}

bool K2_Pause_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int currentTime) {
    const int index = K2_Find_Bone(model, list, name);
    if (index < 0)
        return false;
    return K2_Pause_Bone_Anim_Index(list, index, currentTime, model->animHeader->numFrames);
}

bool K2_IsPaused(CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name) {
    const int index = K2_Find_Bone(model, list, name);
    // A bone without an entry counts as not paused.
    return index >= 0 && list[index].pauseTime != 0;
}

bool K2_Stop_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index) {
    // K2_Stop_Bone_Index checks only the range, so a free entry has to be turned away here, or it
    // would be freed and counted again.
    if (!Used(list, index))
        return false;
    return K2_Stop_Bone_Index(list, index, BONEFLAG_ANIM_BITS);
}

bool K2_Stop_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name) {
    return K2_Stop_Bone_Anim_Index(list, K2_Find_Bone(model, list, name));
}

// --- Angles ---------------------------------------------------------------------------------
bool K2_Set_Bone_Angles_Index(CKrael2Info *model, std::vector<boneInfo_t> &list, int index, const float *angles,
                              unsigned flags, int s1, int s2, int s3, int blendTime, int currentTime) {
    if (!Used(list, index))
        return false;
    boneInfo_t &bone = list[index];
    // Only the angle bits are replaced; an animation on the same bone runs on.
    bone.flags &= ~BONEFLAG_ANGLES_MASK;
    bone.flags |= flags;
    bone.angleBlendTime = blendTime;
    bone.angleBlendStart = currentTime;
    // The axes are chosen by the flags of this call. The entry must already be in use, as
    // K2_Generate_Matrix takes the index unchecked.
    K2_Generate_Matrix(model->animModel, list, index, angles, flags, s1, s2, s3);
    return true;
}

bool K2_Set_Bone_Angles(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, const float *angles,
                        unsigned flags, int s1, int s2, int s3, int blendTime, int currentTime) {
    int index = K2_Find_Bone(model, list, name);
    // The bone gets an entry on first use; -1 after that means the skeleton does not have it.
    if (index < 0)
        index = K2_Add_Bone(model->animModel, list, name);
    if (index < 0)
        return false;
    return K2_Set_Bone_Angles_Index(model, list, index, angles, flags, s1, s2, s3, blendTime, currentTime);
}

bool K2_Set_Bone_Angles_Matrix_Index(std::vector<boneInfo_t> &list, int index, const mdxaBone_t &matrix, unsigned flags,
                                     int blendTime, int currentTime) {
    if (!Used(list, index))
        return false;
    boneInfo_t &bone = list[index];
    bone.flags &= ~BONEFLAG_ANGLES_MASK;
    bone.flags |= flags;
    bone.angleBlendStart = currentTime;
    bone.angleBlendTime = blendTime;
    // The matrix is taken as given, with no axis selectors applied, and both copies start out
    // equal.
    bone.overrideMatrix = bone.renderMatrix = matrix;
    return true;
}

bool K2_Set_Bone_Angles_Matrix(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name,
                               const mdxaBone_t &matrix, unsigned flags) {
    int index = K2_Find_Bone(model, list, name);
    if (index < 0)
        index = K2_Add_Bone(model->animModel, list, name);
    if (index < 0)
        return false;
    boneInfo_t &bone = list[index];
    // No times are passed here, so the angle blend fields keep their values.
    bone.flags &= ~BONEFLAG_ANGLES_MASK;
    bone.flags |= flags;
    bone.overrideMatrix = bone.renderMatrix = matrix;
    return true;
}

bool K2_Stop_Bone_Angles_Index(std::vector<boneInfo_t> &list, int index) {
    if (!Used(list, index))
        return false;
    // The entry survives if the bone is still animated.
    return K2_Stop_Bone_Index(list, index, BONEFLAG_ANGLES_MASK);
}

bool K2_Stop_Bone_Angles(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name) {
    return K2_Stop_Bone_Angles_Index(list, K2_Find_Bone(model, list, name));
}

void K2_Generate_Matrix(const model_t *animModel, std::vector<boneInfo_t> &list, int index, const float *angles,
                        unsigned flags, int s1, int s2, int s3) {
    // The index must lie within the list; callers check it first.
    boneInfo_t &bone = list[index];
    const mdxaHeader_t *h = AnimHeaderOf(animModel);
    const mdxaSkel_t *skel = h && bone.boneIndex >= 0 && bone.boneIndex < h->numBones
                                 ? MDXA_Skeleton(const_cast<mdxaHeader_t *>(h), bone.boneIndex)
                                 : nullptr;
    // A selector outside 1 .. 6 names no axis: the override is the identity.
    auto selectorOk = [](int s) { return s >= 1 && s <= 6; };
    if (!skel || !selectorOk(s1) || !selectorOk(s2) || !selectorOk(s3)) {
        bone.overrideMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        bone.renderMatrix = bone.overrideMatrix;
        return;
    }
    // These modes turn the bone about the axes of its own base pose. The selectors choose which
    // given angle serves as pitch, yaw and roll, and the result is wrapped in the base pose and
    // its inverse.
    if (flags & (BONEFLAG_ANGLES_LOCAL | BONEFLAG_ANGLES_AFTER)) {
        // Per selector value: which given angle, and whether it turns by 180.
        struct pick_t {
            int angle;
            float add;
        };
        // Indexed by selector, with entry 0 as filler. Selectors s1 = 2, s2 = 3 and s3 = 1 with
        // angles 10, 20, 30 give a pitch of 10 + 180 = 190, a yaw of 20 and a roll of 30.
        static const pick_t yawFrom[7] = {{0, 0}, {2, 0}, {1, 0}, {0, 0}, {2, 180}, {1, 180}, {0, 0}};
        static const pick_t pitchFrom[7] = {{0, 0}, {2, 180}, {1, 0}, {0, 180}, {2, 0}, {1, 0}, {0, 0}};
        static const pick_t rollFrom[7] = {{0, 0}, {2, 0}, {1, 180}, {0, 180}, {2, 0}, {1, 0}, {0, 0}};
        const vec3_t turned = {angles[pitchFrom[s2].angle] + pitchFrom[s2].add,
                               angles[yawFrom[s1].angle] + yawFrom[s1].add,
                               angles[rollFrom[s3].angle] + rollFrom[s3].add};
        mdxaBone_t rotation, right;
        Create_Matrix(turned, &rotation);
        // Read from right to left: the inverse base pose takes a point into the bone's frame, the
        // rotation turns it there, and the base pose brings it back. The bone thus turns about its
        // own origin and not the model's.
        Multiply_3x4Matrix(&right, &rotation, &skel->BasePoseMatInv);
        Multiply_3x4Matrix(&bone.overrideMatrix, &skel->BasePoseMat, &right);
    } else {
        // A copy, because the caller's angles are const and the first may need a half turn.
        vec3_t a = {angles[0], angles[1], angles[2]};
        if (s2 == POSITIVE_Y)
            a[0] += 180;
        // Zeroed, since AxisColumn writes a single cell per column. The fourth column stays zero
        // and adds no translation.
        mdxaBone_t rotation, permute{};
        Create_Matrix(a, &rotation);
        // The selectors fill the columns in reverse order. With s3 = 1, s2 = 3 and s1 = 2 the
        // columns are +X, +Y and +Z, the identity, and the rotation passes through unchanged.
        AxisColumn(permute, 0, s3);
        AxisColumn(permute, 1, s2);
        AxisColumn(permute, 2, s1);
        Multiply_3x4Matrix(&bone.overrideMatrix, &rotation, &permute);
    }
    // Both branches end here, so renderMatrix matches the new override at once.
    bone.renderMatrix = bone.overrideMatrix;
}
