// The skeletal interface: the instance registry (`Krael2InfoArray`) with its
// image across renderer restarts, the animation clock (`K2TimeBases`), the
// model pointer check, the instance operations and every entry point of
// export slots 73 to 148.
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>

#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

// The slot count must be a power of two, because the low bits of a handle name its slot. Slot 5
// first gets handle 512 + 5 = 517 and after one deletion 1029. Both give 5 under the mask 511, and
// the bits above it count the generations of that slot.
constexpr int K2_SLOTS = 512;
constexpr int K2_SLOT_MASK = K2_SLOTS - 1;
// SaveKrael2InfoArray and RestoreKrael2InfoArray must use the same name, or the stored block is
// not found again.
constexpr const char *K2_IMAGE_NAME = "k2infoarray";

// Hands out handles to lists of models. A handle counts as current while it equals the entry of
// its slot in `ids`; Delete moves that entry on, so handles kept from an earlier owner no longer
// match.
class Krael2InfoArray : public IKrael2InfoArray {
public:
    // The vectors sit in a fixed array, so a reference to one slot's list stays good while other
    // slots are taken or freed. References to the models inside a list are lost when that list
    // grows past its capacity.
    std::vector<CKrael2Info> infos[K2_SLOTS];
    // The full handle of each slot, generation included. For a free slot it is the handle that New
    // will give out next.
    int ids[K2_SLOTS];
    std::deque<int> freeSlots;  // taken from and given back at the front

    Krael2InfoArray() { Reset(); }

    // Empties each list and puts every slot back to its first generation, so slot 0 has handle 512
    // and slot 511 has 1023. Handles given out before a Reset must be dropped by their owners,
    // since their numbers come round again.
    void Reset() {
        for (int i = 0; i < K2_SLOTS; i++) {
            // The lists go through ClearList, not a plain clear(), because the models hold bone
            // caches and may be known to the ragdoll code.
            ClearList(infos[i]);
            ids[i] = K2_SLOTS + i;
        }
        freeSlots.clear();
        for (int i = 0; i < K2_SLOTS; i++)
            freeSlots.push_back(i);
    }

    // Takes the front slot and returns the handle already waiting in `ids`. The generation is not
    // moved here but in Delete. The list of the slot is empty at this point, as Reset and Delete
    // both clear it. Taking the front of an empty queue would be undefined, hence the fatal error
    // before it.
    int New() override {
        if (freeSlots.empty())
            Com_Error(ERR_FATAL, "Out of krael2 info slots");
        const int slot = freeSlots.front();
        freeSlots.pop_front();
        return ids[slot];
    }

    // Zero and stale handles are ignored. A second Delete of the same handle therefore does
    // nothing, because the first one has already moved the slot's id on.
    void Delete(int handle) override {
        if (!IsValid(handle))
            return;
        const int slot = handle & K2_SLOT_MASK;
        ClearList(infos[slot]);
        // The next generation, wrapping to the first before the sign bit: a
        // handle is never 0 and never negative.
        ids[slot] = ids[slot] > INT_MAX - K2_SLOTS ? K2_SLOTS + slot : ids[slot] + K2_SLOTS;
        // The slot just freed is the next one New takes. That quick reuse is why the id had to
        // change first: the new owner gets a different handle for the same slot.
        freeSlots.push_front(slot);
    }

    // Zero stands for no handle. The mask keeps the index within 0 to 511 even for a negative
    // value: -1 looks at slot 511, whose id is positive, and fails the comparison.
    bool IsValid(int handle) const override { return handle && ids[handle & K2_SLOT_MASK] == handle; }
    // Looks at the slot bits alone and does not check the generation. Call IsValid first, or a
    // stale handle yields the list of whoever owns the slot now.
    std::vector<CKrael2Info> &Get(int handle) override { return infos[handle & K2_SLOT_MASK]; }
    const std::vector<CKrael2Info> &Get(int handle) const override { return infos[handle & K2_SLOT_MASK]; }

private:
    // The order matters: the ragdoll code is told while the models still exist at their addresses,
    // then each bone cache is given up, and last the records holding those pointers are destroyed.
    static void ClearList(std::vector<CKrael2Info> &list) {
        K2_RagForgetModels(list.data(), list.size());
        for (CKrael2Info &model : list) {
            RemoveBoneCache(model.boneCache);
            model.boneCache = nullptr;
        }
        list.clear();
    }
};

// Null until Registry() is first called. RestoreKrael2InfoArray takes a non-null pointer as a sign
// that the registry is already in use and leaves it alone.
Krael2InfoArray *registry;
// Two clocks, written by K2API_SetTime. A nonzero second entry takes precedence in K2API_GetTime;
// zero there means that the first one counts.
int K2TimeBases[2];
// An image handed to the persistent store and not taken back: a later restart
// stores no second one (the store would fill up and each block be lost).
bool k2ImageStored;

const char k2EmptyString[] = "";

// Creates the registry on first use, so whichever entry point comes first may call it without a
// separate start-up step.
Krael2InfoArray &Registry() {
    if (!registry)
        registry = new Krael2InfoArray;
    return *registry;
}

// --- The registry image ----------------------------------------------------------------
void PutInt(std::vector<byte> &out, int v) {
    // The value is appended in the machine's own byte order and right behind what is there,
    // without alignment. That is why it is copied with memcpy and not stored through an int
    // pointer.
    const size_t at = out.size();
    out.resize(at + sizeof(v));
    memcpy(out.data() + at, &v, sizeof(v));
}
// Writes the count and then the records as raw bytes, the layout that imageReader_t::Records
// expects. T must be a plain type that can be copied byte by byte. An empty list writes just the
// count 0.
template <typename T>
void PutRecords(std::vector<byte> &out, const std::vector<T> &records) {
    PutInt(out, static_cast<int>(records.size()));
    const byte *p = reinterpret_cast<const byte *>(records.data());
    out.insert(out.end(), p, p + records.size() * sizeof(T));
}

// A cursor over the image. `at` is moved only after a check and so never passes `size`, which
// keeps the unsigned difference `size - at` from wrapping. Int and Bytes leave the cursor where it
// was when too little is left.
struct imageReader_t {
    const byte *data;
    size_t size;
    size_t at = 0;

    bool Int(int &v) {
        if (size - at < 4)
            return false;
        memcpy(&v, data + at, 4);
        at += 4;
        return true;
    }
    bool Bytes(void *out, size_t length) {
        if (size - at < length)
            return false;
        // The data() of an empty vector may be null, and memcpy must not be given a null pointer
        // even for a length of zero.
        if (length)
            memcpy(out, data + at, length);
        at += length;
        return true;
    }
    template <typename T>
    bool Records(std::vector<T> &records) {
        int count;
        // The count is held against the bytes left before anything is allocated, and by division,
        // so that the product with sizeof(T) cannot overflow. With 40 bytes left and records of 16
        // bytes, a count of 2 passes and 3 is refused.
        if (!Int(count) || count < 0 || static_cast<size_t>(count) > (size - at) / sizeof(T))
            return false;
        records.resize(count);
        return Bytes(records.data(), count * sizeof(T));
    }
};

// --- Instances ---------------------------------------------------------------------------
CKrael2Info *Checked(CKrael2Info *model) { return model && K2_SetupModelPointers(model) ? model : nullptr; }

