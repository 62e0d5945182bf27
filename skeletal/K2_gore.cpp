// Gore marks: the game asks for a mark with a shot on a model; the shot is
// traced against the posed skin at each LOD and every surface it lands on
// keeps the clipped piece in a gore record (one vertex block per LOD), listed
// in the model's gore set with its shader, lifetime, growth and fade. Records
// are evicted a whole request at a time, oldest first; sets are shared by
// copies of an instance through their reference count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "common/common.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"

namespace {

std::map<int, CGoreRecord> GoreRecords;
std::map<int, CGoreSet> GoreSets;
std::map<std::pair<int, int>, int> GoreTagsTemp;  // (model, surface) -> record of this request
// Each request owns a range of 256 ids, from CurrentTag up. Starting ranges on multiples of 256
// lets AllocGoreRecord tell a request's records by id & ~0xFF.
int CurrentTagUpper = 256;
int CurrentTag = 257;
int CurrentGoreSet = 1;

constexpr int K2_MAX_GORE_RECORDS = 500;

// Render records still queued may point at a block, so K2_ForgetRenderRecords must clear them
// before the block is freed, or the back end would read freed memory.
void FreeRecordBlocks(CGoreRecord &record) {
    for (void *&block : record.blocks) {
        if (block) {
            K2_ForgetRenderRecords(block);
            ri.Free(block);
        }
        block = nullptr;
    }
}

}  // namespace

// Call once per request, before its first mark: the first call gives ids from 256, the second from
// 512. Clearing the pairs makes the next hit on a surface start a new mark instead of adding to an
// old one.
void ResetGoreTag() {
    GoreTagsTemp.clear();
    CurrentTag = CurrentTagUpper;
    CurrentTagUpper += 256;
}

// The map is ordered by id, so begin() is the oldest request. Its whole range goes at once,
// leaving no mark with only some of its surfaces. Gore sets still list the evicted ids;
// AddGoreMarks drops those when its lookup returns null.
int AllocGoreRecord() {
    while (GoreRecords.size() > K2_MAX_GORE_RECORDS) {
        const int block = GoreRecords.begin()->first & ~0xFF;
        while (!GoreRecords.empty() && (GoreRecords.begin()->first & ~0xFF) == block) {
            FreeRecordBlocks(GoreRecords.begin()->second);
            GoreRecords.erase(GoreRecords.begin());
        }
    }
    GoreRecords[CurrentTag] = CGoreRecord{};
    return CurrentTag++;
}

CGoreRecord *FindGoreRecord(int id) {
    auto it = GoreRecords.find(id);
    return it == GoreRecords.end() ? nullptr : &it->second;
}

CGoreRecord *K2_GetGoreRecord(int id) { return FindGoreRecord(id); }

void DeleteGoreRecord(int id) {
    auto it = GoreRecords.find(id);
    if (it == GoreRecords.end())
        return;
    FreeRecordBlocks(it->second);
    GoreRecords.erase(it);
}

// Ids start at 1 because a goreSetTag of 0 means the model has no set. The caller holds the first
// reference.
CGoreSet *NewGoreSet() {
    const int id = CurrentGoreSet++;
    CGoreSet &set = GoreSets[id];
    set.id = id;
    set.refCount = 1;
    return &set;
}

CGoreSet *FindGoreSet(int id) {
    auto it = GoreSets.find(id);
    return it == GoreSets.end() ? nullptr : &it->second;
}

// Drops one reference; only the last holder deletes the records and the set. Records already
// evicted are passed over by DeleteGoreRecord.
void DeleteGoreSet(int id) {
    auto it = GoreSets.find(id);
    if (it == GoreSets.end())
        return;
    if (it->second.refCount >= 2) {
        it->second.refCount--;
        return;
    }
    for (auto &entry : it->second.surfaces)
        DeleteGoreRecord(entry.second.recordId);
    GoreSets.erase(it);
}

void K2_ShareGoreSet(int id) {
    if (CGoreSet *set = FindGoreSet(id))
        set->refCount++;
}

size_t K2_GoreRecordCount() { return GoreRecords.size(); }

void K2_ResetGore() {
    for (auto &record : GoreRecords)
        FreeRecordBlocks(record.second);
    GoreRecords.clear();
    GoreSets.clear();
    GoreTagsTemp.clear();
    CurrentTagUpper = 256;
    CurrentTag = 257;
    CurrentGoreSet = 1;
}

