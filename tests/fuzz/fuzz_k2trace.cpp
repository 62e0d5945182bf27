// Fuzzes traces against the posed demo figure: the input picks the clock
// time, bone angle overrides, surface overrides, the placement and scale,
// the LOD, the mode, the beam's radius, rays and gore shots; every record a
// trace fills must name a surface and triangle of the figure at a finite
// distance, and the free records stay free behind the hits. The list is then
// drawn, traced and marked where a ray hits (tests/fuzz/k2_drive.cpp).
// Seeds: none needed (every input is valid); the figure from tools/k2build,
// read from the build tree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"
#include "tests/fuzz/fuzz_renderer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/k2_drive.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

constexpr const char *FIGURE = "models/players/figure/model.krm";

// Bounded reads of the input.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // A float in [-range, range].
    float Float(float range) {
        const int v = static_cast<int16_t>(Byte() | Byte() << 8);
        return v * range / 32768.0f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int gtestArgc = 2;
    char program[] = "fuzz_k2trace", filter[] = "--gtest_filter=FuzzRendererSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    const int failed = RUN_ALL_TESTS();
    if (fuzzExports)
        re = *fuzzExports;
    Cvar_Set("mapname", "maps/fuzz");
    const std::string dir = ZARVIK_BINARY_DIR "/base/models/players/figure/";
    TrMemSetFile(FIGURE, ReadHostFile(dir + "model.krm"));
    TrMemSetFile("models/players/figure/model.kra", ReadHostFile(dir + "model.kra"));
    K2Drive_Start();
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (!fuzzExports || size > 4096)
        return 0;
    rendererExports_t *e = fuzzExports;
    Input in{data, size};
    K2_ResetRegistry();
    K2_ResetGore();
    CKrael2Info_v list;
    const int models = 1 + in.Byte() % 3;
    for (int i = 0; i < models; i++)
        if (e->K2API_InitKrael2Model(list, FIGURE, i, 0, 0, 0, in.Byte() % 3) < 0)
            return 0;
    const int time = in.Byte() * 20;
    e->K2API_SetTime(time, 0);
    CKrael2Info *first = &list[0];
    const auto *mesh = static_cast<const mdxmHeader_t *>(first->meshModel->meshData);
    const int surfaces = mesh->numSurfaces;
    const int bones = first->animHeader->numBones;
    e->K2API_SetBoneAnim(first, "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0);
    for (int k = in.Byte() % 6; k > 0; k--) {
        const float angles[3] = {in.Float(180), in.Float(180), in.Float(180)};
        CKrael2Info *m = &list[in.Byte() % models];
        e->K2API_SetBoneAnglesIndex(
            m, e->K2API_GetBoneIndex(m, MDXA_Skeleton(m->animHeader, in.Byte() % bones)->name, 1), angles,
            BONEFLAG_ANGLES_LOCAL, POSITIVE_X, POSITIVE_Z, POSITIVE_Y, nullptr, 0, time);
    }
    const int flagChoices[] = {0, 0x2, 0x100, 0x102, 0x1};
    for (int k = in.Byte() % 5; k > 0; k--) {
        CKrael2Info &m = list[in.Byte() % models];
        m.surfaceOverrides.push_back({flagChoices[in.Byte() % 5], in.Byte() % (surfaces + 1), 0, 0, 0, 0});
    }
    for (int i = 0; i < models; i++)
        if (in.Byte() % 8 == 0)
            list[i].flags |= K2_MODEL_NO_TRACE;
    if (in.Byte() % 4 == 0)
        list[0].rootSurface = in.Byte() % surfaces;

    const float angles[3] = {in.Float(360), in.Float(360), in.Float(360)};
    const float origin[3] = {in.Float(100), in.Float(100), in.Float(100)};
    const float scale[3] = {in.Float(3), in.Float(3), in.Float(3)};
    for (int ray = 0; ray < 4; ray++) {
        CCollisionRecord records[MAX_COLLISION_RECORDS];
        const int taken = in.Byte() % 20;
        for (int i = 0; i < MAX_COLLISION_RECORDS; i++) {
            records[i] = CCollisionRecord{};
            records[i].distance = COLLISION_EMPTY_DISTANCE;
            records[i].entityNumber = i < taken ? 99 : -1;
        }
        float start[3], end[3];
        // From anywhere around the figure to a point near its middle.
        for (int k = 0; k < 3; k++) {
            start[k] = origin[k] + in.Float(80);
            end[k] = origin[k] + in.Float(16) + (k == 2 ? 32 * scale[2] : 0);
        }
        const uint8_t choice = in.Byte();
        const EK2_Collision mode = choice & 1 ? K2_TRACE_FIRST : K2_TRACE_ALL;
        const float radius = choice & 2 ? in.Float(8) : 0;
        Fuzz_Run([&] {
            e->K2API_CollisionDetect(records, list, angles, origin, 0, 5, start, end, scale, K2Drive_Space(), mode,
                                     in.Byte() % 4, radius);
        });
        if (K2Drive_Space()->current != K2Drive_Space()->base)
            abort();  // the space holds nothing between queries
        // Hits nearer than the free records' distance sort before them; a
        // first-hit beam's record keeps the caller's distance, and a beam's
        // plane point may lie far beyond the ray.
        int free = 0;
        for (const CCollisionRecord &r : records) {
            if (r.entityNumber == -1) {
                free++;
                continue;
            }
            if (r.entityNumber == 99)
                continue;
            const bool placed = !free || r.distance >= COLLISION_EMPTY_DISTANCE;
            if (!placed || r.entityNumber != 5 || r.surfaceIndex < 0 || r.surfaceIndex >= surfaces ||
                r.modelIndex < 0 || r.modelIndex >= models || r.triangleIndex < 0 ||
                r.triangleIndex >= MDXM_MAX_TRIANGLES || std::isnan(r.distance)) {
                fprintf(stderr, "record: placed %d entity %d surface %d model %d triangle %d distance %g\n", placed,
                        r.entityNumber, r.surfaceIndex, r.modelIndex, r.triangleIndex, r.distance);
                abort();  // a hit behind the free records, or one naming nothing of the figure
            }
        }
        // A shot at the same place marks the skin.
        SSkinGoreData_s gore{};
        memcpy(gore.modelAngles, angles, sizeof(angles));
        memcpy(gore.modelPosition, origin, sizeof(origin));
        memcpy(gore.hitPoint, end, sizeof(end));
        memcpy(gore.modelScale, scale, sizeof(scale));
        for (int k = 0; k < 3; k++)
            gore.shotDirection[k] = end[k] - start[k];
        gore.time = time;
        gore.markWidth = 1 + in.Byte() % 8;
        gore.markHeight = 1 + in.Byte() % 8;
        gore.markRotation = in.Float(7);
        gore.markAxis[2] = 1;
        gore.depthMin = -in.Float(10);
        gore.depthMax = in.Float(10);
        gore.deriveAxis = in.Byte() % 2;
        gore.frontFaces = in.Byte() % 2;
        gore.backFaces = in.Byte() % 2;
        gore.growTime = -1;
        gore.firstModel = in.Byte() % 4 - 1;
        Fuzz_Run([&] { e->K2API_AddSkinGore(list, gore); });
    }
    K2Drive(e, list, in.Byte() | in.Byte() << 8);
    e->K2API_ClearSkinGore(list);
    e->K2API_CleanKrael2Models(list);
    return 0;
}