// The pointer is set by K2_SetupModelPointers and is null after it fails, so this and FrameCount
// are for models that have just passed that check.
const mdxaHeader_t *AnimHeader(const CKrael2Info *model) { return model->animHeader; }
int FrameCount(const CKrael2Info *model) { return AnimHeader(model)->numFrames; }

// The index is a position in the model's list of bone overrides, not a bone number of the
// skeleton. The index forms of the entry points below all take the former.
bool BoneIndexOk(const CKrael2Info *model, int index) {
    return index >= 0 && index < static_cast<int>(model->boneOverrides.size());
}

// Models of the list that hang on model `position` lose their link: that
// position is about to hold a different model.
void K2_DetachFrom(CKrael2Info_v &list, int position) {
    for (int i = 0; i < list.size(); i++) {
        CKrael2Info &other = list[i];
        // A link holds the model position in bits 10 to 19 and the bolt in bits 0 to 9: 2051 is
        // model 2, bolt 3. The test for -1 must come along with it, since an absent link would
        // otherwise decode as position 1023.
        if (other.modelBoltLink != -1 && ((other.modelBoltLink >> 10) & 0x3FF) == position)
            other.modelBoltLink = -1;
    }
}

}  // namespace

// --- Registry, clock and model pointers ------------------------------------------------------
IKrael2InfoArray &TheKrael2InfoArray() { return Registry(); }

// A base other than 0 or 1 stores nothing. After each call the second clock is dropped to 0 if it
// runs more than 200 ahead of the first: with the first at 1000, 1200 is kept and 1201 is dropped.
// The sum is made in 64 bits so that a time near INT_MAX does not overflow.
void K2API_SetTime(int time, int base) {
    if (base == 0 || base == 1)
        K2TimeBases[base] = time;
    if (static_cast<int64_t>(K2TimeBases[1]) > static_cast<int64_t>(K2TimeBases[0]) + 200)
        K2TimeBases[1] = 0;
}

// The argument is ignored. Since 0 marks the second clock as unset, a real time of 0 on it gives
// the first clock's time as well.
int K2API_GetTime(int) { return K2TimeBases[1] ? K2TimeBases[1] : K2TimeBases[0]; }

// Looks the model up again by file name on each call and refreshes its pointers to mesh and
// animation, so none has to survive a renderer restart. Success sets `valid`; each plain failure
// falls through to the end, where the pointers are cleared. `valid` is cleared first so that it is
// also false when Com_Error leaves the function early.
bool K2_SetupModelPointers(CKrael2Info *model) {
    model->valid = false;
    // A slotIndex of -1 marks an unused record in the list; its name is not looked up.
    if (model->slotIndex != -1) {
        // The name may have been read back as raw bytes by K2_LoadRegistryImage, so its end is
        // forced before it is used as a string.
        model->fileName[sizeof(model->fileName) - 1] = 0;
        model->modelHandle = RE_RegisterModel(model->fileName);
        model_t *mesh = model->modelHandle ? R_GetModelByHandle(model->modelHandle) : nullptr;
        if (mesh && mesh->type == MOD_KRAEL_MESH && mesh->meshData) {
            const auto *mh = static_cast<const mdxmHeader_t *>(mesh->meshData);
            // A remembered size of 0 means that no file was seen yet and any size is accepted.
            // Otherwise a different size means the file changed under indices already held by this
            // instance.
            if (model->meshDataSize && model->meshDataSize != mh->ofsEnd)
                Com_Error(ERR_DROP, "Krael2 model was reloaded and has changed, map must be restarted.\n");
            model->meshDataSize = mh->ofsEnd;
            // The offset picks another animation file relative to the one the mesh names: index 7
            // with offset 2 gives model 9. The sum is made in 64 bits and then checked, so an
            // extreme offset cannot wrap round into the valid range. Handle 0 is refused.
            const int64_t animHandle = static_cast<int64_t>(mh->animIndex) + model->animIndexOffset;
            model_t *anim = animHandle >= 1 && animHandle < tr.numModels ? tr.models[animHandle] : nullptr;
            if (anim) {
                auto *ah = static_cast<mdxaHeader_t *>(anim->animationData);
                if (!ah)
                    Com_Error(ERR_DROP, "Krael2 Model has no mdxa (kra) %s", model->fileName);
                if (model->animDataSize && model->animDataSize != ah->ofsEnd)
                    Com_Error(ERR_DROP, "Krael2 model was reloaded and has changed, map must be restarted.\n");
                model->animDataSize = ah->ofsEnd;
                // Bone numbers of the mesh, the overrides and the bolts index
                // this skeleton, which a new animation offset may have swapped.
                if (mh->numBones <= ah->numBones) {
                    for (boneInfo_t &bone : model->boneOverrides) {
                        // The entry is emptied but kept, since callers hold positions in this list
                        // and erasing one would shift those behind it.
                        if (bone.boneIndex >= ah->numBones) {
                            bone.boneIndex = -1;
                            bone.flags = 0;
                        }
                    }
                    for (boltInfo_t &bolt : model->bolts) {
                        // With 30 surfaces in the mesh, a bolt on surface 29 stays and one on
                        // surface 30 is emptied. A number above 9999 is not measured against the
                        // mesh and stays too. As with the bones, the entry keeps its place so that
                        // other bolt indices hold.
                        if (bolt.boneIndex >= ah->numBones ||
                            (bolt.surfaceIndex >= mh->numSurfaces && bolt.surfaceIndex <= 9999)) {
                            bolt = {-1, -1, 0, 0};
                        }
                    }
                    model->meshModel = mesh;
                    model->animModel = anim;
                    model->animHeader = ah;
                    model->valid = true;
                    return true;
                }
            }
        }
    }
    // The remembered sizes are cleared together with the pointers. The next file that loads under
    // this name is then taken as new and not compared with the old one.
    model->meshModel = nullptr;
    model->meshDataSize = 0;
    model->animModel = nullptr;
    model->animDataSize = 0;
    model->animHeader = nullptr;
    return false;
}

bool K2_TestModelPointers(CKrael2Info *model) { return K2_SetupModelPointers(model); }

// Each model is set up even after one has succeeded, because |= does not stop early. True means at
// least one model is usable, so a caller after a particular one must still look at its `valid`.
bool K2_SetupModelPointers(CKrael2Info_v &list) {
    bool any = false;
    for (int i = 0; list.IsValid() && i < list.size(); i++)
        any |= K2_SetupModelPointers(&list[i]);
    return any;
}

// --- The registry image -----------------------------------------------------------------------
std::vector<byte> K2_RegistryImage() {
    // The image holds the number of free slots, those slots in order, the 512 ids, and then for
    // each slot a model count followed by its models. K2_LoadRegistryImage reads the same sequence
    // with no tags between the parts, so a change here needs the same change there.
    Krael2InfoArray &infos = Registry();
    std::vector<byte> image;
    PutInt(image, static_cast<int>(infos.freeSlots.size()));
    // The order of the free slots is part of the image, so New hands out the same slots after a
    // restart as it would have before.
    for (int slot : infos.freeSlots)
        PutInt(image, slot);
    for (int id : infos.ids)
        PutInt(image, id);
    for (const std::vector<CKrael2Info> &list : infos.infos) {
        PutInt(image, static_cast<int>(list.size()));
        for (const CKrael2Info &model : list) {
            // The plain base part is copied as bytes. The three vectors follow by content, since
            // the bytes of a vector would be little more than pointers into the heap.
            const CKrael2InfoFields &fields = model;
            const byte *p = reinterpret_cast<const byte *>(&fields);
            image.insert(image.end(), p, p + sizeof(fields));
            PutRecords(image, model.surfaceOverrides);
            PutRecords(image, model.boneOverrides);
            PutRecords(image, model.bolts);
        }
    }
    return image;
}

