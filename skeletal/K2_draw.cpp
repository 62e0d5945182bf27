// Skeletal drawing: the entity pass builds each model's skeleton, chooses
// fog, lighting and LOD and adds one draw surface per visible surface, shadow
// and gore mark; the back end skins each surface's vertices on its bones
// straight into the tessellation buffer, and the marks on a surface follow
// its skinned vertices.
#include <algorithm>
#include <cstring>

#include "collision/cm_trace.h"
#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

// The ring of render records. A frame that asks for more than the ring holds
// gets no more surfaces: the records already queued stay as they are.
CRenderableSurface RSStorage[K2_RENDER_SURFACES];
int NextRS;
int rsHandedOut;   // records handed out since the start, up to the ring's size: the rest were never used
int rsFrame = -1;  // the frame the count below belongs to
int rsTakenThisFrame;

// The default mark shader's handle, -1 until the first skeletal entity.
int goreShader = -1;
constexpr const char *GORE_SHADER = "gfx/damage/burnmark1";
constexpr int GORE_IMPACT_MS = 500;  // a new mark's impact factor rises over this time

// The context of one model's surface walk.
struct CRenderSurface {
    int surfaceNumber;
    const std::vector<surfaceInfo_t> *overrides;
    shader_t *customShader;
    int fogNum;
    bool personalModel;
    CBoneCache *boneCache;
    int renderfx;
    const skin_t *skin;
    model_t *meshModel;
    int lod;
    CGoreSet *gore;  // the model's marks; null none
};

// A vertex weight's value: w / 1023 for its ten bits w, as a table.
struct CWeightTable {
    float value[1024];
    constexpr CWeightTable() : value() {
        for (int w = 0; w < 1024; w++)
            value[w] = static_cast<float>(w) / 1023.0f;
    }
};
constexpr CWeightTable weightTable;

// Weight i (0 to 2) of a vertex: its high two bits in the packed word, its
// low eight in its own byte.
float K2_Weight(unsigned packed, const uint8_t *bytes, int i) {
    return weightTable.value[((packed >> (12 + 2 * i)) & 0x300) | bytes[i]];
}

void AddRS(CRenderableSurface *rs, shader_t *shader, int fogNum) {
    R_AddDrawSurf(reinterpret_cast<surfaceType_t *>(rs), shader, fogNum, 0);
}

// The marks of the walk's surface at the clock's time: marks whose record was
// evicted are dropped, expired ones are deleted with their record, and the
// others that have geometry at the walk's LOD are drawn, each linked behind
// `head` (the surface's own record, null when it got none) so that skinning
// the surface moves them along.
void AddGoreMarks(const CRenderSurface &rs, CRenderableSurface *head) {
    const int now = K2API_GetTime(0);
    auto range = rs.gore->surfaces.equal_range(rs.surfaceNumber);
    for (auto it = range.first; it != range.second;) {
        const SGoreSurface &mark = it->second;
        CGoreRecord *record = FindGoreRecord(mark.recordId);
        if (!record) {
            it = rs.gore->surfaces.erase(it);
            continue;
        }
        if (mark.deleteTime && mark.deleteTime <= now) {
            DeleteGoreRecord(mark.recordId);
            it = rs.gore->surfaces.erase(it);
            continue;
        }
        void *block = rs.lod >= 0 && rs.lod < K2_GORE_LODS ? record->blocks[rs.lod] : nullptr;
        CRenderableSurface *g = head && block ? K2_AllocRS() : nullptr;
        if (g) {
            g->boneCache = head->boneCache;
            g->surfaceData = head->surfaceData;
            g->goreData = static_cast<int *>(block);
            g->scale = 1;
            g->fade = K2_GoreFade(mark, now);
            g->impactTime = 1;
            if (now > mark.startTime && now < mark.startTime + GORE_IMPACT_MS)
                g->impactTime = static_cast<float>(now - mark.startTime) / GORE_IMPACT_MS;
            if (now < mark.growEndTime) {
                const float scale = 1.0f / (static_cast<float>(now - mark.startTime) * mark.growRate + mark.startScale);
                g->scale = scale < 1 ? 1 : scale;
            }
            head->goreChain = g;
            head = g;
            AddRS(g, R_GetShaderByHandle(mark.markShader ? mark.markShader : goreShader), rs.fogNum);
        }
        ++it;
    }
}

