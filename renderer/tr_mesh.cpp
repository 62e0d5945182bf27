// Vertex-animated model surfaces: the front end's frame checks, LOD choice,
// culling, fog and shader choice for an entity of such a model, and the back
// end's handler that interpolates a surface between two frames straight from
// the cached file image into the batch.
#include <cmath>
#include <cstring>

#include "renderer/tr_model.h"

namespace {

// The frame and old frame of the entity, checked against a model's frame
// count; bad ones draw frame 0.
void R_CheckFrames(trRefEntity_t *ent, int numFrames, const model_t *mod) {
    // One bad number resets both frames, so the entity is drawn in a still pose instead of blended
    // with an unrelated frame.
    if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.oldframe < 0 || ent->e.oldframe >= numFrames) {
        ri.Printf(PRINT_ALL, "R_AddMD3Surfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe, ent->e.frame,
                  mod->name);
        ent->e.frame = 0;
        ent->e.oldframe = 0;
    }
}

// Picks a detail level from the entity's size on screen, 0 being the finest. It reads frame
// e.frame of LOD 0, so R_CheckFrames must have run against that file first.
int R_ComputeLOD(const model_t *mod, const trRefEntity_t *ent) {
    if (mod->numLods < 2)
        return 0;
    const md3Frame_t *frame = MD3_Frames(mod->lodData[0]) + ent->e.frame;
    const float radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
    const float projected = ProjectRadius(radius, ent->e.origin);
    int lod = 0;
    // ProjectRadius gives 0 for an origin at or behind the view plane, and the finest level is
    // then the starting choice.
    if (projected != 0)
        lod = static_cast<int>(mod->numLods * (1 - projected * r_lodscale->value));
    lod = lod < 0 ? 0 : lod >= mod->numLods ? mod->numLods - 1 : lod;
    // The bias is added to an already clamped level, so it shifts from a real LOD; the sum can
    // leave the range again and is clamped once more.
    lod += r_lodbias->integer;
    return lod < 0 ? 0 : lod >= mod->numLods ? mod->numLods - 1 : lod;
}

// Tries the cheap sphere test first and falls back to the box around both frames when the spheres
// cannot settle it. Both frame numbers must be valid for this header, which may be a coarser
// LOD's.
int R_CullModel(md3Header_t *header, const trRefEntity_t *ent) {
    const md3Frame_t *newFrame = MD3_Frames(header) + ent->e.frame;
    const md3Frame_t *oldFrame = MD3_Frames(header) + ent->e.oldframe;
    // A scaled entity's spheres are not its own.
    if (!ent->e.nonNormalizedAxes) {
        int sphere;
        if (ent->e.frame == ent->e.oldframe) {
            sphere = R_CullLocalPointAndRadius(newFrame->localOrigin, newFrame->radius);
        } else {
            // While two frames are blended, the sphere answer counts only if both frames' spheres
            // agree.
            sphere = R_CullLocalPointAndRadius(newFrame->localOrigin, newFrame->radius);
            const int oldSphere =
                newFrame == oldFrame ? sphere : R_CullLocalPointAndRadius(oldFrame->localOrigin, oldFrame->radius);
            if (oldSphere != sphere)
                sphere = -1;  // the box decides
        }
        if (sphere == CULL_OUT) {
            tr.pc.c_sphere_cull_md3_out++;
            return CULL_OUT;
        }
        if (sphere == CULL_IN) {
            tr.pc.c_sphere_cull_md3_in++;
            return CULL_IN;
        }
        // A clipped sphere is counted but not final: the tighter box may still be fully inside or
        // outside.
        if (sphere == CULL_CLIP)
            tr.pc.c_sphere_cull_md3_clip++;
    }
    // The union of both frames' boxes holds every blend of two points that lie in them, since a
    // blend stays between its two ends.
    vec3_t bounds[2];
    for (int k = 0; k < 3; k++) {
        bounds[0][k] = std::fmin(oldFrame->bounds[0][k], newFrame->bounds[0][k]);
        bounds[1][k] = std::fmax(oldFrame->bounds[1][k], newFrame->bounds[1][k]);
    }
    switch (R_CullLocalBox(bounds)) {
    case CULL_IN:
        tr.pc.c_box_cull_md3_in++;
        return CULL_IN;
    case CULL_CLIP:
        tr.pc.c_box_cull_md3_clip++;
        return CULL_CLIP;
    default:
        tr.pc.c_box_cull_md3_out++;
        return CULL_OUT;
    }
}