// Replaces the whole registry with the image. The free slots and ids are read into locals and
// taken over once both are complete, but the lists are filled directly. After a false return the
// registry may be half filled, and the caller must reset it, as RestoreKrael2InfoArray does.
bool K2_LoadRegistryImage(const byte *data, size_t size) {
    Krael2InfoArray &infos = Registry();
    infos.Reset();
    imageReader_t in{data, size};
    int freeCount;
    if (!in.Int(freeCount) || freeCount < 0 || freeCount > K2_SLOTS)
        return false;
    std::deque<int> freeSlots;
    int ids[K2_SLOTS];
    for (int i = 0; i < freeCount; i++) {
        int slot;
        if (!in.Int(slot) || slot < 0 || slot >= K2_SLOTS)
            return false;
        freeSlots.push_back(slot);
    }
    for (int &id : ids) {
        if (!in.Int(id))
            return false;
    }
    infos.freeSlots = freeSlots;
    memcpy(infos.ids, ids, sizeof(ids));
    for (std::vector<CKrael2Info> &list : infos.infos) {
        int count;
        // Each model takes at least the size of its plain fields, so the bytes left limit the
        // count. A broken count is refused here before the list is resized to it.
        if (!in.Int(count) || count < 0 || static_cast<size_t>(count) > (in.size - in.at) / sizeof(CKrael2InfoFields))
            return false;
        K2_ResizeList(list, count);
        for (CKrael2Info &model : list) {
            CKrael2InfoFields &fields = model;
            if (!in.Bytes(&fields, sizeof(fields)) || !in.Records(model.surfaceOverrides) ||
                !in.Records(model.boneOverrides) || !in.Records(model.bolts))
                return false;
        }
    }
    return true;
}

void K2_ResetRegistry() { Registry().Reset(); }

// Puts the registry image into the persistent store. It does nothing if an image is still waiting
// there or the engine offers no store.
void SaveKrael2InfoArray() {
    if (k2ImageStored || !ri.PD_Store)
        return;
    const std::vector<byte> image = K2_RegistryImage();
    // The vector dies when this function returns, so the store is given a block from the engine's
    // allocator. On success the block belongs to the store until the restore loads and frees it;
    // on failure it is freed here.
    void *block = ri.Malloc(static_cast<int>(image.size()), TAG_KRAEL2, 0, 4);
    memcpy(block, image.data(), image.size());
    if (!ri.PD_Store(K2_IMAGE_NAME, block, static_cast<unsigned>(image.size()))) {
        ri.Printf(PRINT_ALL, "^1ERROR: Failed to store persistent renderer data.\n");
        ri.Free(block);
        return;
    }
    k2ImageStored = true;
}

// Acts only while no registry exists, so it has to run before anything else reaches Registry(); a
// later call would find one and leave the stored image unused.
void RestoreKrael2InfoArray() {
    if (registry)
        return;
    Registry();
    unsigned size = 0;
    void *block = ri.PD_Load ? ri.PD_Load(K2_IMAGE_NAME, &size) : nullptr;
    if (!block)
        return;
    // The block is out of the store now, whether or not it can be read, so the next
    // SaveKrael2InfoArray may store again.
    k2ImageStored = false;
    // A broken image leaves the registry as created.
    if (!K2_LoadRegistryImage(static_cast<const byte *>(block), size))
        registry->Reset();
    // PD_Load handed the block over, and the registry has copied what it needs, so it is freed
    // after a good and a broken image alike.
    ri.Free(block);
}

// --- Instances -------------------------------------------------------------------------------
void K2_ResetInstance(CKrael2Info &model) {
    // The cache and the ragdoll links go first, because the assignment below wipes the pointer to
    // the one and the identity of the other. A gore set is not released here;
    // K2API_RemoveKrael2Model does that before it calls this.
    RemoveBoneCache(model.boneCache);
    K2_RagForgetModels(&model, 1);
    model = CKrael2Info();
}

void K2_ResizeList(std::vector<CKrael2Info> &models, size_t count) {
    // Growing past the capacity moves the models to new memory, so the ragdoll code must forget
    // the old addresses beforehand. Within the capacity nothing moves and the ragdoll state is
    // kept.
    if (count > models.capacity())
        K2_RagForgetModels(models.data(), models.size());
    models.resize(count);
    // This comes after the resize, when the models have reached their final addresses.
    K2_RelinkBoneCaches(models);
}

// Adds a model to the list and returns its position, or -1 on failure. The first unused record is
// taken over; if there is none the list grows by one, and a list without a handle gets one first.
// The unnamed parameters are ignored.
int K2API_InitKrael2Model(CKrael2Info_v &list, const char *fileName, int, qhandle_t customSkin, qhandle_t customShader,
                          int, int lodBias) {
    if (!fileName || !fileName[0])
        return -1;
    // A stale handle names a slot that may belong to another owner now.
    if (list.handle && !list.IsValid())
        list.handle = 0;
    int position = -1;
    for (int i = 0; list.IsValid() && i < list.size(); i++) {
        // Removed models leave their record behind, and reusing it keeps the positions of all
        // others unchanged.
        if (list[i].slotIndex == -1) {
            position = i;
            K2_ResetInstance(list[i]);
            K2_DetachFrom(list, i);
            break;
        }
    }
    if (position == -1) {
        // The file is tried on a throwaway record before the list grows, so a bad name costs
        // neither a handle nor an empty entry. Its slotIndex is set to 0 because
        // K2_SetupModelPointers refuses a record marked -1.
        CKrael2Info trial;
        Y_strncpyz(trial.fileName, fileName, sizeof(trial.fileName));
        trial.slotIndex = 0;
        if (!K2_SetupModelPointers(&trial))
            return -1;
        if (!list.handle)
            list.handle = TheKrael2InfoArray().New();
        std::vector<CKrael2Info> &models = TheKrael2InfoArray().Get(list.handle);
        K2_ResizeList(models, models.size() + 1);
        position = list.size() - 1;
    }
    // The reference is taken only now, because the resize above may have moved the models.
    CKrael2Info &model = list[position];
    Y_strncpyz(model.fileName, fileName, sizeof(model.fileName));
    model.slotIndex = position;
    // For a reused record this is the first test of the file. On failure it is marked unused
    // again, ready for the next call.
    if (!K2_SetupModelPointers(&model)) {
        model.fileName[0] = 0;
        model.slotIndex = -1;
        return -1;
    }
    K2_Init_Bone_List(model.boneOverrides);
    K2_Init_Bolt_List(model.bolts);
    model.customShader = customShader;
    model.customSkin = customSkin;
    model.lodBias = lodBias;
    model.reservedWord = 0;
    model.flags = 0;
    // No link has to be -1, since 0 would mean bolt 0 of model 0.
    model.modelBoltLink = -1;
    return position;
}