// Two counts, then per vertex a source index, four floats each of position and normal and two
// texture coordinates, then three indexes per triangle. Four vertices and two triangles take 8 +
// 176 + 24 = 208 bytes.
int K2_GoreBlockSize(int vertexCount, int triangleCount) {
    return 8 + vertexCount * (4 + 16 + 16 + 8) + triangleCount * 12;
}

void K2_StoreGoreMark(CKrael2Info &model, int modelIndex, int surface, int lod, const SSkinGoreData_s &request,
                      int markShader, int vertexCount, const int *sources, const float *st, int triangleCount,
                      const int *indexes) {
    if (lod < 0 || lod >= K2_GORE_LODS || vertexCount < 1)
        return;
    const std::pair<int, int> key(modelIndex, surface);
    auto tag = GoreTagsTemp.find(key);
    // The first LOD to hit this surface allocates the record and lists the mark; later LODs of the
    // same request only add their block to that record.
    const bool first = tag == GoreTagsTemp.end();
    const int id = first ? (GoreTagsTemp[key] = AllocGoreRecord()) : tag->second;

    CGoreSet *set = model.goreSetTag ? FindGoreSet(model.goreSetTag) : nullptr;
    if (!set) {
        set = NewGoreSet();
        model.goreSetTag = set->id;
    }
    if (first) {
        const int now = K2API_GetTime(0);
        SGoreSurface mark;
        mark.markShader = markShader;
        mark.recordId = id;
        // A deleteTime of 0 means the mark never expires.
        mark.deleteTime = request.lifetime ? now + request.lifetime : 0;
        mark.fadeTime = request.fadeTime;
        mark.fadeColour = request.fadeColour != 0;
        mark.startTime = now;
        // With -1 the test now < growEndTime in AddGoreMarks fails, so the mark has its full size
        // at once.
        mark.growEndTime = request.growTime != -1 ? now + request.growTime : -1;
        mark.startScale = request.growStartScale;
        // Scale gained per millisecond: from 0.2 over 1000 ms it is 0.0008, so after 500 ms the
        // mark is at 0.6 of its size. A growTime of 0 divides by -1 to avoid a division by zero;
        // the rate is then unused, as growth ends at its start.
        mark.growRate = (1.0f - request.growStartScale) / static_cast<float>(request.growTime ? request.growTime : -1);
        set->surfaces.emplace(surface, mark);
    }

    CGoreRecord *record = FindGoreRecord(id);
    if (!record)
        return;
    if (record->blocks[lod]) {
        K2_ForgetRenderRecords(record->blocks[lod]);
        ri.Free(record->blocks[lod]);
    }
    auto *block = static_cast<byte *>(ri.Malloc(K2_GoreBlockSize(vertexCount, triangleCount), TAG_KRAEL2, 1, 4));
    record->blocks[lod] = block;
    auto *words = reinterpret_cast<int *>(block);
    words[0] = vertexCount;
    words[1] = triangleCount;
    memcpy(words + 2, sources, sizeof(int) * vertexCount);
    // Skips the positions and normals, which RB_SurfaceKrael fills from the skinned vertices named
    // in sources. The offsets here must match the ones it reads with.
    auto *coords = reinterpret_cast<float *>(words + 2 + vertexCount + 8 * vertexCount);
    memcpy(coords, st, sizeof(float) * 2 * vertexCount);
    memcpy(coords + 2 * vertexCount, indexes, sizeof(int) * 3 * triangleCount);
}

// Returns 1 until the last fadeTime milliseconds, then falls towards 0: with 500 of 2000 ms left
// it is 0.25. A colour fade is marked by adding 2, giving 2.25, and is held at 2.01 or more
// because K2_FadeGoreColours tests for above 2.
float K2_GoreFade(const SGoreSurface &mark, int now) {
    if (!mark.deleteTime || !mark.fadeTime || mark.deleteTime - now >= mark.fadeTime)
        return 1.0f;
    float f = static_cast<float>(mark.deleteTime - now) / mark.fadeTime;
    if (mark.fadeColour) {
        f += 2.0f;
        if (f < 2.01f)
            f = 2.01f;
    }
    return f;
}