// The draw surfaces of the walk's surface, whose effective flags are 0.
void RenderSurface(const CRenderSurface &rs) {
    mdxmSurface_t *surface = K2_FindSurface(rs.meshModel, rs.surfaceNumber, rs.lod);
    if (!surface)
        return;
    const mdxmSurfHierarchy_t *entry =
        MDXM_Hierarchy(static_cast<mdxmHeader_t *>(rs.meshModel->meshData), rs.surfaceNumber);
    shader_t *shader = rs.customShader;
    if (!shader) {
        shader = R_GetShaderByHandle(entry->shaderIndex);
        if (rs.skin) {
            for (int j = 0; j < rs.skin->numSurfaces; j++) {
                if (!strcmp(rs.skin->surfaces[j]->name, entry->name)) {
                    shader = rs.skin->surfaces[j]->shader;
                    break;
                }
            }
        }
    }
    const bool opaque = shader->sort == static_cast<float>(SS_OPAQUE);
    if (cg_shadows->integer == 2 && (rs.renderfx & 0x148) == 0x100 && opaque) {
        mdxmSurface_t *shadow = surface;
        if (surface->numVerts >= 500) {
            const int lowest = K2_MeshLodCount(rs.meshModel) - 1;
            if (mdxmSurface_t *low = K2_FindSurface(rs.meshModel, rs.surfaceNumber, lowest))
                shadow = low;
        }
        if (CRenderableSurface *record = K2_AllocRS()) {
            record->boneCache = rs.boneCache;
            record->surfaceData = shadow;
            AddRS(record, tr.shadowShader, 0);
        }
    }
    if (cg_shadows->integer == 3 && (rs.renderfx & 0x140) == 0x100 && opaque) {
        if (CRenderableSurface *record = K2_AllocRS()) {
            record->boneCache = rs.boneCache;
            record->surfaceData = surface;
            AddRS(record, tr.projectionShadowShader, 0);
        }
    }
    if (!rs.personalModel) {
        CRenderableSurface *record = K2_AllocRS();
        if (record) {
            record->boneCache = rs.boneCache;
            record->surfaceData = surface;
            AddRS(record, shader, rs.fogNum);
        }
        if (rs.gore)
            AddGoreMarks(rs, record);
    }
}

// The surfaces below rs.surfaceNumber: a surface with bit 0x100 hides its
// descendants, other nonzero flags only itself.
void RenderSurfaces(const CRenderSurface &rs) {
    CRenderSurface at = rs;
    K2_WalkSurfaces(rs.meshModel, rs.surfaceNumber, *rs.overrides, [&](int n, unsigned flags) {
        at.surfaceNumber = n;
        if (!flags)
            RenderSurface(at);
        return !(flags & 0x100);
    });
}

// The fog an entity's sphere lies in.
int K2_FogNum(const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world)
        return 0;
    if (tr.refdef.doLAGoggles)
        return tr.world->numfogs;
    vec3_t low, high;
    for (int k = 0; k < 3; k++) {
        low[k] = ent->e.origin[k] - ent->e.radius;
        high[k] = ent->e.origin[k] + ent->e.radius;
    }
    return R_FogForBounds(low, high);
}

float LargestScale(const trRefEntity_t *ent) {
    return std::max({ent->e.modelScale[0], ent->e.modelScale[1], ent->e.modelScale[2]});
}

}  // namespace

CRenderableSurface *K2_AllocRS() {
    if (rsFrame != tr.frameCount) {
        rsFrame = tr.frameCount;
        rsTakenThisFrame = 0;
    }
    if (rsTakenThisFrame >= K2_RENDER_SURFACES) {
        if (rsTakenThisFrame++ == K2_RENDER_SURFACES)
            ri.Printf(PRINT_DEVELOPER, "K2_AllocRS: more than %i skeletal surfaces in a frame\n", K2_RENDER_SURFACES);
        return nullptr;
    }
    rsTakenThisFrame++;
    CRenderableSurface *rs = &RSStorage[NextRS];
    NextRS = (NextRS + 1) & (K2_RENDER_SURFACES - 1);
    rsHandedOut = std::max(rsHandedOut, NextRS ? NextRS : K2_RENDER_SURFACES);
    *rs = CRenderableSurface{};
    return rs;
}