bool PointInFog(const vec3_t p, const fog_t *fog) {
    for (int k = 0; k < 3; k++)
        if (p[k] < fog->bounds[0][k] || p[k] > fog->bounds[1][k])
            return false;
    return true;
}

// Returns the fog volume the entity is drawn with, or 0 for none. A volume that holds the whole
// model wins at once; otherwise a partly covering one is chosen.
int R_ComputeFogNum(md3Header_t *header, const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world)
        return 0;
    // This value is one past the last index the loop below can return, so it cannot be confused
    // with a volume found there.
    if (tr.refdef.doLAGoggles)
        return tr.world->numfogs;
    const md3Frame_t *frame = MD3_Frames(header) + ent->e.frame;
    vec3_t centre, low, high;
    VectorAdd(ent->e.origin, frame->localOrigin, centre);
    for (int k = 0; k < 3; k++) {
        low[k] = centre[k] - frame->radius;
        high[k] = centre[k] + frame->radius;
    }
    int partial = 0;
    // Index 0 means no fog, so the search starts at 1.
    for (int i = 1; i < tr.world->numfogs; i++) {
        const fog_t *fog = &tr.world->fogs[i];
        // low and high are opposite corners of the box around the frame's sphere; with both inside
        // an axis-aligned volume, the whole box is inside.
        if (PointInFog(low, fog) && PointInFog(high, fog))
            return i;
        if (PointInFog(low, fog) || PointInFog(high, fog)) {
            // Among partly covering volumes, the one that matches the view's own fog is preferred;
            // failing that, the first one found is used.
            if (i == tr.refdef.fogIndex || R_FogParmsMatch(tr.refdef.fogIndex, i))
                return i;
            if (!partial)
                partial = i;
        }
    }
    return partial;
}

// The order of choice is the entity's custom shader, its custom skin, then the shaders named in
// the model file. A skin that does not name the surface gives the default shader and does not fall
// back to the file's.
shader_t *R_SurfaceShader(const trRefEntity_t *ent, md3Surface_t *surface) {
    if (ent->e.customShader)
        return R_GetShaderByHandle(ent->e.customShader);
    if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
        const skin_t *skin = R_GetSkinByHandle(ent->e.customSkin);
        for (int j = 0; j < skin->numSurfaces; j++)
            if (!strcmp(skin->surfaces[j]->name, surface->name))
                return skin->surfaces[j]->shader;
        return tr.defaultShader;
    }
    if (surface->numShaders > 0) {
        const int skinNum = ent->e.skinNum < 0 ? 0 : ent->e.skinNum;
        // A skin number past the list wraps: 5 with 3 shaders picks entry 2.
        const md3Shader_t *entry =
            MD3_SurfaceArray<md3Shader_t>(surface, surface->ofsShaders) + skinNum % surface->numShaders;
        return R_GetShaderByHandle(entry->shaderIndex);
    }
    return tr.defaultShader;
}

// A packed normal's latitude and longitude bytes through the sine table.
void DecodeNormal(short packed, float *out) {
    // The mask removes the sign bits that shifting a negative short brings in. Each byte covers a
    // full turn in 256 steps.
    const int lat = ((packed >> 8) & 0xff) * (FUNCTABLE_SIZE / 256);
    const int lng = (packed & 0xff) * (FUNCTABLE_SIZE / 256);
    const float sinLng = tr.sinTable[lng];
    // A quarter of the table turns sine into cosine, and the mask wraps the sum past the end. With
    // lng 0 the sines vanish and the normal is (0,0,1) whatever lat is.
    out[0] = tr.sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * sinLng;
    out[1] = tr.sinTable[lat] * sinLng;
    out[2] = tr.sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
}

