// The skeletal harnesses' drive of a loaded list: frames through the
// renderer's scene and the back end on the recording GL, traces through the
// collision entry, marks through the gore entry.
#include "tests/fuzz/k2_drive.h"

#include <cstdio>
#include <random>
#include <vector>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "renderer/tr_local.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_gl.h"

namespace {

std::vector<char> space(K2_MINIHEAP_SIZE);
CMiniHeap heap;
CMiniHeap *Space() { return &heap; }

struct placement_t {
    float origin[3];
    float angles[3];
    float scale[3];
};

// Frames of the list seen from 96 units behind its origin, cycling the shadow modes.
void Frames(CKrael2Info_v &list, const placement_t &at, int time, int count) {
    for (int f = 0; f < count; f++) {
        Cvar_Set("cg_shadows", std::to_string(f % 4).c_str());
        K2API_SetTime(time + 50 * f, 0);
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = list.size() > 0 ? list[0].modelHandle : 0;
        VectorCopy(at.origin, ent.origin);
        vec3_t right;
        AngleVectors(at.angles, ent.axis[0], right, ent.axis[2]);
        VectorSubtract(vec3_origin, right, ent.axis[1]);
        VectorCopy(at.scale, ent.modelScale);
        ent.radius = 64;
        ent.renderfx = f & 1 ? RF_SHADOW_PLANE : 0;
        ent.shadowPlane = at.origin[2] - 1;
        ent.krael2 = &list;
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = 73.74f;
        fd.time = time + 50 * f;
        VectorCopy(at.origin, fd.vieworg);
        fd.vieworg[0] -= 96;
        fd.vieworg[2] += 24;
        fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
        fd.rdflags = RDF_NOWORLDMODEL;
        Fuzz_Run([&] {
            RE_BeginFrame(STEREO_CENTER);
            RE_ClearScene();
            RE_AddRefEntityToScene(&ent);
            RE_RenderScene(&fd);
            // A frame's end without the swap (the back end's counters are cleared).
            R_IssueRenderCommands(1);
        });
        R_InitNextFrame();
    }
    Cvar_Set("cg_shadows", "1");
}

}  // namespace

void K2Drive_Start() {
    // Nobody reads the calls back, and over a run's millions of frames their record would fill the memory.
    fakeGLRecording = false;
    heap = {space.data(), space.data(), K2_MINIHEAP_SIZE};
    ri.GetK2VertSpaceServer = Space;
}

CMiniHeap *K2Drive_Space() { return &heap; }

void K2Drive(rendererExports_t *e, CKrael2Info_v &list, unsigned seed) {
    std::minstd_rand rng(seed | 1);
    auto unit = [&] { return static_cast<float>(rng() % 2001) / 1000.0f - 1.0f; };
    placement_t at = {{64 * unit(), 64 * unit(), 16 * unit()}, {0, 180 * unit(), 0}, {1, 1, 1}};
    if (rng() % 4 == 0)
        at.scale[0] = at.scale[1] = at.scale[2] = 0.5f + unit() * 0.25f + 0.25f;
    const int time = 1000 + static_cast<int>(rng() % 4000);
    Frames(list, at, time, 4);
    // Rays across the model at heights over a figure's 64 units: a point ray and a beam, each taking every hit
    // and the first one. A point ray's hit lies on a triangle, and takes a mark.
    for (int ray = 0; ray < 8; ray++) {
        CCollisionRecord records[MAX_COLLISION_RECORDS];
        for (CCollisionRecord &r : records) {
            r = CCollisionRecord{};
            r.distance = COLLISION_EMPTY_DISTANCE;
            r.entityNumber = -1;
        }
        float start[3], end[3];
        for (int k = 0; k < 3; k++)
            start[k] = end[k] = at.origin[k];
        const float height = 36 + 36 * unit();
        start[0] -= 80, end[0] += 80;
        start[1] += 2 * unit(), end[1] += 2 * unit();
        start[2] += height, end[2] += height + 2 * unit();
        const EK2_Collision mode = ray & 1 ? K2_TRACE_FIRST : K2_TRACE_ALL;
        const bool beam = ray & 2;
        const float radius = beam ? 1 + 3 * (unit() + 1) : 0;
        Fuzz_Run([&] {
            e->K2API_CollisionDetect(records, list, at.angles, at.origin, 0, 5, start, end, at.scale, &heap, mode, 0,
                                     radius);
        });
        const CCollisionRecord &hit = records[0];
        if (beam || hit.entityNumber != 5)
            continue;
        // A mark where the ray hit, along the ray.
        SSkinGoreData_s gore{};
        VectorCopy(at.angles, gore.modelAngles);
        VectorCopy(at.origin, gore.modelPosition);
        VectorCopy(hit.position, gore.hitPoint);
        VectorCopy(at.scale, gore.modelScale);
        VectorSubtract(end, start, gore.shotDirection);
        gore.time = time;
        gore.markWidth = 2 + 4 * (unit() + 1);
        gore.markHeight = 2 + 4 * (unit() + 1);
        gore.markRotation = 3 * unit();
        gore.depthMin = -8;
        gore.depthMax = 8;
        gore.deriveAxis = 1;
        gore.frontFaces = gore.backFaces = 1;
        gore.growTime = rng() % 2 ? -1 : 300;
        gore.growStartScale = 0.5f;
        gore.lifetime = rng() % 2 ? 0 : 400;
        gore.fadeTime = 200;
        Fuzz_Run([&] { e->K2API_AddSkinGore(list, gore); });
    }
    // Frames with the marks, some of which expire on the way.
    Frames(list, at, time + 100, 4);
}
