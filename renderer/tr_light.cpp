// Lighting of entities: the world's light grid blended at the entity's light
// origin, light styles, the scene's dynamic lights added to the directed part,
// lighting queries at a point, and the dynamic lights that reach a brush model.
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

// Works out the light on entities, at single points and on brush models. For an entity,
// R_SetupEntityLighting takes ambient light, directed light and a direction from the grid or from
// fixed values, then adds the scene's dynamic lights and turns the direction into entity space.
// The point queries run the same grid blend on a temporary entity, so dynamic lights and the
// minimum ambient are left out and the direction stays in world space. Brush models only get a
// mask of the lights that reach them, for which tr.ori must already hold the model's orientation.
constexpr int LIGHT_GRID_ENTRY_BYTES = 30;
constexpr int LIGHT_GRID_STYLES_AT = 24;  // four style numbers, 255 ends the list
constexpr byte LIGHT_GRID_NO_STYLE = 255;

// --- Dynamic lights in an entity's space -----------------------------------------------------
void R_TransformDlights(int count, dlight_t *dl, orientationr_t *ori) {
    // The dot products undo the entity's rotation only while its axes are unit length and
    // perpendicular. The result is kept in the shared light record, so it holds for the
    // orientation passed last.
    for (int i = 0; i < count; i++, dl++) {
        vec3_t delta;
        VectorSubtract(dl->origin, ori->origin, delta);
        for (int k = 0; k < 3; k++)
            dl->transformed[k] = DotProduct(delta, ori->axis[k]);
    }
}

void R_DlightBmodel(bmodel_t *bmodel, bool noLight) {
    R_TransformDlights(tr.refdef.num_dlights, tr.refdef.dlights, &tr.ori);

    int mask = 0;
    if (!noLight) {
        for (int i = 0; i < tr.refdef.num_dlights; i++) {
            const dlight_t &dl = tr.refdef.dlights[i];
            bool touches = true;
            // Box against box, axis by axis: with bounds 0 to 64 and radius 100, a light at 164
            // still touches and one at 165 does not. Near a corner this may accept a light whose
            // sphere misses the box.
            for (int k = 0; k < 3 && touches; k++)
                touches = !(dl.transformed[k] - bmodel->bounds[1][k] > dl.radius ||
                            bmodel->bounds[0][k] - dl.transformed[k] > dl.radius);
            // One bit per light, so the int mask has room for just the 32 of MAX_DLIGHTS.
            if (touches)
                mask |= 1u << i;
        }
    }
    tr.currentEntity->needDlights = mask != 0;
    tr.currentEntity->dlightBits = mask;

    // A zero mask is passed on too, so that marks from an earlier call do not stay on the
    // surfaces.
    for (int i = 0; i < bmodel->numSurfaces; i++)
        R_SetSurfaceDlightBits(bmodel->firstSurface + i, mask);
}

// --- The light grid ------------------------------------------------------------------------
static bool R_WorldHasLightGrid() { return tr.world && tr.world->lightGridData; }

// The unit direction towards the light stored in a grid entry's two angle bytes.
static void R_GridEntryDirection(const byte *entry, vec3_t dir) {
    // A byte divides the circle into 256 steps and the table into 1024, hence the 4; adding 256
    // entries, a quarter turn, gives the cosine. Bytes lat 0 and lng 64 yield (1, 0, 0); lng 0
    // points straight up whatever lat is.
    const int lat = entry[29] * 4;
    const int lng = entry[28] * 4;
    const float sinLat = tr.sinTable[lat & FUNCTABLE_MASK], cosLat = tr.sinTable[(lat + 256) & FUNCTABLE_MASK];
    const float sinLng = tr.sinTable[lng & FUNCTABLE_MASK], cosLng = tr.sinTable[(lng + 256) & FUNCTABLE_MASK];
    VectorSet(dir, cosLat * sinLng, sinLat * sinLng, cosLng);
}

// Three markers at a sample for "r_debuglight": its direction, its weight as a
// sprite and a line along the light.
static void R_AddGridDebugEntities(const vec3_t point, const vec3_t dir, float factor) {
    refEntity_t marker{};
    VectorCopy(point, marker.origin);
    VectorCopy(dir, marker.axis[0]);
    MakeNormalVectors(marker.axis[0], marker.axis[1], marker.axis[2]);
    marker.reType = 3;  // an oriented quad
    marker.radius = 2;
    marker.customShader = RE_RegisterShader("gfx/misc/debugArrow");
    memset(marker.shaderRGBA, 255, 4);
    RE_AddRefEntityToScene(&marker);

    marker.reType = RT_SPRITE;
    marker.radius = factor * 50 + 2;
    marker.customShader = RE_RegisterShader("gfx/misc/debugAmbient");
    RE_AddRefEntityToScene(&marker);

    marker.reType = 4;  // a line
    marker.radius = 1.5f;
    // The far end lies away from the light, 2 units off at weight 0 and 257 at weight 1.
    VectorMA(point, factor * -255 - 2, dir, marker.oldorigin);
    marker.customShader = RE_RegisterShader("gfx/misc/debugArrow");
    RE_AddRefEntityToScene(&marker);
}