// Writes positions and normals at tess.numVertexes without advancing it; RB_SurfaceMesh does that
// once the indexes and texture coordinates are in.
void LerpMeshVertexes(md3Surface_t *surf, int frame, int oldframe, float backlerp) {
    const md3XyzNormal_t *verts = MD3_SurfaceArray<md3XyzNormal_t>(surf, surf->ofsXyzNormals);
    // Frames are stored one after another, numVerts records each, so frame 2 of a 100-vertex
    // surface starts at record 200.
    const md3XyzNormal_t *newXyz = verts + frame * surf->numVerts;
    float *outXyz = tess.xyz[tess.numVertexes];
    float *outNormal = tess.normal[tess.numVertexes];
    // With no old frame to mix in, the unpacked normals are used as they are, with no blend or
    // square root.
    if (backlerp == 0) {
        for (int v = 0; v < surf->numVerts; v++, newXyz++, outXyz += 4, outNormal += 4) {
            for (int k = 0; k < 3; k++)
                outXyz[k] = newXyz->xyz[k] * MD3_XYZ_SCALE;
            DecodeNormal(newXyz->normal, outNormal);
        }
        return;
    }
    const md3XyzNormal_t *oldXyz = verts + oldframe * surf->numVerts;
    // Folding the unpacking scale into the weights saves a multiply per coordinate. A backlerp of
    // 0.25 takes three quarters of the new frame and one quarter of the old.
    const float newScale = (1 - backlerp) * MD3_XYZ_SCALE;
    const float oldScale = backlerp * MD3_XYZ_SCALE;
    for (int v = 0; v < surf->numVerts; v++, newXyz++, oldXyz++, outXyz += 4, outNormal += 4) {
        float newNormal[3], oldNormal[3], normal[3];
        DecodeNormal(newXyz->normal, newNormal);
        DecodeNormal(oldXyz->normal, oldNormal);
        for (int k = 0; k < 3; k++) {
            outXyz[k] = newXyz->xyz[k] * newScale + oldXyz->xyz[k] * oldScale;
            normal[k] = newNormal[k] * (1 - backlerp) + oldNormal[k] * backlerp;
        }
        // Worked out in locals and stored once: the batch is not read back.
        const float length = std::sqrt(DotProduct(normal, normal));
        // Opposite normals can cancel to almost nothing; they are then stored unscaled to avoid a
        // division by zero.
        const float scale = length > 0.0001f ? 1 / length : 1;
        for (int k = 0; k < 3; k++)
            outNormal[k] = normal[k] * scale;
    }
}

}  // namespace

// Projects a point `radius` above the view axis at the entity's depth and returns its height on
// screen, at most 1. Sideways offset is ignored.
float ProjectRadius(float radius, const vec3_t location) {
    const float dist =
        DotProduct(tr.viewParms.ori.axis[0], location) - DotProduct(tr.viewParms.ori.axis[0], tr.viewParms.ori.origin);
    if (dist <= 0)
        return 0;
    const float p[3] = {0, std::fabs(radius), -dist};
    const float *m = tr.viewParms.projectionMatrix;
    // The matrix is stored by columns, so the y row is elements 1, 5, 9 and 13 and the w row 3, 7,
    // 11 and 15.
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    if (w == 0)
        return 0;
    const float projected = y / w;
    return projected > 1 ? 1 : projected;
}