void K2_ForgetRenderRecords(const void *ending) {
    // Only the records ever handed out can name anything: a bone cache made
    // and freed before the ring has filled looks at few of them, or none.
    for (int i = 0; i < rsHandedOut; i++) {
        CRenderableSurface &rs = RSStorage[i];
        if (rs.boneCache == ending || rs.goreData == ending) {
            rs.boneCache = nullptr;
            rs.surfaceData = nullptr;
            rs.goreData = nullptr;
        }
    }
}

int K2_ComputeLOD(const trRefEntity_t *ent, int lodCount, int bias) {
    if (lodCount < 2)
        return 0;
    int lod = std::max(r_lodbias->integer, bias);
    if (lod >= lodCount)
        return lodCount - 1;
    const float s = LargestScale(ent);
    const float radius = ent->e.radius * 0.75f * (s != 0 ? s : 1);
    const float projected = ProjectRadius(radius, ent->e.origin);
    const float f = projected == 0 ? 0 : 1 - projected * std::min(r_lodscale->value, 20.0f);
    const int l = static_cast<int>(lodCount * f);
    if (l >= 0)
        lod += std::min(l, lodCount - 1);
    return std::max(0, std::min(lod, lodCount - 1));
}

int K2API_HaveWeKrael2Models(CKrael2Info_v &list) { return list.IsValid(); }

void R_AddKraelSurfaces(trRefEntity_t *ent) {
    if (r_nokrael2->integer || !ent->e.krael2)
        return;
    CKrael2Info_v &list = *ent->e.krael2;
    if (!K2_SetupModelPointers(list))
        return;
    const int time = K2API_GetTime(0);

    const float s = LargestScale(ent);
    const vec3_t localOrigin = {0, 0, 0};
    switch (R_CullLocalPointAndRadius(localOrigin, ent->e.radius * (s != 0 ? s : 1))) {
    case CULL_OUT:
        tr.pc.c_sphere_cull_md3_out++;
        return;
    case CULL_CLIP:
        tr.pc.c_sphere_cull_md3_clip++;
        break;
    default:
        tr.pc.c_sphere_cull_md3_in++;
        break;
    }

    RedirudozuOnClient = true;
    mdxaBone_t root;
    RootMatrix(list, time, ent->e.modelScale, root);

    const bool personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;
    if (!personalModel || cg_shadows->integer > 1)
        R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = K2_FogNum(ent);

    int order[K2_MAX_ORDERED];
    const int count = K2_Sort_Models(list, order);
    // Handles count from each registration's start: one from an earlier
    // registration may name another shader by now.
    if (goreShader == -1 || goreShader >= tr.numShaders || Y_stricmp(tr.shaders[goreShader]->name, GORE_SHADER))
        goreShader = RE_RegisterShader(GORE_SHADER);
    K2_GenerateWorldMatrix(ent->e.angles, ent->e.origin);

    for (int k = 0; k < count; k++) {
        CKrael2Info &model = list[order[k]];
        if (!model.valid || (model.flags & (K2_MODEL_HIDDEN | K2_MODEL_HIDDEN2)))
            continue;
        shader_t *customShader = nullptr;
        const skin_t *skin = nullptr;
        if (ent->e.customShader)
            customShader = R_GetShaderByHandle(ent->e.customShader);
        else if (ent->e.customSkin)
            skin = R_GetSkinByHandle(ent->e.customSkin);
        else if (model.skin > 0 && model.skin < tr.numSkins)
            skin = R_GetSkinByHandle(model.skin);

        if (k == 0 || model.modelBoltLink == -1) {
            K2_TransformKraelBones(model.boneOverrides, root, model, time, true);
        } else {
            CKrael2Info &on = list[(model.modelBoltLink >> 10) & 0x3FF];
            mdxaBone_t bolt;
            K2_GetBoltMatrixLow(on, model.modelBoltLink & 0x3FF, ent->e.modelScale, bolt);
            K2_TransformKraelBones(model.boneOverrides, bolt, model, time, true);
        }
        if (!model.boneCache)
            continue;

        const int lod =
            K2_ComputeLOD(ent, K2_MeshLodCount(model.meshModel), (ent->e.renderfx & RF_NOLOD) ? 10 : model.lodBias);
        CGoreSet *gore = model.goreSetTag ? FindGoreSet(model.goreSetTag) : nullptr;
        if (!gore)
            model.goreSetTag = 0;

        CRenderSurface rs = {model.rootSurface,
                             &model.surfaceOverrides,
                             customShader,
                             fogNum,
                             personalModel,
                             model.boneCache,
                             ent->e.renderfx,
                             skin,
                             model.meshModel,
                             lod,
                             gore};
        if (!personalModel && (ent->e.renderfx & RF_SHADOW_PLANE)) {
            vec3_t delta;
            VectorSubtract(ent->e.origin, tr.viewParms.ori.origin, delta);
            if (DotProduct(delta, tr.viewParms.ori.axis[0]) >= r_shadowRange->value)
                rs.renderfx |= RF_NOSHADOW;
        }
        RenderSurfaces(rs);
    }
    RedirudozuOnClient = false;
}