// Needs a world with grid data unless the fullbright case returns first; the callers check this.
// The direction it leaves is in world space.
static void R_SetupEntityLightingGrid(trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_doLAGoggles) || r_fullbright->integer) {
        VectorSet(ent->ambientLight, 255, 255, 255);
        VectorSet(ent->directedLight, 255, 255, 255);
        VectorCopy(tr.sunDirection, ent->lightDir);
        return;
    }
    const world_t *world = tr.world;
    const float *lightOrigin = (ent->e.renderfx & RF_LIGHTING_ORIGIN) ? ent->e.lightingOrigin : ent->e.origin;

    int pos[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        const float v = (lightOrigin[i] - world->lightGridOrigin[i]) * world->lightGridInverseSize[i];
        // A plain cast would round towards zero; floorf keeps the fraction within 0 to 1 below
        // zero as well. A value of 2.25 gives cell 2 and fraction 0.25.
        pos[i] = static_cast<int>(floorf(v));
        frac[i] = v - floorf(v);
        if (pos[i] < 0)
            pos[i] = 0;
        else if (pos[i] > world->lightGridBounds[i] - 1)
            pos[i] = world->lightGridBounds[i] - 1;
    }

    VectorClear(ent->ambientLight);
    VectorClear(ent->directedLight);
    vec3_t direction = {0, 0, 0};
    float totalFactor = 0;

    // X runs fastest, then y, then z: in a grid 10 wide and 20 deep, cell (1, 2, 3) is 1 + 20 +
    // 600 = 621. The 64-bit steps keep large products from overflowing.
    const int64_t rowStep = world->lightGridBounds[0];
    const int64_t layerStep = rowStep * world->lightGridBounds[1];
    const int64_t base = pos[0] + pos[1] * rowStep + pos[2] * layerStep;
    for (int corner = 0; corner < 8; corner++) {
        float factor = 1;
        int64_t at = base;
        for (int i = 0; i < 3; i++) {
            // Bit i of the corner number picks the upper neighbour on axis i. Corner 5 is up in x
            // and z, so it weighs frac[0] * (1 - frac[1]) * frac[2]; the eight weights add up to
            // 1.
            if (corner & (1 << i)) {
                factor *= frac[i];
                at += i == 0 ? 1 : i == 1 ? rowStep : layerStep;
            } else {
                factor *= 1 - frac[i];
            }
        }
        if (at >= world->numGridArrayElements)
            continue;
        // An entry number past the grid data counts as a sample inside solid.
        const int entryNum = world->lightGridArray[at];
        if (entryNum >= world->numLightGridEntries)
            continue;
        const byte *entry = world->lightGridData + entryNum * LIGHT_GRID_ENTRY_BYTES;
        // Skipped before its weight is counted, so an unlit sample does not darken the blend.
        if (entry[LIGHT_GRID_STYLES_AT] == LIGHT_GRID_NO_STYLE)
            continue;

        totalFactor += factor;
        for (int k = 0; k < MAXLIGHTMAPS && entry[LIGHT_GRID_STYLES_AT + k] != LIGHT_GRID_NO_STYLE; k++) {
            const int style = entry[LIGHT_GRID_STYLES_AT + k];
            if (style >= MAX_LIGHT_STYLES)
                continue;  // a style past the table lights nothing
            const byte *styleColor = reinterpret_cast<const byte *>(&styleColors[style]);
            for (int c = 0; c < 3; c++) {
                // Ambient colours fill bytes 0 to 11 and directed ones 12 to 23, three per style.
                // A sample of 200 at weight 0.5 under a style colour of 255 adds 100.
                ent->ambientLight[c] += entry[k * 3 + c] * factor * styleColor[c] / 255.0f;
                ent->directedLight[c] += entry[12 + k * 3 + c] * factor * styleColor[c] / 255.0f;
            }
        }
        vec3_t dir;
        R_GridEntryDirection(entry, dir);
        VectorMA(direction, factor, dir, direction);

        if (r_debuglight->integer && ent->e.hModel == -1) {
            vec3_t point;
            for (int i = 0; i < 3; i++)
                point[i] = world->lightGridOrigin[i] + (pos[i] + ((corner >> i) & 1)) * world->lightGridSize[i];
            R_AddGridDebugEntities(point, dir, factor);
        }
    }

    // Samples lost inside solid are made up for by the others.
    if (totalFactor > 0 && totalFactor < 0.99f) {
        // With weights totalling 0.5, a sum of 60 becomes 120. The direction needs no such scaling
        // because it is normalized below.
        VectorScale(ent->ambientLight, 1.0f / totalFactor, ent->ambientLight);
        VectorScale(ent->directedLight, 1.0f / totalFactor, ent->directedLight);
    }
    VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
    VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);

    VectorCopy(direction, ent->lightDir);
    VectorNormalize(ent->lightDir);
}

