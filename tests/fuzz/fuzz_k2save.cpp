// Fuzzes the skeletal save chunk loader: the input is one "KRL2" chunk,
// loaded into an empty list and into a list of three models of a small mesh
// ("models/fuzz/s.krm" on a one-bone animation, served from memory); what
// loads is saved again, and that chunk must load back.
// The mesh is registered once; the models a chunk names are forgotten after
// each input, so that every input finds the registry as the first did.
// Seeds: scripts/fuzz writes a chunk of one model with a surface override, a
// bone override and a bolt, and an empty chunk.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/client.h"
#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"
#include "tests/fuzz/fuzz_renderer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_level.h"
#include "tests/skeletal/support/k2_files.h"

namespace {

constexpr const char *MESH_NAME = "models/fuzz/s.krm";
TrLevelKeeper registered;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int gtestArgc = 2;
    char program[] = "fuzz_k2save", filter[] = "--gtest_filter=FuzzRendererSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    const int failed = RUN_ALL_TESTS();
    if (fuzzExports)
        re = *fuzzExports;
    Cvar_Set("mapname", "maps/fuzz");
    TrMemSetFile("models/fuzz/s.kra", K2Kra(K2OneBoneAnim(2)));
    K2MeshDesc mesh = K2OneTriangleMesh("models/fuzz/s");
    K2SurfaceDesc child = mesh.surfaces[0];
    child.name = "arm";
    child.parent = 0;
    mesh.surfaces.push_back(child);
    TrMemSetFile(MESH_NAME, K2Krm(mesh));
    if (fuzzExports)
        fuzzExports->RegisterModel(MESH_NAME);
    registered.Mark();
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (!fuzzExports || size > (1 << 18))
        return 0;
    K2_ResetRegistry();
    K2_ResetGore();
    for (int filled = 0; filled < 2; filled++) {
        CKrael2Info_v list;
        for (int i = 0; filled && i < 3; i++)
            fuzzExports->K2API_InitKrael2Model(list, MESH_NAME, i, 0, 0, 0, 0);
        bool loaded = false;
        Fuzz_Run([&] { loaded = K2_LoadChunk(list, data, size); });
        if (loaded) {
            const std::vector<byte> again = K2_SaveChunk(list);
            CKrael2Info_v copy;
            bool reloaded = false;
            Fuzz_Run([&] { reloaded = K2_LoadChunk(copy, again.data(), again.size()); });
            if (!reloaded || K2_SaveChunk(copy) != again)
                abort();  // what this writer wrote must load back as it was
            fuzzExports->K2API_CleanKrael2Models(copy);
        }
        // What loaded is used: posed, traced and drawn from.
        const float angles[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
        const float start[3] = {-5, 0.2f, 0.2f}, end[3] = {5, 0.2f, 0.2f};
        static std::vector<char> space(K2_MINIHEAP_SIZE);
        CMiniHeap heap{space.data(), space.data(), K2_MINIHEAP_SIZE};
        CCollisionRecord records[16];
        for (CCollisionRecord &r : records) {
            r = CCollisionRecord{};
            r.distance = 100000;
            r.entityNumber = -1;
        }
        Fuzz_Run([&] {
            fuzzExports->K2API_CollisionDetect(records, list, angles, angles, 0, 1, start, end, scale, &heap,
                                               K2_TRACE_ALL, 0, 0);
        });
        fuzzExports->K2API_CleanKrael2Models(list);
    }
    registered.EndLevel();
    return 0;
}
