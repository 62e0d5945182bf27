// The skeletal save chunk "KRL2": an owner's list of instances as a model
// count and, for each model, its fixed fields and its surface override, bone
// override and bolt records, in host order. The loader knows the chunk's
// length and checks every count, name and index before it changes the list;
// bone caches, gore and model pointers are rebuilt after a load.
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

// Turns a list of skeletal instances into one flat run of bytes and back. Saving appends raw
// records to a byte vector and hands it to the engine's save function. Loading first reads the
// whole chunk into storedModel_t values and checks them, so that a broken chunk is refused with
// the live instances untouched. Only then are the records moved into the list. Checks that need a
// model's files must wait until its pointers are set up, so a failure there empties that one model
// while the others stay loaded.
static_assert(sizeof(CKrael2InfoFields) == 120, "the instance record's fixed part");
// The records are copied byte for byte, so their sizes are the chunk's format; a changed structure
// would misread existing saves.
static_assert(sizeof(surfaceInfo_t) == 24 && sizeof(boneInfo_t) == 740 && sizeof(boltInfo_t) == 16,
              "the chunk's records");

template <typename T>
void PutRecord(std::vector<byte> &out, const T &record) {
    const auto *p = reinterpret_cast<const byte *>(&record);
    out.insert(out.end(), p, p + sizeof(T));
}

void PutCount(std::vector<byte> &out, int count) {
    const auto *p = reinterpret_cast<const byte *>(&count);
    out.insert(out.end(), p, p + sizeof(count));
}

template <typename T>
void PutArray(std::vector<byte> &out, const std::vector<T> &records) {
    PutCount(out, static_cast<int>(records.size()));
    for (const T &r : records)
        PutRecord(out, r);
}

// A cursor over the chunk. at never passes size, so size - at cannot wrap below zero.
struct chunkReader_t {
    const byte *data;
    size_t size;
    size_t at = 0;