// --- Entities ---------------------------------------------------------------------------------
void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent) {
    // Later calls for the same entity must stop here, since the results are overwritten in place
    // and lightDir changes space.
    if (ent->lightingCalculated)
        return;
    ent->lightingCalculated = 1;
    const float *lightOrigin = (ent->e.renderfx & RF_LIGHTING_ORIGIN) ? ent->e.lightingOrigin : ent->e.origin;

    if (!(refdef->rdflags & RDF_NOWORLDMODEL) && R_WorldHasLightGrid()) {
        R_SetupEntityLightingGrid(ent);
    } else {
        const float light = tr.identityLight * 150;
        VectorSet(ent->ambientLight, light, light, light);
        VectorSet(ent->directedLight, light, light, light);
        VectorCopy(tr.sunDirection, ent->lightDir);
    }

    // Added to the ambient light rather than used as a floor: at an identityLight of 0.5 it is 16,
    // or 48 with RF_MINLIGHT.
    const float minimum = tr.identityLight * ((ent->e.renderfx & RF_MINLIGHT) ? 96 : 32);
    for (int c = 0; c < 3; c++)
        ent->ambientLight[c] += minimum;

    // The direction weighted by the strength of each light that shines on it.
    vec3_t weighted;
    // Scaling by the directed strength lets the grid's direction compete with the dynamic lights
    // in proportion to brightness.
    VectorScale(ent->lightDir, VectorLength(ent->directedLight), weighted);
    for (int i = 0; i < refdef->num_dlights; i++) {
        const dlight_t &dl = refdef->dlights[i];
        vec3_t dir;
        VectorSubtract(dl.origin, lightOrigin, dir);
        const float d = VectorLength(dir);
        if (d > 0.0001f)
            VectorScale(dir, 1.0f / d, dir);
        // Falls off with the squared distance, held at its 16-unit value closer in so that it
        // stays finite. Radius 100 gives 4 at distance 200 and 625 at 16 or less.
        const float power = 16 * dl.radius * dl.radius / (d >= 16 ? d * d : 256);
        VectorMA(ent->directedLight, power, dl.color, ent->directedLight);
        VectorMA(weighted, power, dir, weighted);
    }

    // Must come before the conversion to bytes below, where larger values would not fit. Directed
    // light stays a float and is not limited here.
    for (int c = 0; c < 3; c++)
        if (ent->ambientLight[c] > tr.identityLightByte)
            ent->ambientLight[c] = static_cast<float>(tr.identityLightByte);

    if (r_debuglight->integer)
        ri.Printf(PRINT_ALL, "amb:%i  dir:%i  direction: (%4.2f, %4.2f, %4.2f)\n",
                  static_cast<int>(VectorLength(ent->ambientLight)), static_cast<int>(VectorLength(ent->directedLight)),
                  ent->lightDir[0], ent->lightDir[1], ent->lightDir[2]);

    byte *ambientInt = reinterpret_cast<byte *>(&ent->ambientLightInt);
    for (int c = 0; c < 3; c++)
        ambientInt[c] = static_cast<byte>(ent->ambientLight[c]);
    ambientInt[3] = 255;

    if (VectorLength(weighted) > 0.0001f)
        VectorNormalize(weighted);
    for (int k = 0; k < 3; k++)
        ent->lightDir[k] = DotProduct(weighted, ent->e.axis[k]);
}

// --- Queries at a point ---------------------------------------------------------------------------
static void R_LightGridAt(const vec3_t point, bool debug, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    // Zeroed renderfx makes the blend use e.origin, and a zero hModel keeps the debug markers off.
    trRefEntity_t ent{};
    VectorCopy(point, ent.e.origin);
    if (debug)
        ent.e.hModel = -1;
    R_SetupEntityLightingGrid(&ent);
    VectorCopy(ent.ambientLight, ambientLight);
    VectorCopy(ent.directedLight, directedLight);
    VectorCopy(ent.lightDir, lightDir);
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    // The output vectors are left untouched in this case.
    if (!R_WorldHasLightGrid())
        return 0;
    R_LightGridAt(point, false, ambientLight, directedLight, lightDir);
    return 1;
}

// The first ambient component is read before it is written, so callers must set it even though the
// vector is an output. Without a grid the vectors are still filled, but the answer is 0.
int RE_GetLighting(const vec3_t origin, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    if (!R_WorldHasLightGrid()) {
        VectorSet(ambientLight, 255, 255, 255);
        VectorSet(directedLight, 255, 255, 255);
        VectorCopy(tr.sunDirection, lightDir);
        return 0;
    }
    // 666 in the first ambient component asks for the grid's debug markers.
    R_LightGridAt(origin, ambientLight[0] == 666, ambientLight, directedLight, lightDir);
    return 1;
}