// Empties the record but leaves it in the list, so the positions of later models and the links
// that name them still hold. An unused record or a bad index returns 0.
int K2API_RemoveKrael2Model(CKrael2Info_v &list, int modelIndex) {
    if (!list.IsValid() || modelIndex < 0 || modelIndex >= list.size())
        return 0;
    CKrael2Info &model = list[modelIndex];
    if (model.slotIndex < 0)
        return 0;
    // The gore set is deleted while its tag is still known; the reset below overwrites the whole
    // record.
    if (model.goreSetTag)
        DeleteGoreSet(model.goreSetTag);
    model.goreSetTag = 0;
    K2_ResetInstance(model);
    return 1;
}

void K2API_CleanKrael2Models(CKrael2Info_v &list) {
    // Gore is cleared while the handle is still current, as it is reached through the list. Delete
    // gets the handle by value, so `list.handle` keeps its old number; K2API_InitKrael2Model later
    // recognises it as stale and starts afresh.
    K2API_ClearSkinGore(list);
    if (list.handle)
        TheKrael2InfoArray().Delete(list.handle);
}

// Deletes the list like K2API_CleanKrael2Models but leaves the gore sets untouched.
void K2API_LoadSaveCodeDestructKrael2Info(CKrael2Info_v &list) {
    if (list.handle)
        TheKrael2InfoArray().Delete(list.handle);
}

int K2API_CopyKrael2Instance(CKrael2Info_v &from, CKrael2Info_v &to, int) {
    // Onto itself: deleting the target would destroy the source.
    if (!from.IsValid() || from.handle == to.handle)
        return 0;
    if (to.handle) {
        TheKrael2InfoArray().Delete(to.handle);
        to.handle = 0;
    }
    to.handle = TheKrael2InfoArray().New();
    // Source and target are different elements of the registry's fixed array, so taking a new slot
    // has not moved the source list.
    std::vector<CKrael2Info> &copy = TheKrael2InfoArray().Get(to.handle);
    copy = TheKrael2InfoArray().Get(from.handle);
    for (CKrael2Info &model : copy) {
        // The copy took over the source's pointers along with its values. Cache and transformed
        // vertices remain the source's, so the copy drops them and zeroes its stamps to have its
        // own built. Keeping the cache would have it removed twice, once with each instance.
        model.boneCache = nullptr;
        model.transformedVerts = nullptr;
        model.skeletonFrameStamp = 0;
        model.meshFrameStamp = 0;
        // The tag was copied too, so both instances now name one gore set, and the second holder
        // is announced.
        if (model.goreSetTag)
            K2_ShareGoreSet(model.goreSetTag);
    }
    return 1;
}

qhandle_t K2API_PrecacheKrael2Model(const char *fileName) { return RE_RegisterModel(fileName); }

// Resolves each model's customSkin, an index into `skinList`, to a skin handle. The index is not
// checked against the length of the list, which the caller must make long enough. Unused records
// are skipped.
void K2API_SetKrael2ModelIndexes(CKrael2Info_v &list, qhandle_t *, qhandle_t *skinList) {
    for (int i = 0; list.IsValid() && i < list.size(); i++) {
        CKrael2Info &model = list[i];
        if (model.slotIndex == -1)
            continue;
        // A custom skin of -1 (or below) is none: the model's own skin.
        model.skin = model.customSkin >= 0 && skinList ? skinList[model.customSkin] : 0;
    }
}

// On success `name` points into the loaded mesh data, so it is not to be freed and lasts as long
// as the model does. On a return of 0 it is left untouched.
int K2API_GetAnimFileName(CKrael2Info *model, char **name) {
    if (!Checked(model))
        return 0;
    const model_t *mesh = R_GetModelByHandle(RE_RegisterModel(model->fileName));
    auto *h = static_cast<mdxmHeader_t *>(mesh->meshData);
    if (mesh->type != MOD_KRAEL_MESH || !h || !h->animName[0])
        return 0;
    *name = h->animName;
    return 1;
}

// The data is read as a mesh header without a look at the model type, so the handle must be that
// of a mesh. A model without mesh data gives a static string, not null.
const char *K2API_GetAnimFileNameIndex(qhandle_t modelHandle) {
    const model_t *mod = R_GetModelByHandle(modelHandle);
    return mod->meshData ? static_cast<const mdxmHeader_t *>(mod->meshData)->animName : k2EmptyString;
}

// Here the handle must be that of the animation file itself, since the name is read from its own
// header and not from a mesh.
const char *K2API_GetAnimFileInternalNameIndex(qhandle_t modelHandle) {
    const model_t *mod = R_GetModelByHandle(modelHandle);
    return mod->animationData ? static_cast<const mdxaHeader_t *>(mod->animationData)->name : k2EmptyString;
}

const char *K2API_GetKRAName(CKrael2Info *model) { return Checked(model) ? AnimHeader(model)->name : nullptr; }

void K2API_ListSurfaces(CKrael2Info *model) {
    if (!Checked(model))
        return;
    auto *h = static_cast<mdxmHeader_t *>(R_GetModelByHandle(RE_RegisterModel(model->fileName))->meshData);
    for (int i = 0; i < h->numSurfaces; i++) {
        const mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(h, i);
        ri.Printf(PRINT_ALL, "Surface %i Name %s\n", i, entry->name);
        if (r_verbose && r_verbose->integer) {
            ri.Printf(PRINT_ALL, "Num Descendants %i\n", entry->numChildren);
            for (int c = 0; c < entry->numChildren; c++)
                ri.Printf(PRINT_ALL, "Descendant %i\n", entry->childIndexes[c]);
        }
    }
}

// Takes the skeleton that the mesh itself names; the model's animIndexOffset is not added, so the
// list does not follow K2API_SetAnimIndex.
void K2API_ListBones(CKrael2Info *model, int) {
    if (!Checked(model))
        return;
    const auto *mh = static_cast<const mdxmHeader_t *>(model->meshModel->meshData);
    auto *h = static_cast<mdxaHeader_t *>(R_GetModelByHandle(mh->animIndex)->animationData);
    if (!h)
        return;
    for (int b = 0; b < h->numBones; b++) {
        const mdxaSkel_t *skel = MDXA_Skeleton(h, b);
        ri.Printf(PRINT_ALL, "Bone %i Name %s\n", b, skel->name);
        // Column 3 of the 3x4 base pose holds the translation, one coordinate per row.
        ri.Printf(PRINT_ALL, "X pos %f, Y pos %f, Z pos %f\n", skel->BasePoseMat.matrix[0][3],
                  skel->BasePoseMat.matrix[1][3], skel->BasePoseMat.matrix[2][3]);
        if (r_verbose && r_verbose->integer) {
            ri.Printf(PRINT_ALL, "Num Descendants %i\n", skel->numChildren);
            for (int c = 0; c < skel->numChildren; c++)
                ri.Printf(PRINT_ALL, "Descendant %i\n", skel->children[c]);
        }
    }
}