// A fade of 0.25 sets alpha to 63; 2.25 also darkens the colour to 63 where red is brighter than
// that. False means the colours were left alone and the caller need not preset them.
bool K2_FadeGoreColours(float fade, byte (*colours)[4], int count) {
    if (fade > 0 && fade < 1) {
        const auto a = static_cast<byte>(fade * 254.4f);
        for (int i = 0; i < count; i++)
            colours[i][3] = a;
        return true;
    }
    if (fade > 2 && fade < 3) {
        const auto a = static_cast<byte>((fade - 2) * 254.4f);
        for (int i = 0; i < count; i++) {
            if (colours[i][0] > a)
                colours[i][0] = colours[i][1] = colours[i][2] = a;
            colours[i][3] = a;
        }
        return true;
    }
    return false;
}

void K2API_AddSkinGore(CKrael2Info_v &list, SSkinGoreData_s &gore) {
    const float *shot = gore.shotDirection;
    if (!list.IsValid() || sqrtf(shot[0] * shot[0] + shot[1] * shot[1] + shot[2] * shot[2]) < 0.1f)
        return;
    K2_SetupModelPointers(list);
    CKrael2Info *first = nullptr;
    for (int i = 0; i < list.size() && !first; i++)
        if (list[i].slotIndex != -1 && list[i].valid && list[i].meshModel && list[i].meshModel->meshData)
            first = &list[i];
    CMiniHeap *space = ri.GetK2VertSpaceServer ? ri.GetK2VertSpaceServer() : nullptr;
    if (!first || !space || !space->base)
        return;

    // The skeleton must be posed at the request's time and the world matrix built before the shot
    // is moved into model space, since the trace runs against vertices in that space.
    K2_ConstructKraelSkeleton(list, gore.time, true, gore.modelScale);
    K2_GenerateWorldMatrix(gore.modelAngles, gore.modelPosition);
    float hit[3], dir[3], end[3];
    TransformAndTranslatePoint(gore.hitPoint, hit, &worldMatrixInv);
    TransformPoint(gore.shotDirection, dir, &worldMatrixInv);
    for (int k = 0; k < 3; k++)
        end[k] = hit[k] + dir[k];
    // The caller's request is overwritten with the model-space axis, so it must not be passed in
    // again as if it still held a world axis.
    if (!gore.deriveAxis) {
        float axis[3];
        TransformPoint(gore.markAxis, axis, &worldMatrixInv);
        memcpy(gore.markAxis, axis, sizeof(axis));
    }
    // Stays outside the LOD loop: resetting for each LOD would give every level its own record and
    // list the mark several times.
    ResetGoreTag();

    const int bias = r_lodbias ? r_lodbias->integer : 0;
    const int firstLod = std::clamp(K2_DecideTraceLod(*first, bias), 0, 2);
    // The file's last level takes no marks (a single-level mesh none at all).
    const int fileLods = static_cast<const mdxmHeader_t *>(first->meshModel->meshData)->numLODs;
    // With three levels in the file endLod is 2, so a firstLod of 1 traces LOD 1 alone. A firstLod
    // at or past endLod traces nothing.
    const int endLod = std::clamp(fileLods - 1, 0, 3);
    for (int lod = firstLod; lod < endLod; lod++) {
        // Each LOD reuses the same vertex space from its base, so one level's transformed vertices
        // last only until the next pass.
        space->current = space->base;
        K2_TransformModel(list, gore.time, gore.modelScale, space, lod, true, &gore);
        K2_TraceModels(list, hit, end, nullptr, gore.entityNumber, K2_TRACE_OFF, lod, 0, gore.markWidth,
                       gore.markHeight, gore.markRotation, gore.markShader, &gore, true);
    }
    space->current = space->base;
    // The vertex space is free for reuse from here on, so no model may keep a pointer to its
    // transformed vertices.
    for (int i = 0; i < list.size(); i++)
        list[i].transformedVerts = nullptr;
}

// Gives up this list's references only; an instance that shares a set keeps its marks.
void K2API_ClearSkinGore(CKrael2Info_v &list) {
    for (int i = 0; list.IsValid() && i < list.size(); i++) {
        CKrael2Info &model = list[i];
        if (!model.goreSetTag)
            continue;
        DeleteGoreSet(model.goreSetTag);
        model.goreSetTag = 0;
    }
}