namespace {

// A mark's block holds counts that fit one batch and indexes of its own vertices.
bool K2_GoreBlockFits(const int *block) {
    const int v = block[0], t = block[1];
    if (v < 1 || v >= SHADER_MAX_VERTEXES || t < 0 || t >= SHADER_MAX_INDEXES / 3)
        return false;
    const int *indexes = block + 2 + v + 10 * v;
    for (int i = 0; i < 3 * t; i++)
        if (indexes[i] < 0 || indexes[i] >= v)
            return false;
    return true;
}

}  // namespace

void RB_SurfaceKrael(void *surfaceRecord) {
    auto *rs = static_cast<CRenderableSurface *>(surfaceRecord);
    // Dropped while queued: its bone cache or mark went before the back end ran.
    if (!rs->goreData && (!rs->surfaceData || !rs->boneCache))
        return;
    if (rs->goreData) {
        const int *block = rs->goreData;
        if (!K2_GoreBlockFits(block))
            return;
        const int v = block[0], t = block[1];
        RB_CheckOverflow(v, 3 * t);
        const int first = tess.numVertexes;
        const float *positions = reinterpret_cast<const float *>(block + 2 + v);
        const float *normals = positions + 4 * v;
        const float *st = normals + 4 * v;
        const int *indexes = reinterpret_cast<const int *>(st + 2 * v);
        for (int j = 0; j < v; j++) {
            for (int c = 0; c < 3; c++) {
                tess.xyz[first + j][c] = positions[4 * j + c];
                tess.normal[first + j][c] = normals[4 * j + c];
            }
            for (int c = 0; c < 2; c++) {
                const float x = st[2 * j + c];
                tess.texCoords[first + j][0][c] = rs->scale > 1 ? (x - 0.5f) * rs->scale + 0.5f : x;
            }
        }
        // White, so that a fade starts from the mark's own colours, not from
        // what an earlier batch left in the buffer.
        memset(tess.vertexColors[first], 255, sizeof(tess.vertexColors[0]) * v);
        if (K2_FadeGoreColours(rs->fade, &tess.vertexColors[first], v)) {
            tess.presetColors = true;
            for (int j = 0; j < v; j++)
                memcpy(tess.svarsColors[first + j], tess.vertexColors[first + j], 4);
        }
        for (int i = 0; i < 3 * t; i++)
            tess.indexes[tess.numIndexes + i] = static_cast<unsigned>(first + indexes[i]);
        tess.numIndexes += 3 * t;
        tess.numVertexes += v;
        return;
    }

    mdxmSurface_t *surface = rs->surfaceData;
    RB_CheckOverflow(surface->numVerts, 3 * surface->numTriangles);
    const int first = tess.numVertexes;
    const int *triangles = MDXM_SurfaceArray<int>(surface, surface->ofsTriangles);
    unsigned *indexes = tess.indexes + tess.numIndexes;
    const int indexCount = 3 * surface->numTriangles;
    for (int i = 0; i < indexCount; i++)
        indexes[i] = static_cast<unsigned>(first + triangles[i]);
    tess.numIndexes += indexCount;

    const int *boneRefs = MDXM_SurfaceArray<int>(surface, surface->ofsBoneReferences);
    const auto *verts = MDXM_SurfaceArray<const mdxmVertex_t>(surface, surface->ofsVerts);
    const auto *st = reinterpret_cast<const float *>(verts + surface->numVerts);
    const int numVerts = surface->numVerts;
    // The palette: each bone that a vertex names, and only those, evaluated
    // and held as its matrix's four columns (rows in lanes 0 to 2).
    unsigned named = 0;
    for (int k = 0; k < numVerts; k++) {
        const unsigned packed = verts[k].uiNmWeightsAndBoneIndexes;
        for (unsigned w = 0; w <= packed >> 30; w++)
            named |= 1u << ((packed >> (5 * w)) & 31);
    }
    k2v4 palette[MDXM_MAX_BONE_REFS][4];
    for (int ref = 0; ref < MDXM_MAX_BONE_REFS; ref++) {
        if (!(named & (1u << ref)))
            continue;
        const k2Rows m = K2_Rows(K2_EvalRender(boneRefs[ref], rs->boneCache));
        const k2v4 zero = {};
        const k2v4 low01 = __builtin_shufflevector(m.r[0], m.r[1], 0, 4, 1, 5);
        const k2v4 high01 = __builtin_shufflevector(m.r[0], m.r[1], 2, 6, 3, 7);
        const k2v4 low2 = __builtin_shufflevector(m.r[2], zero, 0, 4, 1, 5);
        const k2v4 high2 = __builtin_shufflevector(m.r[2], zero, 2, 6, 3, 7);
        palette[ref][0] = __builtin_shufflevector(low01, low2, 0, 1, 4, 5);
        palette[ref][1] = __builtin_shufflevector(low01, low2, 2, 3, 6, 7);
        palette[ref][2] = __builtin_shufflevector(high01, high2, 0, 1, 4, 5);
        palette[ref][3] = __builtin_shufflevector(high01, high2, 2, 3, 6, 7);
    }
    for (int k = 0; k < numVerts; k++) {
        const mdxmVertex_t &vert = verts[k];
        const unsigned packed = vert.uiNmWeightsAndBoneIndexes;
        const int weights = static_cast<int>(packed >> 30) + 1;
        // The vertex's normal and position with one float more of the record
        // each, which the zero fourth row of the palette's columns drops.
        const k2v4 n = K2_Load4(vert.normal), p = K2_Load4(vert.vertCoords);
        const k2v4 x = K2_Lane<0>(p), y = K2_Lane<1>(p), z = K2_Lane<2>(p);
        // Each row as the float formula takes it: m0 x + m1 y + m2 z + m3.
        auto transform = [&](const k2v4 *c) { return ((c[0] * x + c[1] * y) + c[2] * z) + c[3]; };
        const k2v4 *c0 = palette[packed & 31];
        K2_Store4(tess.normal[first + k], (c0[0] * K2_Lane<0>(n) + c0[1] * K2_Lane<1>(n)) + c0[2] * K2_Lane<2>(n));
        k2v4 xyz;
        if (weights == 1) {
            xyz = transform(c0);
        } else {
            // The last weight is what the others leave of 1; the sum starts
            // from 0, as the float code's does.
            float weight[4];
            float rest = 1.0f;
            for (int w = 0; w < weights - 1; w++) {
                weight[w] = K2_Weight(packed, vert.BoneWeightings, w);
                rest -= weight[w];
            }
            weight[weights - 1] = rest;
            xyz = k2v4{};
            for (int w = 0; w < weights; w++)
                xyz += transform(palette[(packed >> (5 * w)) & 31]) * K2_Splat(weight[w]);
        }
        K2_Store4(tess.xyz[first + k], xyz);
        memcpy(tess.texCoords[first + k][0], st + 2 * k, 2 * sizeof(float));
    }
    // Gore marks on this surface follow its skinned vertices.
    for (CRenderableSurface *g = rs->goreChain; g; g = g->goreChain) {
        int *block = g->goreData;
        if (!block || block[0] < 1)
            continue;
        const int v = block[0];
        const int *sources = block + 2;
        auto *positions = reinterpret_cast<float *>(block + 2 + v);
        float *normals = positions + 4 * v;
        for (int j = 0; j < v; j++) {
            if (sources[j] < 0 || sources[j] >= surface->numVerts)
                continue;
            for (int c = 0; c < 3; c++) {
                positions[4 * j + c] = tess.xyz[first + sources[j]][c];
                normals[4 * j + c] = tess.normal[first + sources[j]][c];
            }
        }
    }
    tess.numVertexes += surface->numVerts;
}