// --- Entry points ---------------------------------------------------------------------------
namespace {

// Failure is -1 and not 0, because 0 is the index of the first bolt.
int K2API_AddBolt(CKrael2Info *model, const char *name) {
    if (!name || !Checked(model))
        return -1;
    return K2_Add_Bolt(model, model->bolts, model->surfaceOverrides, name);
}

int K2API_AddBoltSurfNum(CKrael2Info *model, int surfaceIndex) {
    if (!Checked(model))
        return -1;
    return K2_Add_Bolt_Surf_Num(model, model->bolts, model->surfaceOverrides, surfaceIndex);
}

int K2API_AddSurface(CKrael2Info *model, int surfaceNumber, int polyNumber, float weightI, float weightJ, int lod) {
    if (!Checked(model))
        return -1;
    // Zeroing the stamp keeps geometry worked out earlier for the old set of surfaces from
    // counting as current. Each entry point that changes surfaces on or off, added or removed does
    // the same.
    model->meshFrameStamp = 0;
    return K2_AddSurface(model, surfaceNumber, polyNumber, weightI, weightJ, lod);
}
void K2API_AnimateK2Models(CKrael2Info_v &, int, CRagDollUpdateParams *) {}

// An index within the list is not enough: emptied bolts keep their place with both numbers at -1,
// and nothing can be attached to those.
bool BoltInUse(const CKrael2Info *model, int bolt) {
    return bolt >= 0 && bolt < static_cast<int>(model->bolts.size()) &&
           (model->bolts[bolt].boneIndex != -1 || model->bolts[bolt].surfaceIndex != -1);
}

// Packs three numbers into one int: the bolt in bits 0 to 9, the model in bits 10 to 19 and the
// entity above them. Entity 3, model 2, bolt 5 gives 3145728 + 2048 + 5 = 3147781. The shifts are
// done unsigned because a large entity number reaches the sign bit. Model or bolt numbers above
// 1023 lose their upper bits.
int K2API_AttachEnt(int *attachment, CKrael2Info *model, int boltIndex, int entityNumber, int modelNumber) {
    if (!attachment || !Checked(model) || !BoltInUse(model, boltIndex))
        return 0;
    *attachment = static_cast<int>(static_cast<unsigned>(entityNumber) << 20 |
                                   (static_cast<unsigned>(modelNumber) << 10 & 0xFFFFF) | (boltIndex & 0x3FF));
    return 1;
}

// Stores the link in the same layout without an entity. The bolt is checked on `target`, but the
// link records just `targetModelNumber`, so the caller must pass the position that target has in
// the list.
int K2API_AttachK2Model(CKrael2Info *model, CKrael2Info *target, int boltIndex, int targetModelNumber) {
    if (!Checked(model) || !Checked(target) || !BoltInUse(target, boltIndex))
        return 0;
    model->modelBoltLink =
        static_cast<int>((static_cast<unsigned>(targetModelNumber) << 10 & 0xFFFFF) | (boltIndex & 0x3FF));
    return 1;
}

void K2API_DetachEnt(int *attachment) {
    if (attachment)
        *attachment = 0;
}

int K2API_DetachK2Model(CKrael2Info *model) {
    if (!Checked(model))
        return 0;
    model->modelBoltLink = -1;
    return 1;
}

int K2API_GetAnimIndex(CKrael2Info *model) { return model ? model->animIndexOffset : 0; }

int K2API_GetAnimRange(CKrael2Info *model, const char *boneName, int *startFrame, int *endFrame) {
    if (!boneName || !Checked(model))
        return 0;
    return K2_Get_Bone_Anim_Range(model, model->boneOverrides, boneName, startFrame, endFrame);
}

int K2API_GetAnimRangeIndex(CKrael2Info *model, int boneIndex, int *startFrame, int *endFrame) {
    if (!Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    return K2_Get_Bone_Anim_Range_Index(model->boneOverrides, boneIndex, startFrame, endFrame);
}

// The time passed in is ignored and K2API_GetTime is used. The setters do the same, so an
// animation is started and queried on one clock.
int K2API_GetBoneAnim(CKrael2Info *model, const char *boneName, int, float *currentFrame, int *startFrame,
                      int *endFrame, int *flags, float *animSpeed, int *) {
    if (!boneName || !Checked(model))
        return 0;
    return K2_Get_Bone_Anim(model, model->boneOverrides, boneName, K2API_GetTime(0), currentFrame, startFrame, endFrame,
                            flags, animSpeed);
}

int K2API_GetBoneAnimIndex(CKrael2Info *model, int boneIndex, int, float *currentFrame, int *startFrame, int *endFrame,
                           int *flags, float *animSpeed, int *) {
    // The helper is reached only for a bone that is animating. In every other case the outputs get
    // defaults, which are frame 0, range 0 to 1, no flags and speed 1, and the result is 0. Each
    // output pointer may be null on that path.
    if (Checked(model) && BoneIndexOk(model, boneIndex) &&
        (model->boneOverrides[boneIndex].flags & BONEFLAG_ANIMATES) &&
        K2_Get_Bone_Anim_Index(model->boneOverrides, boneIndex, K2API_GetTime(0), currentFrame, startFrame, endFrame,
                               flags, animSpeed, FrameCount(model)))
        return 1;
    if (currentFrame)
        *currentFrame = 0;
    if (startFrame)
        *startFrame = 0;
    if (endFrame)
        *endFrame = 1;
    if (flags)
        *flags = 0;
    if (animSpeed)
        *animSpeed = 1;
    return 0;
}

int K2API_GetBoneIndex(CKrael2Info *model, const char *boneName, int addIfMissing) {
    if (!boneName || !Checked(model))
        return -1;
    return K2_Get_Bone_Index(model, boneName, addIfMissing != 0);
}

int K2API_GetBoltMatrix(CKrael2Info_v &list, int modelIndex, int boltIndex, mdxaBone_t *out, const float *angles,
                        const float *position, int, int *, const float *scale) {
    // Fills the global worldMatrix from the entity's angles and position. This happens even when
    // `out` is null, and both results below are built from it.
    K2_GenerateWorldMatrix(angles, position);
    if (!out)
        return 0;
    // A free bolt is refused as an index outside the list is.
    if (!K2_SetupModelPointers(list) || modelIndex < 0 || modelIndex >= list.size() || !list[modelIndex].valid ||
        !BoltInUse(&list[modelIndex], boltIndex)) {
        // With no usable bolt the caller still gets a defined matrix, the placement of the entity
        // itself, together with the return value 0.
        Multiply_3x4Matrix(out, &worldMatrix, &identityMatrix);
        return 0;
    }
    CKrael2Info &model = list[modelIndex];
    const int time = K2API_GetTime(0);
    // The pose must be up to date before the bolt is read, or the matrix would belong to an
    // earlier time. The skeletons are built for the whole list, not just for this model.
    if (K2_NeedsRecalc(&model, time))
        K2_ConstructKraelSkeleton(list, time, true, scale);
    mdxaBone_t bolt;
    K2_GetBoltMatrixLow(model, boltIndex, scale, bolt);
    for (int row = 0; row < 3; row++) {
        // Only the translation is scaled, and a scale of 0 on an axis counts as no scale.
        if (scale && scale[row])
            bolt.matrix[row][3] *= scale[row];
        // Each row of the rotation part is brought to length 1, so scaling in the bones does not
        // reach the caller: a row (2, 0, 0) has length 2 and becomes (1, 0, 0). A row shorter than
        // 0.0001 is left as it is, to avoid dividing by nearly zero.
        const float length =
            sqrtf(bolt.matrix[row][0] * bolt.matrix[row][0] + bolt.matrix[row][1] * bolt.matrix[row][1] +
                  bolt.matrix[row][2] * bolt.matrix[row][2]);
        if (length > 0.0001f)
            for (int col = 0; col < 3; col++)
                bolt.matrix[row][col] /= length;
    }
    // The world matrix stands on the left, so the bolt, given in model space, is carried into the
    // world.
    Multiply_3x4Matrix(out, &worldMatrix, &bolt);
    return 1;
}

// The new-origin bit is kept for internal use and masked out here; K2API_SetKrael2ModelFlags in
// turn carries it over. Reading the flags and writing them back thus leaves it unchanged.
int K2API_GetKrael2ModelFlags(CKrael2Info *model) { return Checked(model) ? model->flags & ~K2_MODEL_NEW_ORIGIN : 0; }

int K2API_GetParentSurface(CKrael2Info *model, int surfaceIndex) {
    return Checked(model) ? K2_GetParentSurface(model, surfaceIndex) : -1;
}

int K2API_GetRagBonePos(CKrael2Info_v &, const char *, float *, float *, float *, float *) { return 0; }

int K2API_GetSurfaceIndex(CKrael2Info *model, const char *surfaceName) {
    if (!surfaceName || !Checked(model))
        return -1;
    return K2_GetSurfaceIndex(model, surfaceName);
}

const char *K2API_GetSurfaceName(CKrael2Info *model, int surfaceIndex) {
    if (!Checked(model))
        return k2EmptyString;
    // The surface record leads to its hierarchy entry, which holds the name. The result points
    // into the mesh data and must not be changed or freed.
    const mdxmSurface_t *surf = K2_FindSurface(model->meshModel, surfaceIndex, 0);
    if (!surf)
        return k2EmptyString;
    return MDXM_Hierarchy(static_cast<mdxmHeader_t *>(model->meshModel->meshData), surf->thisSurfaceIndex)->name;
}

int K2API_GetSurfaceRenderStatus(CKrael2Info *model, const char *surfaceName) {
    if (!surfaceName || !Checked(model))
        return -1;
    return K2_IsSurfaceRendered(model, surfaceName, model->surfaceOverrides);
}

void K2API_GiveMeVectorFromMatrix(mdxaBone_t &matrix, Eorientations which, float (&out)[3]) {
    // The column each selector names, and its sign.
    static const int columns[7] = {3, 0, 2, 1, 0, 2, 1};
    // The range check guards the table, and `out` is left untouched for a bad selector. Table and
    // sign test both depend on the enum's order, with ORIGIN lowest and the negative directions at
    // the top.
    if (which < ORIGIN || which > NEGATIVE_Y)
        return;
    const float sign = which >= NEGATIVE_X ? -1.0f : 1.0f;
    for (int row = 0; row < 3; row++)
        out[row] = sign * matrix.matrix[row][columns[which]];
}

int K2API_IKMove(CKrael2Info_v &list, int time, sharedIKMoveParams_t *params) { return K2_IKMove(list, time, params); }

int K2API_IsPaused(CKrael2Info *model, const char *boneName) {
    if (!boneName || !Checked(model))
        return 0;
    return K2_IsPaused(model, model->boneOverrides, boneName);
}

int K2API_PauseBoneAnim(CKrael2Info *model, const char *boneName, int) {
    if (!boneName || !Checked(model))
        return 0;
    // A zeroed stamp marks the pose as out of date, so the next use builds it with the change. The
    // bone setters, pause, stop and remove calls below all do this before changing the list.
    model->skeletonFrameStamp = 0;
    return K2_Pause_Bone_Anim(model, model->boneOverrides, boneName, K2API_GetTime(0));
}

int K2API_PauseBoneAnimIndex(CKrael2Info *model, int boneIndex, int) {
    if (!Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    // The index helper is not given the model, so the frame count is passed along for it.
    return K2_Pause_Bone_Anim_Index(model->boneOverrides, boneIndex, K2API_GetTime(0), FrameCount(model));
}

// The ragdoll bone of that name on the first model of a ragdoll, whose
// ragdoll kind has all of `kind`; null otherwise.
boneInfo_t *RagBone(CKrael2Info_v &list, const char *boneName, int kind) {
    if (!boneName || !list.IsValid() || !list.size())
        return nullptr;
    CKrael2Info &model = list[0];
    // The ragdoll flag is tested before the pointer check, which spares models that are no ragdoll
    // the lookup by name.
    if (!(model.flags & K2_MODEL_RAGDOLL) || !K2_SetupModelPointers(&model))
        return nullptr;
    const int index = K2_Find_Bone_Rag(&model, model.boneOverrides, boneName);
    if (index < 0)
        return nullptr;
    boneInfo_t &bone = model.boneOverrides[index];
    // All bits of `kind` must be set, not just one of them. The result points into the override
    // list, so use it at once: adding a bone may move that list.
    return (bone.flags & BONEFLAG_RAGDOLL) && (bone.ragFlags & kind) == kind ? &bone : nullptr;
}

int K2API_RagEffectorGoal(CKrael2Info_v &list, const char *boneName, float *position) {
    boneInfo_t *bone = RagBone(list, boneName, RAGFLAG_EFFECTOR);
    if (!bone)
        return 0;
    // A null position takes the goal away. The old coordinates stay in place but no longer count.
    if (position) {
        VectorCopy(position, bone->ragGoal);
        bone->ragHasGoal = 1;
    } else {
        bone->ragHasGoal = 0;
    }
    return 1;
}

int K2API_RagEffectorKick(CKrael2Info_v &list, const char *boneName, float *velocity) {
    boneInfo_t *bone = RagBone(list, boneName, RAGFLAG_EFFECTOR);
    if (!bone || !velocity)
        return 0;
    // The sideways parts add up over several kicks while the vertical part is replaced: two kicks
    // of (10, 0, 50) on a resting bone give (20, 0, 50). Clearing ragSettled stops the bone from
    // counting as at rest.
    bone->ragVelocity[0] += velocity[0];
    bone->ragVelocity[1] += velocity[1];
    bone->ragVelocity[2] = velocity[2];
    bone->ragSettled = 0;
    return 1;
}

// Sets or clears a flag on the first model and does no solving itself. No model pointers are used,
// so none are checked.
int K2API_RagForceSolve(CKrael2Info_v &list, int force) {
    if (!list.IsValid() || !list.size())
        return 0;
    CKrael2Info &model = list[0];
    if (!(model.flags & K2_MODEL_RAGDOLL))
        return 0;
    if (force)
        model.flags |= K2_MODEL_FORCE_SOLVE;
    else
        model.flags &= ~K2_MODEL_FORCE_SOLVE;
    return 1;
}

int K2API_RagPCJConstraint(CKrael2Info_v &list, const char *boneName, float *min, float *max) {
    boneInfo_t *bone = RagBone(list, boneName, RAGFLAG_JOINT);
    if (!bone || !min || !max)
        return 0;
    // The limits are stored as given, with no test that min lies below max.
    VectorCopy(min, bone->ragMinAngles);
    VectorCopy(max, bone->ragMaxAngles);
    return 1;
}

int K2API_RagPCJGradientSpeed(CKrael2Info_v &list, const char *boneName, float speed) {
    boneInfo_t *bone = RagBone(list, boneName, RAGFLAG_JOINT);
    if (!bone)
        return 0;
    bone->ragGradientSpeed = speed;
    return 1;
}

int K2API_RemoveBolt(CKrael2Info *model, int boltIndex) {
    if (!Checked(model) || boltIndex < 0 || boltIndex >= static_cast<int>(model->bolts.size()))
        return 0;
    return K2_Remove_Bolt(model->bolts, boltIndex);
}

int K2API_RemoveBone(CKrael2Info *model, const char *boneName) {
    if (!boneName || !Checked(model))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Remove_Bone(model, model->boneOverrides, boneName);
}

int K2API_RemoveSurface(CKrael2Info *model, int index) {
    if (!Checked(model))
        return 0;
    model->meshFrameStamp = 0;
    return K2_RemoveSurface(model->surfaceOverrides, index);
}

// Stores the offset without looking the file up; the next K2_SetupModelPointers selects the
// animation file with it. Setting the current value again returns 1 at once and leaves running
// animations alone.
int K2API_SetAnimIndex(CKrael2Info *model, int animIndexOffset) {
    if (!model)
        return 0;
    if (model->animIndexOffset == animIndexOffset)
        return 1;
    model->animIndexOffset = animIndexOffset;
    // The size remembered was the old animation file's: another file is not
    // a changed reload of it.
    model->animDataSize = 0;
    // Animation and angle settings were made for the old skeleton, so their bits are cleared. The
    // entries remain, and with them the indices callers hold.
    for (boneInfo_t &bone : model->boneOverrides)
        bone.flags &= ~(BONEFLAG_ANIM_BITS | BONEFLAG_ANGLES_MASK);
    return 1;
}

// The frame clamps of the animation setters, with n frames in the file.
void K2_ClampFrames(int n, int &startFrame, int &endFrame, float &setFrame) {
    // Values out of range are reset, not clipped. With n = 100 a start of 100 becomes 0, an end of
    // 100 stays, and an end of 101 becomes 1, not 100. The end may equal n while the start may
    // not. A setFrame of exactly -1 means none was given and passes through.
    if (startFrame < 0 || startFrame >= n)
        startFrame = 0;
    if (endFrame < 1 || endFrame > n)
        endFrame = 1;
    if (setFrame != -1.0f && (setFrame < 0 || setFrame >= n))
        setFrame = 0;
}

// A ragdoll model is refused, as the ragdoll code drives its bones. The name, the time and the
// frames are settled here before the helper sees them; the time parameter is unused.
int K2API_SetBoneAnim(CKrael2Info *model, const char *boneName, int startFrame, int endFrame, int flags,
                      float animSpeed, int, float setFrame, int blendTime) {
    if (model && (model->flags & K2_MODEL_RAGDOLL))
        return 0;
    if (!boneName || !Checked(model))
        return 0;
    K2_ClampFrames(FrameCount(model), startFrame, endFrame, setFrame);
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Anim(model, model->boneOverrides, boneName, startFrame, endFrame, flags, animSpeed,
                            K2API_GetTime(0), setFrame, blendTime);
}

int K2API_SetBoneAnimIndex(CKrael2Info *model, int boneIndex, int startFrame, int endFrame, int flags, float animSpeed,
                           int, float setFrame, int blendTime) {
    if (model && (model->flags & K2_MODEL_RAGDOLL))
        return 0;
    if (!Checked(model))
        return 0;
    K2_ClampFrames(FrameCount(model), startFrame, endFrame, setFrame);
    // The clamps above work on local copies, so an index refused here leaves the model's overrides
    // and stamp as they were.
    if (!BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Anim_Index(model->boneOverrides, boneIndex, startFrame, endFrame, flags, animSpeed,
                                  K2API_GetTime(0), setFrame, blendTime, FrameCount(model));
}

int K2API_SetBoneAngles(CKrael2Info *model, const char *boneName, const float *angles, int flags, Eorientations up,
                        Eorientations left, Eorientations forward, int *, int blendTime, int) {
    if (model && (model->flags & K2_MODEL_RAGDOLL))
        return 0;
    if (!boneName || !angles || !Checked(model))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Angles(model, model->boneOverrides, boneName, angles, flags, up, left, forward, blendTime,
                              K2API_GetTime(0));
}

int K2API_SetBoneAnglesIndex(CKrael2Info *model, int boneIndex, const float *angles, int flags, Eorientations up,
                             Eorientations left, Eorientations forward, int *, int blendTime, int) {
    if (model && (model->flags & K2_MODEL_RAGDOLL))
        return 0;
    if (!angles || !Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Angles_Index(model, model->boneOverrides, boneIndex, angles, flags, up, left, forward, blendTime,
                                    K2API_GetTime(0));
}

// The matrix setters, unlike those taking angles, do not refuse a ragdoll model.
int K2API_SetBoneAnglesMatrix(CKrael2Info *model, const char *boneName, const mdxaBone_t &matrix, int flags, int *, int,
                              int) {
    if (!boneName || !Checked(model))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Angles_Matrix(model, model->boneOverrides, boneName, matrix, flags);
}

int K2API_SetBoneAnglesMatrixIndex(CKrael2Info *model, int boneIndex, const mdxaBone_t &matrix, int flags, int *,
                                   int blendTime, int) {
    if (!Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Set_Bone_Angles_Matrix_Index(model->boneOverrides, boneIndex, matrix, flags, blendTime, K2API_GetTime(0));
}

int K2API_SetBoneIKState(CKrael2Info_v &list, int time, const char *boneName, int ikState,
                         sharedSetBoneIKStateParams_t *params) {
    return K2_SetBoneIKState(list, time, boneName, ikState, params);
}

int K2API_SetKrael2ModelFlags(CKrael2Info *model, int flags) {
    if (!Checked(model))
        return 0;
    // The caller's flags replace all others, the ragdoll and force-solve bits included; only the
    // new-origin bit is carried over from the old value.
    model->flags = flags | (model->flags & K2_MODEL_NEW_ORIGIN);
    return 1;
}

// The value is merely stored, so the model need not have a loadable file at this moment. The
// shader and skin setters below work the same way.
int K2API_SetLodBias(CKrael2Info *model, int lodBias) {
    if (!model)
        return 0;
    model->lodBias = lodBias;
    return 1;
}

int K2API_SetNewOrigin(CKrael2Info *model, int boltIndex) {
    // A bolt outside the list is refused, not taken as success.
    if (!Checked(model) || boltIndex < 0 || boltIndex >= static_cast<int>(model->bolts.size()))
        return 0;
    // The bolt index counts only together with the flag, so both are set in one go.
    model->newOriginBolt = boltIndex;
    model->flags |= K2_MODEL_NEW_ORIGIN;
    return 1;
}

void K2API_SetRagDoll(CKrael2Info_v &list, CRagDollParams *params) { K2_SetRagDoll(list, params); }

int K2API_SetRootSurface(CKrael2Info_v &list, int modelIndex, const char *surfaceName) {
    if (modelIndex < 0 || modelIndex >= list.size() || !Checked(&list[modelIndex]))
        return 0;
    return K2_SetRootSurface(list, modelIndex, surfaceName);
}

int K2API_SetShader(CKrael2Info *model, qhandle_t shaderHandle) {
    if (!model)
        return 0;
    model->customShader = shaderHandle;
    return 1;
}

int K2API_SetSkin(CKrael2Info *model, qhandle_t customSkin, qhandle_t) {
    if (!model)
        return 0;
    // Stored as an index, not a skin handle: K2API_SetKrael2ModelIndexes later uses it to pick the
    // skin from its list.
    model->customSkin = customSkin;
    return 1;
}

int K2API_SetSurfaceOnOff(CKrael2Info *model, const char *surfaceName, int flags) {
    if (!surfaceName || !Checked(model))
        return 0;
    model->meshFrameStamp = 0;
    return K2_SetSurfaceOnOff(model, surfaceName, flags);
}

int K2API_StopBoneAnim(CKrael2Info *model, const char *boneName) {
    if (!boneName || !Checked(model))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Stop_Bone_Anim(model, model->boneOverrides, boneName);
}

// The checks come before the first write, so an index outside the override list changes nothing,
// not even the frame stamp.
int K2API_StopBoneAnimIndex(CKrael2Info *model, int boneIndex) {
    if (!Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Stop_Bone_Anim_Index(model->boneOverrides, boneIndex);
}

int K2API_StopBoneAngles(CKrael2Info *model, const char *boneName) {
    if (!boneName || !Checked(model))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Stop_Bone_Angles(model, model->boneOverrides, boneName);
}

int K2API_StopBoneAnglesIndex(CKrael2Info *model, int boneIndex) {
    if (!Checked(model) || !BoneIndexOk(model, boneIndex))
        return 0;
    model->skeletonFrameStamp = 0;
    return K2_Stop_Bone_Angles_Index(model->boneOverrides, boneIndex);
}

}  // namespace

// Fills the skeletal part of the caller's table. Most of the functions above have internal
// linkage, so other code reaches them through these pointers. Storing TheKrael2InfoArray does not
// call it, so this creates no registry and RestoreKrael2InfoArray can still do its work
// afterwards.
void R_FillSkeletalExports(rendererExports_t *re) {
    re->TheKrael2InfoArray = TheKrael2InfoArray;
    re->K2API_AddBolt = K2API_AddBolt;
    re->K2API_AddBoltSurfNum = K2API_AddBoltSurfNum;
    re->K2API_AddSurface = K2API_AddSurface;
    re->K2API_AnimateK2Models = K2API_AnimateK2Models;
    re->K2API_AttachEnt = K2API_AttachEnt;
    re->K2API_AttachK2Model = K2API_AttachK2Model;
    re->K2API_CollisionDetect = K2API_CollisionDetect;
    re->K2API_CleanKrael2Models = K2API_CleanKrael2Models;
    re->K2API_CopyKrael2Instance = K2API_CopyKrael2Instance;
    re->K2API_DetachEnt = K2API_DetachEnt;
    re->K2API_DetachK2Model = K2API_DetachK2Model;
    re->K2API_GetAnimFileName = K2API_GetAnimFileName;
    re->K2API_GetAnimFileNameIndex = K2API_GetAnimFileNameIndex;
    re->K2API_GetAnimFileInternalNameIndex = K2API_GetAnimFileInternalNameIndex;
    re->K2API_GetAnimIndex = K2API_GetAnimIndex;
    re->K2API_GetAnimRange = K2API_GetAnimRange;
    re->K2API_GetAnimRangeIndex = K2API_GetAnimRangeIndex;
    re->K2API_GetBoneAnim = K2API_GetBoneAnim;
    re->K2API_GetBoneAnimIndex = K2API_GetBoneAnimIndex;
    re->K2API_GetBoneIndex = K2API_GetBoneIndex;
    re->K2API_GetBoltMatrix = K2API_GetBoltMatrix;
    re->K2API_GetKrael2ModelFlags = K2API_GetKrael2ModelFlags;
    re->K2API_GetKRAName = K2API_GetKRAName;
    re->K2API_GetParentSurface = K2API_GetParentSurface;
    re->K2API_GetRagBonePos = K2API_GetRagBonePos;
    re->K2API_GetSurfaceIndex = K2API_GetSurfaceIndex;
    re->K2API_GetSurfaceName = K2API_GetSurfaceName;
    re->K2API_GetSurfaceRenderStatus = K2API_GetSurfaceRenderStatus;
    re->K2API_GetTime = K2API_GetTime;
    re->K2API_GiveMeVectorFromMatrix = K2API_GiveMeVectorFromMatrix;
    re->K2API_HaveWeKrael2Models = K2API_HaveWeKrael2Models;
    re->K2API_IKMove = K2API_IKMove;
    re->K2API_InitKrael2Model = K2API_InitKrael2Model;
    re->K2API_IsPaused = K2API_IsPaused;
    re->K2API_ListBones = K2API_ListBones;
    re->K2API_ListSurfaces = K2API_ListSurfaces;
    re->K2API_LoadKrael2Models = K2API_LoadKrael2Models;
    re->K2API_LoadSaveCodeDestructKrael2Info = K2API_LoadSaveCodeDestructKrael2Info;
    re->K2API_PauseBoneAnim = K2API_PauseBoneAnim;
    re->K2API_PauseBoneAnimIndex = K2API_PauseBoneAnimIndex;
    re->K2API_PrecacheKrael2Model = K2API_PrecacheKrael2Model;
    re->K2API_RagEffectorGoal = K2API_RagEffectorGoal;
    re->K2API_RagEffectorKick = K2API_RagEffectorKick;
    re->K2API_RagForceSolve = K2API_RagForceSolve;
    re->K2API_RagPCJConstraint = K2API_RagPCJConstraint;
    re->K2API_RagPCJGradientSpeed = K2API_RagPCJGradientSpeed;
    re->K2API_RemoveBolt = K2API_RemoveBolt;
    re->K2API_RemoveBone = K2API_RemoveBone;
    re->K2API_RemoveKrael2Model = K2API_RemoveKrael2Model;
    re->K2API_RemoveSurface = K2API_RemoveSurface;
    re->K2API_SaveKrael2Models = K2API_SaveKrael2Models;
    re->K2API_SetAnimIndex = K2API_SetAnimIndex;
    re->K2API_SetBoneAnim = K2API_SetBoneAnim;
    re->K2API_SetBoneAnimIndex = K2API_SetBoneAnimIndex;
    re->K2API_SetBoneAngles = K2API_SetBoneAngles;
    re->K2API_SetBoneAnglesIndex = K2API_SetBoneAnglesIndex;
    re->K2API_SetBoneAnglesMatrix = K2API_SetBoneAnglesMatrix;
    re->K2API_SetBoneAnglesMatrixIndex = K2API_SetBoneAnglesMatrixIndex;
    re->K2API_SetBoneIKState = K2API_SetBoneIKState;
    re->K2API_SetKrael2ModelFlags = K2API_SetKrael2ModelFlags;
    re->K2API_SetKrael2ModelIndexes = K2API_SetKrael2ModelIndexes;
    re->K2API_SetLodBias = K2API_SetLodBias;
    re->K2API_SetNewOrigin = K2API_SetNewOrigin;
    re->K2API_SetRagDoll = K2API_SetRagDoll;
    re->K2API_SetRootSurface = K2API_SetRootSurface;
    re->K2API_SetShader = K2API_SetShader;
    re->K2API_SetSkin = K2API_SetSkin;
    re->K2API_SetSurfaceOnOff = K2API_SetSurfaceOnOff;
    re->K2API_SetTime = K2API_SetTime;
    re->K2API_StopBoneAnim = K2API_StopBoneAnim;
    re->K2API_StopBoneAnimIndex = K2API_StopBoneAnimIndex;
    re->K2API_StopBoneAngles = K2API_StopBoneAngles;
    re->K2API_StopBoneAnglesIndex = K2API_StopBoneAnglesIndex;
    re->K2API_AddSkinGore = K2API_AddSkinGore;
    re->K2API_ClearSkinGore = K2API_ClearSkinGore;
}