void R_AddMD3Surfaces(trRefEntity_t *ent) {
    const model_t *mod = tr.currentModel;
    // The viewer's own body: it is left out of the normal view but drawn in portals, and it can
    // still cast the projected shadow below.
    const bool personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;

    // Capping and wrapping use the first LOD's frame count, because choosing a LOD already needs a
    // valid frame.
    const int numFrames = mod->lodData[0]->numFrames;
    if (ent->e.renderfx & RF_CAP_FRAMES) {
        if (ent->e.frame >= numFrames)
            ent->e.frame = numFrames - 1;
        if (ent->e.oldframe >= numFrames)
            ent->e.oldframe = numFrames - 1;
    } else if (ent->e.renderfx & RF_WRAP_FRAMES) {
        // A negative frame stays negative under % and is then reset by R_CheckFrames.
        ent->e.frame %= numFrames;
        ent->e.oldframe %= numFrames;
    }
    R_CheckFrames(ent, numFrames, mod);

    const int lod = R_ComputeLOD(mod, ent);
    md3Header_t *header = mod->lodData[lod] ? mod->lodData[lod] : mod->lodData[0];
    // Each LOD file carries its own frame count: one with fewer frames than
    // the first must not be read past its end.
    if (header->numFrames < numFrames)
        R_CheckFrames(ent, header->numFrames, mod);

    if (R_CullModel(header, ent) == CULL_OUT)
        return;
    // With cg_shadows at 1 or less, a personal model adds no surface below, so lighting it would
    // be wasted work.
    if (!personalModel || cg_shadows->integer > 1)
        R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_ComputeFogNum(header, ent);

    const int renderfx = ent->e.renderfx;
    md3Surface_t *surface = MD3_FirstSurface(header);
    for (int i = 0; i < header->numSurfaces; i++, surface = MD3_NextSurface(surface)) {
        shader_t *shader = R_SurfaceShader(ent, surface);
        auto *drawSurface = reinterpret_cast<surfaceType_t *>(surface);
        const bool opaque = shader->sort == static_cast<float>(SS_OPAQUE);
        // Both shadow kinds need an unfogged, opaque surface on an entity that asked for a shadow
        // plane.
        const bool shadowPlane = fogNum == 0 && (renderfx & RF_SHADOW_PLANE) && opaque;
        if (!personalModel && cg_shadows->integer == 2 && shadowPlane && !(renderfx & (RF_NOSHADOW | RF_DEPTHHACK)))
            R_AddDrawSurf(drawSurface, tr.shadowShader, 0, 0);
        if (cg_shadows->integer == 3 && shadowPlane)
            R_AddDrawSurf(drawSurface, tr.projectionShadowShader, 0, 0);
        if (!personalModel)
            R_AddDrawSurf(drawSurface, shader, fogNum, 0);
    }
}

// Appends one surface to the batch. Positions, normals, indexes and texture coordinates all count
// from the same first vertex, so numVertexes is raised last.
void RB_SurfaceMesh(md3Surface_t *surface) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    const float backlerp = ent->e.oldframe == ent->e.frame ? 0 : ent->e.backlerp;
    // Room is claimed before `first` is read, so the base index stays right if the check changes
    // the batch's counts.
    RB_CheckOverflow(surface->numVerts, surface->numTriangles * 3);

    // The front end checked the frames; a surface is never read past its own.
    const int frame = ent->e.frame >= 0 && ent->e.frame < surface->numFrames ? ent->e.frame : 0;
    const int oldframe = ent->e.oldframe >= 0 && ent->e.oldframe < surface->numFrames ? ent->e.oldframe : 0;
    const int first = tess.numVertexes;
    LerpMeshVertexes(surface, frame, oldframe, backlerp);

    const int *triangles = MD3_SurfaceArray<int>(surface, surface->ofsTriangles);
    const int numIndexes = surface->numTriangles * 3;
    for (int i = 0; i < numIndexes; i++)
        tess.indexes[tess.numIndexes + i] = static_cast<unsigned>(first + triangles[i]);
    tess.numIndexes += numIndexes;

    const md3St_t *st = MD3_SurfaceArray<md3St_t>(surface, surface->ofsSt);
    for (int v = 0; v < surface->numVerts; v++) {
        tess.texCoords[first + v][0][0] = st[v].st[0];
        tess.texCoords[first + v][0][1] = st[v].st[1];
    }
    tess.numVertexes += surface->numVerts;
}