    template <typename T>
    bool Record(T &out) {
        if (size - at < sizeof(T))
            return false;
        memcpy(&out, data + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
    // A count of records of `recordSize` bytes that the rest of the chunk can hold.
    bool Count(int &count, size_t recordSize) {
        // The negative test comes before the cast, and dividing the remaining bytes avoids a
        // product that could overflow. With 100 bytes left and 24-byte records, a count of 4
        // passes and 5 fails.
        return Record(count) && count >= 0 && static_cast<size_t>(count) <= (size - at) / recordSize;
    }
    template <typename T>
    bool Array(std::vector<T> &out) {
        int count;
        if (!Count(count, sizeof(T)))
            return false;
        out.resize(count);
        // The results can be ignored, as Count has shown that all the records fit.
        for (T &r : out)
            Record(r);
        return true;
    }
};

struct storedModel_t {
    CKrael2InfoFields fields;
    std::vector<surfaceInfo_t> surfaceOverrides;
    std::vector<boneInfo_t> boneOverrides;
    std::vector<boltInfo_t> bolts;
};

// Why a stored model's fields and records cannot be taken, or null.
const char *CheckStored(const storedModel_t &m) {
    const CKrael2InfoFields &f = m.fields;
    // The name is used as a C string later, so its end must lie within the array.
    if (!memchr(f.fileName, 0, sizeof(f.fileName)))
        return "file name without an end";
    if (f.slotIndex != -1 && f.slotIndex < 0)
        return "bad slot";
    if (f.rootSurface < 0)
        return "bad root surface";
    const int bolts = static_cast<int>(m.bolts.size());
    // -1 means no bolt; any other value must index the bolts stored with this model.
    if (f.newOriginBolt < -1 || f.newOriginBolt >= bolts)
        return "bad new origin bolt";
    for (const surfaceInfo_t &s : m.surfaceOverrides)
        if (s.surfaceNumber < -1)
            return "bad surface override";
    for (const boneInfo_t &b : m.boneOverrides)
        if (b.boneIndex < -1)
            return "bad bone override";
    for (const boltInfo_t &b : m.bolts)
        if (b.boneIndex < -1 || b.surfaceIndex < -1)
            return "bad bolt";
    return nullptr;
}

// Indexes that need the model's files: surfaces and bones of the mesh.
const char *CheckAgainstFiles(const CKrael2Info &model) {
    // An instance without loaded files has nothing to compare with and passes, which lets empty
    // positions through.
    if (!model.valid || !model.meshModel || !model.meshModel->meshData || !model.animHeader)
        return nullptr;
    const int surfaces = static_cast<const mdxmHeader_t *>(model.meshModel->meshData)->numSurfaces;
    const int bones = model.animHeader->numBones;
    if (model.rootSurface >= surfaces)
        return "root surface outside the mesh";
    for (const surfaceInfo_t &s : model.surfaceOverrides)
        if (s.surfaceNumber >= surfaces && s.surfaceNumber != 10000)
            return "surface override outside the mesh";
    const int frames = model.animHeader->numFrames;
    for (const boneInfo_t &b : model.boneOverrides) {
        if (b.boneIndex >= bones)
            return "bone override outside the skeleton";
        // The frames an animation setter would have allowed.
        if ((b.flags & BONEFLAG_ANIMATES) &&
            (b.startFrame < 0 || b.startFrame >= frames || b.endFrame < 1 || b.endFrame > frames))
            return "bone animation outside the animation's frames";
    }
    // A bolt's surface index may refer to the mesh or to the override list, so the longer one sets
    // the bound: 30 surfaces and 34 overrides allow up to 33.
    const int generated = std::max(surfaces, static_cast<int>(model.surfaceOverrides.size()));
    for (const boltInfo_t &b : model.bolts)
        if (b.boneIndex >= bones || b.surfaceIndex >= generated)
            return "bolt outside the model";
    return nullptr;
}

// The gore set is deleted through its tag before the tag is cleared, since the tag is what finds
// it.
void DestroyModel(CKrael2Info &model) {
    if (model.goreSetTag)
        DeleteGoreSet(model.goreSetTag);
    model.goreSetTag = 0;
    K2_ResetInstance(model);
}

// Returns false so that a check can warn and leave in one statement.
bool Refuse(const char *why) {
    ri.Printf(PRINT_WARNING, "WARNING: K2API_LoadKrael2Models: broken save chunk (%s)\n", why);
    return false;
}

}  // namespace

std::vector<byte> K2_SaveChunk(CKrael2Info_v &list) {
    std::vector<byte> out;
    const int count = list.size();
    PutCount(out, count);
    for (int i = 0; i < count; i++) {
        const CKrael2Info &model = list[i];
        PutRecord(out, static_cast<const CKrael2InfoFields &>(model));
        PutArray(out, model.surfaceOverrides);
        PutArray(out, model.boneOverrides);
        PutArray(out, model.bolts);
    }
    return out;
}

bool K2_LoadChunk(CKrael2Info_v &list, const byte *data, size_t length) {
    if (!data)
        return Refuse("no data");
    chunkReader_t in{data, length};
    int count;
    // 132 is the smallest model: 120 bytes of fields and three counts of 4 bytes. A count beyond
    // what the chunk can hold is refused before any memory is taken for it.
    if (!in.Count(count, 132))
        return Refuse("bad model count");
    std::vector<storedModel_t> stored(count);
    for (int i = 0; i < count; i++) {
        storedModel_t &m = stored[i];
        if (!in.Record(m.fields) || !in.Array(m.surfaceOverrides) || !in.Array(m.boneOverrides) || !in.Array(m.bolts))
            return Refuse("a model runs past the chunk");
        if (const char *why = CheckStored(m))
            return Refuse(why);
    }
    // A model hangs on a bolt of another stored model.
    for (int i = 0; i < count; i++) {
        const int link = stored[i].fields.modelBoltLink;
        if (stored[i].fields.slotIndex == -1 || link == -1)
            continue;
        // The low ten bits are the bolt and the next ten the model: 2053 is 2 x 1024 + 5, bolt 5
        // of model 2. This waits until all models are read, because a link may point to a later
        // one.
        const int on = (link >> 10) & 0x3FF;
        if (link < 0 || on >= count || on == i || (link & 0x3FF) >= static_cast<int>(stored[on].bolts.size()))
            return Refuse("bad model bolt link");
    }
    if (in.at != length)
        return Refuse("bytes after the last model");

    if (list.handle && !list.IsValid())
        list.handle = 0;  // a stale handle: another owner's slot now
    // An empty chunk empties the list but keeps its handle.
    if (count == 0) {
        if (list.handle) {
            std::vector<CKrael2Info> &models = TheKrael2InfoArray().Get(list.handle);
            for (CKrael2Info &model : models)
                DestroyModel(model);
            models.clear();
        }
        return true;
    }
    if (!list.handle)
        list.handle = TheKrael2InfoArray().New();
    std::vector<CKrael2Info> &models = TheKrael2InfoArray().Get(list.handle);
    // Surplus models are destroyed before the list shrinks, while their gore tags can still be
    // reached.
    for (size_t i = count; i < models.size(); i++)
        DestroyModel(models[i]);
    K2_ResizeList(models, count);

    bool ok = true;
    for (int i = 0; i < count; i++) {
        CKrael2Info &model = models[i];
        // The old gore set goes first, as its tag is about to be overwritten.
        if (model.goreSetTag)
            DeleteGoreSet(model.goreSetTag);
        model.valid = false;
        static_cast<CKrael2InfoFields &>(model) = stored[i].fields;
        model.goreSetTag = 0;  // gore sets are not saved
        model.surfaceOverrides = std::move(stored[i].surfaceOverrides);
        model.boneOverrides = std::move(stored[i].boneOverrides);
        model.bolts = std::move(stored[i].bolts);
        // These two came in with the raw record and belong to the run that saved it.
        for (boneInfo_t &b : model.boneOverrides) {
            b.ragBasePose = 0;
            b.ragBasePoseInv = 0;
        }
        // The slot is renumbered to the model's place in this list. Without a slot or a file name
        // no pointers are set up.
        if (model.slotIndex != -1 && model.fileName[0]) {
            model.slotIndex = i;
            K2_SetupModelPointers(&model);
        }
        if (const char *why = CheckAgainstFiles(model)) {
            // Indexes the files do not have: the model stays an empty position.
            Refuse(why);
            DestroyModel(model);
            ok = false;
        }
    }
    return ok;
}

// The result is dropped here; a failure shows only as the printed warning.
void K2API_SaveKrael2Models(CKrael2Info_v &list) { K2_SaveKrael2Models(list); }

bool K2_SaveKrael2Models(CKrael2Info_v &list) {
    const std::vector<byte> chunk = K2_SaveChunk(list);
    if (!ri.SG_Append || !ri.SG_Append(K2_SAVE_CHUNK, chunk.data(), static_cast<int>(chunk.size()))) {
        ri.Printf(PRINT_WARNING, "WARNING: K2API_SaveKrael2Models: the skeletal models were not saved\n");
        return false;
    }
    return true;
}

void K2API_LoadKrael2Models(CKrael2Info_v &list, char *buffer, int length) {
    // Tested before the cast, which would turn a negative length into a huge one.
    if (length < 0) {
        Refuse("no length");
        return;
    }
    K2_LoadChunk(list, reinterpret_cast<const byte *>(buffer), static_cast<size_t>(length));
}
