// Surface sprites: grass, weeds, puffs and splashes scattered every frame
// over the triangles of a batch whose shader has a sprite stage, placed from
// a fixed table seeded by the triangle's coordinates (so they stay put),
// faded with distance, bent by the wind and handed to the quick-sprite
// batcher. Keeps the smoothed wind and the field-of-view compensation.
#include <cstdlib>

#include "renderer/tr_quicksprite.h"
#include "renderer/tr_surfacesprites_probe.h"

// A fixed table of values in [0.0088, 0.9934]: the sprites' only random source.
const float randomchart[256] = {
    0.6554f, 0.6909f, 0.4806f, 0.6218f, 0.5717f, 0.3896f, 0.0677f, 0.7356f, 0.8333f, 0.1105f, 0.6539f, 0.3089f, 0.6734f,
    0.1139f, 0.5174f, 0.4909f, 0.6020f, 0.3731f, 0.2615f, 0.3772f, 0.8217f, 0.1789f, 0.3020f, 0.6424f, 0.7863f, 0.9814f,
    0.7970f, 0.4659f, 0.5395f, 0.6247f, 0.2549f, 0.7018f, 0.7141f, 0.9732f, 0.3328f, 0.4474f, 0.7063f, 0.7373f, 0.1789f,
    0.0243f, 0.7793f, 0.0494f, 0.5970f, 0.2507f, 0.5567f, 0.5161f, 0.4001f, 0.1886f, 0.6448f, 0.7143f, 0.3090f, 0.9653f,
    0.8305f, 0.3929f, 0.7028f, 0.1324f, 0.6072f, 0.5494f, 0.6979f, 0.8989f, 0.3996f, 0.8283f, 0.6177f, 0.0247f, 0.3780f,
    0.1167f, 0.5604f, 0.3733f, 0.1564f, 0.8001f, 0.0799f, 0.0932f, 0.2027f, 0.8933f, 0.5495f, 0.4902f, 0.3793f, 0.1072f,
    0.4552f, 0.3125f, 0.3801f, 0.1296f, 0.9396f, 0.7885f, 0.4364f, 0.5655f, 0.0296f, 0.9543f, 0.1659f, 0.3524f, 0.7459f,
    0.7178f, 0.8281f, 0.1890f, 0.6966f, 0.0602f, 0.9848f, 0.0388f, 0.1667f, 0.9880f, 0.6750f, 0.0474f, 0.2465f, 0.6382f,
    0.1643f, 0.9039f, 0.4409f, 0.8578f, 0.4995f, 0.1697f, 0.7777f, 0.0125f, 0.7931f, 0.2975f, 0.1367f, 0.2236f, 0.4517f,
    0.2484f, 0.7387f, 0.7118f, 0.2863f, 0.2152f, 0.6707f, 0.5995f, 0.8757f, 0.2201f, 0.1402f, 0.5581f, 0.9812f, 0.4336f,
    0.3812f, 0.0682f, 0.2900f, 0.7231f, 0.2277f, 0.3552f, 0.4263f, 0.3828f, 0.7853f, 0.9073f, 0.6296f, 0.4783f, 0.5701f,
    0.6227f, 0.7462f, 0.8965f, 0.4067f, 0.3547f, 0.0578f, 0.4394f, 0.4560f, 0.1776f, 0.6536f, 0.9164f, 0.7865f, 0.9436f,
    0.9163f, 0.9269f, 0.6590f, 0.4990f, 0.6296f, 0.9643f, 0.0642f, 0.0368f, 0.3211f, 0.6096f, 0.6491f, 0.1247f, 0.5971f,
    0.5855f, 0.7124f, 0.8999f, 0.8203f, 0.2848f, 0.1121f, 0.7393f, 0.9170f, 0.5901f, 0.9023f, 0.0203f, 0.7440f, 0.6287f,
    0.8380f, 0.3401f, 0.7993f, 0.2499f, 0.0227f, 0.8884f, 0.6776f, 0.8075f, 0.1172f, 0.0634f, 0.0383f, 0.2788f, 0.6298f,
    0.0859f, 0.4577f, 0.9049f, 0.2596f, 0.0580f, 0.1314f, 0.7675f, 0.9209f, 0.8199f, 0.4762f, 0.2870f, 0.7601f, 0.1582f,
    0.8447f, 0.9643f, 0.3762f, 0.7354f, 0.3994f, 0.7679f, 0.6795f, 0.4336f, 0.1012f, 0.9020f, 0.8474f, 0.2798f, 0.2255f,
    0.7903f, 0.4096f, 0.6318f, 0.1466f, 0.9325f, 0.1385f, 0.1150f, 0.7273f, 0.3144f, 0.8540f, 0.4818f, 0.2991f, 0.1537f,
    0.7251f, 0.3749f, 0.3250f, 0.6596f, 0.0245f, 0.8597f, 0.8991f, 0.6210f, 0.1349f, 0.7844f, 0.2055f, 0.2856f, 0.8371f,
    0.8924f, 0.7368f, 0.6053f, 0.4057f, 0.6560f, 0.9493f, 0.2964f, 0.5697f, 0.8462f,
};

// A triangle whose grid would hold more than about 2048 candidates is
// sampled no finer than that, and a frame draws at most this many sprites:
// the count grows as one over the step squared.
constexpr float MIN_SPRITE_STEP = 1.0f / 64;
constexpr int MAX_SURFACE_SPRITES_PER_FRAME = 65536;

// Fade of each vertex of the batch being drawn, refilled on every draw call. It is deliberately
// not clamped: values above 1 or below 0 keep the interpolation across a triangle correct.
static float SSVertAlpha[SHADER_MAX_VERTEXES];
// Horizontal unit direction from the wind point to each vertex, or zero within one unit of the
// point or beyond its reach. Filled together with the force, and only while the batch's
// SSInitializedWind is clear.
static float SSVertWindDir[SHADER_MAX_VERTEXES][2];
static float SSVertWindForce[SHADER_MAX_VERTEXES];

// The view in the space of ssLastEntityDrawn, so that it can be compared directly with that
// entity's vertices.
static vec3_t ssViewOrigin, ssViewRight, ssViewUp;
static const trRefEntity_t *ssLastEntityDrawn;
static vec3_t ssfwdvector;
// The view's right vector turned by four small angles, so that neighbouring vertical sprites do
// not all stand parallel.
static vec3_t ssrightvectors[4];
static int rightvectorcount;

static float curWindSpeed;
static float curWindGust = 5.0f;
// Remaining strength of the current gust. While positive it multiplies the wind speed by 1 +
// gustLeft, and it runs down with time.
static float gustLeft;
static int nextGustTime;
static vec3_t curWindGrassDir, targetWindGrassDir;
static vec3_t curWindBlowVect, targetWindBlowVect;
static float curWindPointForce;
static vec3_t curWindPoint;
static bool curWindPointActive;
static float curWeatherAmount = 1.0f;
static int lastSSUpdateTime;

// Set once a usable field of view has been seen; from then on standardfovx and standardscalex stay
// fixed as the reference for zooming.
static bool standardfovinitialized;
static float standardfovx = 90.0f;
static float standardscalex = 1.0f;
static float rangescalefactor = 1.0f;

static bool SSUsingFog;
static bool SSAdditiveTransparency;

static int totalsurfsprites;
static int sssurfaces;
static int framesurfsprites;  // sprites of this frame, against the frame's cap

// Returns 0 to 1 inclusive where RAND_MAX is 2147483647, since the largest value rounds up to 2^31
// as a float. Only gust timing and strength may use it: placement has to repeat every frame and
// goes through Chart.
static float SSRandom() { return static_cast<float>(rand()) * (1.0f / 2147483648.0f); }

// Runs from the first sprite batch whose refdef time differs from lastSSUpdateTime, so all later
// batches at that time share the same wind, right vectors and sprite budget.
static void R_SurfaceSpriteFrameUpdate() {
    const int time = backEnd.refdef.time;
    // After the clock has gone back, nextGustTime would lie on the old time line and could hold
    // off gusts for a long while, so the gust state starts afresh.
    if (time < lastSSUpdateTime) {
        curWindSpeed = r_windSpeed->value;
        nextGustTime = 0;
        curWindGust = 5.0f;
        gustLeft = 0;
        VectorClear(curWindGrassDir);
    }
    // Forces the next draw to reload the view vectors, even when it draws the same entity as the
    // last batch of the previous frame.
    ssLastEntityDrawn = nullptr;
    framesurfsprites = 0;

    const float fov = backEnd.refdef.fov_x;
    if (!standardfovinitialized) {
        // The first field of view strictly between 50 and 135 becomes the standard. Until one
        // turns up, distances are not scaled, so starting out zoomed in does not set a wrong
        // reference.
        if (fov > 50 && fov < 135) {
            standardscalex = tanf(DEG2RAD(fov) * 0.5f);
            standardfovx = fov;
            standardfovinitialized = true;
        } else {
            standardscalex = 1.0f;
            standardfovx = 90.0f;
        }
        rangescalefactor = 1.0f;
    } else if (fov == standardfovx) {
        rangescalefactor = 1.0f;
    } else if (fov <= 135) {
        // Zooming in pushes the fade distances out in proportion to the magnification. With a
        // standard of 90 the scale is tan 45 = 1, so a view of 30 gives 1 / tan 15, about 3.73
        // times the range.
        rangescalefactor = standardscalex / tanf(DEG2RAD(fov) * 0.5f);
    } else {
        // The constant is tan 67.5, the value for 135 degrees; wider views are held there because
        // the tangent grows without bound towards 180.
        rangescalefactor = standardscalex / 2.414213562373095f;
    }

    // The right axis given a quarter turn in the horizontal plane: a right axis of (0, 1, 0)
    // yields (1, 0, 0).
    VectorSet(ssfwdvector, ssViewRight[1], -ssViewRight[0], 0);
    // Cosine and sine pairs for turns of about +10, -30, +30 and -10 degrees, mixing the right
    // axis with the horizontal vector above.
    static const float turns[4][2] = {{0.985f, 0.174f}, {0.866f, -0.5f}, {0.866f, 0.5f}, {0.985f, -0.174f}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            ssrightvectors[i][k] = turns[i][0] * ssViewRight[k] + turns[i][1] * ssfwdvector[k];

    curWeatherAmount = R_IsRaining() || R_IsPuffing() ? 1.0f : r_surfaceWeather->value;

    float speed;
    R_GetWindSpeed(speed, nullptr);
    speed *= 0.02f;
    // Weak wind has no gusts, and this branch also keeps the division below away from zero.
    if (speed < 1.0f) {
        curWindGust = 0;
    } else {
        // Scales the pause between gusts, which shortens as the wind rises. A scaled speed of 3
        // gives 100, so the next gust comes 100 to 400 seconds after the last one ends.
        curWindGust = 300 / speed;
        if (gustLeft > 0) {
            speed *= 1 + gustLeft;
            // Loses 0.4 per second, so the strongest gust of 1.5 lasts 3.75 seconds.
            gustLeft -= 0.0004f * (time - lastSSUpdateTime);
            if (gustLeft <= 0)
                nextGustTime = time + static_cast<int>(curWindGust * 1000 * (1 + 3 * SSRandom()));
        }
        // The speed has already been multiplied above, so a gust started here is first felt at the
        // next update.
        if (gustLeft <= 0 && nextGustTime <= time)
            gustLeft = 0.75f + 0.75f * SSRandom();
    }

    vec3_t windDir, angles;
    R_GetWindVector(windDir, nullptr);
    windDir[2] = 0;
    vectoangles(windDir, angles);
    // A pitch of -90 points straight up. Wind tips it over by one degree per unit of speed, to at
    // most 45 degrees: speed 20 gives -70, and anything from 45 up gives -45.
    angles[0] = speed - 90 > -45 ? -45 : speed - 90;
    angles[2] = 0;
    AngleVectors(angles, targetWindGrassDir, nullptr, nullptr);
    // Turns the direction into an offset for a blade's tip. Still air gives (0, 0, 1) and so
    // becomes zero, while a full 45 degree lean becomes about 0.71 downwind and 0.29 down.
    targetWindGrassDir[2] -= 1.0f;
    const vec3_t yawOnly = {0, angles[1], 0};
    AngleVectors(yawOnly, targetWindBlowVect, nullptr, nullptr);

    // The share of the old gap that survives this update, as a power of elapsed time so that
    // smoothing does not depend on frame rate. With a factor of 0.1, 50 ms leaves 0.9 and 100 ms
    // leaves 0.81.
    const float damp = powf(1.0f - r_windDampFactor->value, 0.02f * (time - lastSSUpdateTime));
    if (fabsf(speed - curWindSpeed) > damp)
        curWindSpeed = speed - damp * (speed - curWindSpeed);
    // Uses the speed smoothed just above, so it has to follow that step; the resulting drift
    // vector is then smoothed again as a vector.
    VectorScale(targetWindBlowVect, curWindSpeed, targetWindBlowVect);
    for (int k = 0; k < 3; k++) {
        curWindBlowVect[k] = targetWindBlowVect[k] - damp * (targetWindBlowVect[k] - curWindBlowVect[k]);
        curWindGrassDir[k] = targetWindGrassDir[k] - damp * (targetWindGrassDir[k] - curWindGrassDir[k]);
    }
    // Must come after the gust decay and the damping, which both need the previous time. Storing
    // it also marks this time as handled for RB_DrawSurfaceSprites.
    lastSSUpdateTime = time;

    if (fabsf(r_windPointForce->value - curWindPointForce) > damp)
        curWindPointForce = r_windPointForce->value - damp * (r_windPointForce->value - curWindPointForce);
    // Below this force the point is switched off, and batches skip the per-vertex wind work
    // altogether.
    if (curWindPointForce >= 0.01f) {
        VectorSet(curWindPoint, r_windPointX->value, r_windPointY->value, 0);
        curWindPointActive = true;
    } else {
        curWindPointActive = false;
    }

    // The counters still hold what was drawn since the last update, so they are printed before
    // being cleared.
    if (r_surfaceSprites->integer > 1)
        ri.Printf(PRINT_ALL, "Surfacesprites Drawn: %d, on %d surfaces\n", totalsurfsprites, sssurfaces);
    totalsurfsprites = 0;
    sssurfaces = 0;
}

// --- Sprite shapes ----------------------------------------------------------------------------
static void AddSprite(const float corners[4][3], byte light, byte alpha, float *fog) {
    // The batcher takes four floats per corner; the fourth is padding here. Corners must run round
    // the edge of the quad, as both corner builders supply them.
    float points[16];
    for (int i = 0; i < 4; i++) {
        VectorCopy(corners[i], points + 4 * i);
        points[4 * i + 3] = 0;
    }
    byte color[4] = {light, light, light, alpha};
    SQuickSprite.Add(points, color, SSUsingFog ? fog : nullptr);
}

static void SpriteRightVector(const float *loc, float width, float height, bool flattened, vec3_t right) {
    // A flattened sprite takes its heading from its x position read as degrees, so it keeps its
    // orientation in the world instead of turning with the view.
    if (flattened) {
        VectorSet(right, width * sinf(DEG2RAD(loc[0])), height * cosf(DEG2RAD(loc[0])), 0);
    } else {
        // Half the width, because the corners are placed at plus and minus this vector. A negative
        // width swaps the sides and so mirrors the image.
        VectorScale(ssrightvectors[rightvectorcount], width * 0.5f, right);
    }
}

static void VerticalCorners(const float *loc, const vec3_t top, const vec3_t right, float width, float lean,
                            float corners[4][3]) {
    VectorAdd(loc, right, corners[0]);
    VectorAdd(top, right, corners[1]);
    VectorSubtract(top, right, corners[2]);
    // Only this one top corner is pushed along the horizontal forward vector, which twists the
    // quad slightly out of its plane.
    corners[2][0] += lean * width * ssfwdvector[0];
    corners[2][1] += lean * width * ssfwdvector[1];
    VectorSubtract(loc, right, corners[3]);
}

static void RB_VerticalSurfaceSprite(float *loc, float width, float height, byte light, byte alpha, float wind,
                                     float windidle, float *fog, int hangdown, float *skew, bool flattened) {
    // Position sets the phase, so sprites in different places sway out of step; one full turn
    // takes about 4.2 seconds. Only the top is ever moved, which keeps the sprite rooted at loc.
    const float angle = (loc[0] + loc[1]) * 0.02f + tr.refdef.time * 0.0015f;
    vec3_t top = {loc[0] + skew[0], loc[1] + skew[1], 0};
    if (windidle > 0) {
        const float sway = windidle * height * 0.075f;
        top[0] += sway * cosf(angle);
        top[1] += sway * sinf(angle);
    }
    // A hanging sprite grows downwards from its root. The height has to be set before the wind is
    // applied, as the wind offset also has a vertical part.
    top[2] = hangdown ? loc[2] - height : loc[2] + height;
    if (wind > 0 && curWindSpeed > 0.001f) {
        const float bend = height * wind;
        VectorMA(top, bend, curWindGrassDir, top);
        // The flutter grows with the wind up to speed 40 and then stays level: speed 20 gives 0.2,
        // and 40 or more gives 0.4.
        const float k = curWindSpeed < 40 ? curWindSpeed * 0.01f : 0.4f;
        top[2] += sinf(2.5f * angle) * bend * 0.075f * k;
    }
    vec3_t right;
    SpriteRightVector(loc, width, height, flattened, right);
    float corners[4][3];
    VerticalCorners(loc, top, right, width, 0.2f, corners);
    AddSprite(corners, light, alpha, fog);
}

static void RB_VerticalSurfaceSpriteWindPoint(float *loc, float width, float height, byte light, byte alpha, float wind,
                                              float windidle, float *fog, int hangdown, float *skew, float *winddiffv,
                                              float windforce, bool flattened) {
    // Limits the push to one sprite height however strong the force is, and w then drives the
    // sway, push and dip below.
    const float w = windforce > 1 ? 1 : windforce;
    vec3_t top = {loc[0] + skew[0], loc[1] + skew[1], 0};
    // Idle sway stops in strong wind. Near the wind point it grows, up to double at full force.
    if (curWindSpeed < 80) {
        const float angle = (loc[0] + loc[1]) * 0.02f + tr.refdef.time * 0.0015f;
        const float sway = height * windidle * 0.1f * (1 + w);
        top[0] += sway * cosf(angle);
        top[1] += sway * sinf(angle);
    }
    top[2] = hangdown ? loc[2] - height : loc[2] + height;
    if (curWindSpeed > 0.001f)
        VectorMA(top, height * wind, curWindGrassDir, top);
    top[0] += height * w * winddiffv[0];
    top[1] += height * w * winddiffv[1];
    // Pushes the tip down as it is blown aside. At full force the dip swings between 0.6 and 0.9
    // of the height, so a sprite 20 high drops by 12 to 18; the phase depends on w, which lets the
    // ripple vary with distance from the point.
    top[2] -= height * w * (0.75f + 0.15f * sinf((tr.refdef.time + 500 * w) * 0.01f));
    vec3_t right;
    SpriteRightVector(loc, width, height, flattened, right);
    float corners[4][3];
    VerticalCorners(loc, top, right, width, 0.15f, corners);
    AddSprite(corners, light, alpha, fog);
}

static void OrientedCorners(const float *loc, float width, float height, int faceup, float corners[4][3]) {
    const float hw = width * 0.5f;
    // A face-up sprite is a level square of side width, and height plays no part. It is lifted one
    // unit so that it does not fight the surface for depth.
    if (faceup) {
        const float z = loc[2] + 1;
        VectorSet(corners[0], loc[0] + hw, loc[1] - hw, z);
        VectorSet(corners[1], loc[0] + hw, loc[1] + hw, z);
        VectorSet(corners[2], loc[0] - hw, loc[1] + hw, z);
        VectorSet(corners[3], loc[0] - hw, loc[1] - hw, z);
        return;
    }
    vec3_t top;
    // Otherwise the quad faces the viewer, with loc in the middle of its bottom edge.
    VectorMA(loc, height, ssViewUp, top);
    VectorMA(loc, hw, ssViewRight, corners[0]);
    VectorMA(top, hw, ssViewRight, corners[1]);
    VectorMA(top, -hw, ssViewRight, corners[2]);
    VectorMA(loc, -hw, ssViewRight, corners[3]);
}

static void RB_OrientedSurfaceSprite(float *loc, float width, float height, byte light, byte alpha, float *fog,
                                     int faceup) {
    float corners[4][3];
    OrientedCorners(loc, width, height, faceup, corners);
    AddSprite(corners, light, alpha, fog);
}

// Differs from the oriented sprite only in passing no fog coordinates, even when the group was
// started with a fog.
static void RB_EffectSurfaceSprite(float *loc, float width, float height, byte light, byte alpha, int faceup) {
    float corners[4][3];
    OrientedCorners(loc, width, height, faceup, corners);
    AddSprite(corners, light, alpha, nullptr);
}

// --- Placement -------------------------------------------------------------------------------
static float Chart(int k) { return randomchart[k & 255]; }

// Tests one vertex normal. With facing 0 the surface may tilt up to 60 degrees from level.
// Otherwise vertical types need a ceiling to hang from, and the others a floor within about 8
// degrees of level, since they lie flat.
static bool FacingPasses(const surfaceSpriteParms_t *ss, float z) {
    const bool vertical = ss->type == 1 || ss->type == 5;
    if (ss->facing == 0)
        return z >= 0.5f;
    return vertical ? z <= -0.5f : z >= 0.99f;
}

// Walks each triangle on a grid of barycentric weights, jitters each candidate from the table,
// then fades, sizes and draws it. A quick-sprite group is opened first, so every way out has to
// call EndGroup.
void RB_DrawSurfaceSprites(shaderStage_t *stage, shaderCommands_t *input) {
    const surfaceSpriteParms_t *ss = stage->ss;
    if (backEnd.refdef.time != lastSSUpdateTime)
        R_SurfaceSpriteFrameUpdate();

    // Fog coordinates count only in a group that has a fog to draw them with.
    if (input->fogNum && input->shader->fogPass && r_drawfog->integer) {
        SSUsingFog = true;
        SQuickSprite.StartGroup(&stage->bundle[0], stage->stateBits, input->fogNum);
    } else {
        SSUsingFog = false;
        SQuickSprite.StartGroup(&stage->bundle[0], stage->stateBits, -1);
    }
    SSAdditiveTransparency = (stage->stateBits & 0xFF) == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);

    // Vertices of other entities are in the entity's own space, so the view axes are turned into
    // that space. The result is kept until the entity or the frame changes.
    if (backEnd.currentEntity != ssLastEntityDrawn) {
        if (backEnd.currentEntity == &tr.worldEntity) {
            VectorCopy(backEnd.viewParms.ori.axis[1], ssViewRight);
            VectorCopy(backEnd.viewParms.ori.axis[2], ssViewUp);
            VectorCopy(backEnd.viewParms.ori.origin, ssViewOrigin);
        } else {
            R_WorldNormalToEntity(backEnd.viewParms.ori.axis[1], ssViewRight);
            R_WorldNormalToEntity(backEnd.viewParms.ori.axis[2], ssViewUp);
            VectorCopy(backEnd.ori.viewOrigin, ssViewOrigin);
        }
        ssLastEntityDrawn = backEnd.currentEntity;
    }

    if (ss->type < 1 || ss->type > 5) {
        SQuickSprite.EndGroup();
        sssurfaces++;
        return;
    }
    const float fadeDist = rangescalefactor * ss->fadeDist;
    const float fadeMax = rangescalefactor * ss->fadeMax;
    for (int i = 0; i < input->numVertexes; i++) {
        const float d2 = DistanceSquared(input->xyz[i], ssViewOrigin);
        // Falls linearly in squared distance, from 1 at fadeDist to 0 at fadeMax. With 1000 and
        // 2000, a vertex at 1500 gets about 0.58 and one at 500 gets 1.25.
        SSVertAlpha[i] = 1.0f - (d2 - fadeDist * fadeDist) / (fadeMax * fadeMax - fadeDist * fadeDist);
    }
    // The slice of the fade range over which a single sprite disappears: a gap of 1000 gives 0.25.
    // The negated test also turns the infinity from a zero gap into 1.
    float cut = 250.0f / (fadeMax - fadeDist);
    if (!(cut <= 1))
        cut = 1;

    const bool vertical = ss->type == 1 || ss->type == 5;
    const bool effect = ss->type == 3 || ss->type == 4;
    float density = ss->density;
    if (ss->type == 4) {
        // Density acts as a spacing, so dividing by the weather amount thins the splashes: an
        // amount of 0.5 doubles the step and leaves about a quarter of them. Leaving early keeps
        // the divisor away from zero.
        if (curWeatherAmount < 0.01f) {
            SQuickSprite.EndGroup();
            sssurfaces++;
            return;
        }
        density /= curWeatherAmount;
    }
    const bool windPoint = vertical && curWindPointActive && ss->wind > 0;
    // Computed once and reused for as long as the batch's flag stays set.
    if (windPoint && !input->SSInitializedWind) {
        for (int i = 0; i < input->numVertexes; i++) {
            const float dx = input->xyz[i][0] - curWindPoint[0], dy = input->xyz[i][1] - curWindPoint[1];
            const float d2 = dx * dx + dy * dy;
            // 562500 is 750 squared, the reach of the wind point. The force fades linearly up to
            // it, so a vertex at 375 gets half.
            if (d2 >= 562500.0f) {
                SSVertWindDir[i][0] = SSVertWindDir[i][1] = 0;
                SSVertWindForce[i] = 0;
            } else if (d2 >= 1) {
                const float d = sqrtf(d2);
                SSVertWindDir[i][0] = dx / d;
                SSVertWindDir[i][1] = dy / d;
                SSVertWindForce[i] = ss->wind * curWindPointForce * (1 - d / 750);
            } else {
                // Too close to the point for a dependable direction, so the force is full but
                // pushes to no side.
                SSVertWindDir[i][0] = SSVertWindDir[i][1] = 0;
                SSVertWindForce[i] = ss->wind * curWindPointForce;
            }
        }
        input->SSInitializedWind = 1;
    }

    for (int i = 0; i + 2 < input->numIndexes; i += 3) {
        const unsigned v0 = input->indexes[i], v1 = input->indexes[i + 1], v2 = input->indexes[i + 2];
        if (!FacingPasses(ss, input->normal[v0][2]) || !FacingPasses(ss, input->normal[v1][2]) ||
            !FacingPasses(ss, input->normal[v2][2]))
            continue;
        // Weights inside the triangle are never negative, so three faded vertices cannot yield a
        // visible sprite. The negated tests treat NaN as faded too.
        if (!(SSVertAlpha[v0] > 0) && !(SSVertAlpha[v1] > 0) && !(SSVertAlpha[v2] > 0))
            continue;
        const float *p0 = input->xyz[v0], *p1 = input->xyz[v1], *p2 = input->xyz[v2];
        // Twice the triangle's area as seen from above.
        const float area2 = fabsf((p1[1] - p0[1]) * (p2[0] - p0[0]) - (p1[0] - p0[0]) * (p2[1] - p0[1]));
        if (!(area2 > 1.0f))
            continue;  // upright walls get no sprites
        // Makes density the approximate spacing in world units whatever the triangle's size. A
        // right triangle with sides of 64 and a density of 16 gives a step of about 0.25, or some
        // ten candidates.
        float step = density * Y_rsqrt(area2);
        // Written as a negation so that NaN is caught as well; a zero step would never end the
        // loops below.
        if (!(step >= MIN_SPRITE_STEP))
            step = MIN_SPRITE_STEP;

        // Setting the low bits makes the stride odd, so repeated steps visit all 256 table entries
        // before any repeats. A sum of 100 becomes 103.
        const byte interval = static_cast<byte>(static_cast<int>(p0[0] + p1[1] + p2[2]) | 3);
        byte idx = static_cast<byte>(static_cast<int>(p0[0] + p0[1] + p1[0] + p1[1] + p2[0] + p2[1]));
        // Restarting for each triangle gives every sprite the same turn each frame, whatever was
        // drawn before.
        if (vertical)
            rightvectorcount = 0;

        for (float l = 0; l < 1.0f; l += step) {
            for (float m = 0; m < 1.0f - l; m += step) {
                if (framesurfsprites >= MAX_SURFACE_SPRITES_PER_FRAME)
                    goto done;
                const int idx0 = idx;
                int a, b, c, v;
                float pos = 0;
                float lp, mp;
                if (vertical) {
                    // Advanced before any rejection, so the turn depends only on the candidate's
                    // place in the grid.
                    rightvectorcount = (rightvectorcount + 1) & 3;
                    a = idx, b = idx + interval, c = idx + 2 * interval, v = idx + 3 * interval;
                    // How far idx moves may depend on the jitter tests but never on fade or view.
                    // All its steps therefore come before the fade test; otherwise moving the
                    // camera would reshuffle the remaining sprites.
                    idx = static_cast<byte>(idx + 2 * interval);
                    lp = l + step * Chart(a);
                    if (lp > 1.0f)
                        continue;
                    mp = m + step * Chart(b);
                    if (mp > 1.0f - lp)
                        continue;
                    idx = static_cast<byte>(idx + interval);
                } else if (ss->type == 2) {
                    a = idx, b = idx + interval, c = idx + 2 * interval, v = idx + 4 * interval;
                    idx = static_cast<byte>(idx + interval);
                    lp = l + step * Chart(a);
                    if (lp > 1.0f)
                        continue;
                    idx = static_cast<byte>(idx + interval);
                    mp = m + step * Chart(b);
                    if (mp > 1.0f - lp)
                        continue;
                    idx = static_cast<byte>(idx + 2 * interval);
                } else {
                    idx = static_cast<byte>(idx + interval);
                    // Age in lifetimes, offset per sprite by up to 10 seconds. The whole part
                    // picks a new spot for each cycle and the fraction is progress through it: an
                    // offset of 5000 at time 2300 with a duration of 1000 gives 7.3, so p is idx0
                    // + 7 and pos is 0.3.
                    const float e = (Chart(idx0) * 10000 + tr.refdef.time) / ss->fxDuration;
                    const int p = static_cast<int>(idx0 + e) & 255;
                    pos = e - static_cast<int>(e);
                    // Size comes from idx0 rather than p, so it stays the same from one cycle to
                    // the next.
                    a = p, b = p + 1, c = p + 2, v = idx0 + interval;
                    lp = l + step * Chart(a);
                    if (lp > 1.0f)
                        continue;
                    mp = m + step * Chart(b);
                    if (mp > 1.0f - lp)
                        continue;
                }
                const float np = 1.0f - lp - mp;
                const float alpha = lp * SSVertAlpha[v0] + mp * SSVertAlpha[v1] + np * SSVertAlpha[v2];
                // Each sprite has its own threshold, which thins a field gradually instead of
                // dimming it as a whole. With cut 0.25 and a table value of 0.5, the sprite is
                // full at alpha 0.625, half faded at 0.5 and gone at 0.375.
                float fade = 1.0f - ((1.0f - cut) * Chart(c) + cut - alpha) / cut;
                if (!(fade > 0))
                    continue;
                if (fade > 1)
                    fade = 1;
                vec3_t loc;
                for (int k = 0; k < 3; k++)
                    loc[k] = lp * p0[k] + mp * p1[k] + np * p2[k];
                // Only the third colour channel is read, and it serves as a grey level.
                float light =
                    lp * input->vertexColors[v0][2] + mp * input->vertexColors[v1][2] + np * input->vertexColors[v2][2];
                float fog[2];
                for (int k = 0; k < 2; k++)
                    fog[k] = lp * input->svarsTexcoords[0][v0][k] + mp * input->svarsTexcoords[0][v1][k] +
                             np * input->svarsTexcoords[0][v2][k];

                float width = ss->width * (1 + Chart(v) * ss->variance[0]);
                float height = ss->height * (1 + Chart(v) * ss->variance[1]);
                if (effect) {
                    width *= 1 + pos * ss->fxGrow[0];
                    height *= 1 + pos * ss->fxGrow[1];
                    const float range = ss->fxAlphaEnd - ss->fxAlphaStart;
                    float effectAlpha;
                    // An effect that ends nearly invisible also begins that way: alpha goes from
                    // the end value to the start value at mid-life and back, so it does not pop
                    // in. Others run straight from start to end.
                    if (ss->fxAlphaEnd < 0.05f && ss->width >= 0.1f && ss->height >= 0.1f)
                        effectAlpha = ss->fxAlphaStart + 2 * range * fabsf(pos - 0.5f);
                    else
                        effectAlpha = ss->fxAlphaStart + range * pos;
                    fade *= effectAlpha;
                    if (ss->wind > 0 && curWindSpeed > 0.001f)
                        VectorMA(loc, pos * ss->wind, curWindBlowVect, loc);
                }
                // Mirrors a fixed part of the sprites for variety.
                if (Chart(v + 1) > 0.5f)
                    width = -width;
                // Widens sprites as they thin out, to keep the cover looking full: a fadeScale of
                // 2 at alpha 0.5 doubles the width.
                if (ss->fadeScale != 0 && alpha < 1)
                    width *= 1 + ss->fadeScale * (1 - alpha);

                byte alphaByte, lightByte;
                // With one-plus-one blending alpha has no effect on the result, so the fade has to
                // darken the colour instead. A light of 200 at fade 0.5 gives (100 + 128) * 0.5 =
                // 114.
                if (SSAdditiveTransparency) {
                    alphaByte = 255;
                    const float lit = (light * 0.5f + 128) * fade;
                    lightByte = static_cast<byte>(lit < 0 ? 0 : lit > 255 ? 255 : lit);
                } else {
                    // The effect alpha may have taken fade outside 0 to 1, hence the clamp before
                    // the byte cast.
                    const float a8 = fade * 255;
                    alphaByte = static_cast<byte>(a8 < 0 ? 0 : a8 > 255 ? 255 : a8);
                    lightByte = static_cast<byte>(light);
                }
                totalsurfsprites++;
                framesurfsprites++;

                if (vertical) {
                    vec3_t skew = {0, 0, 0};
                    if (ss->vertSkew != 0) {
                        // Maps the table value to -1 to 1, so the tip shifts by at most vertSkew
                        // times the height on each axis.
                        skew[0] = (2 * Chart(v + 2) - 1) * ss->vertSkew * height;
                        skew[1] = (2 * Chart(v + 3) - 1) * ss->vertSkew * height;
                    }
                    const float force =
                        windPoint ? lp * SSVertWindForce[v0] + mp * SSVertWindForce[v1] + np * SSVertWindForce[v2] : 0;
                    // Sprites out of the point's reach take the plain path, which bends them by
                    // the general wind alone.
                    if (force > 0) {
                        float diff[2];
                        for (int k = 0; k < 2; k++)
                            diff[k] = lp * SSVertWindDir[v0][k] + mp * SSVertWindDir[v1][k] + np * SSVertWindDir[v2][k];
                        RB_VerticalSurfaceSpriteWindPoint(loc, width, height, lightByte, alphaByte, ss->wind,
                                                          ss->windIdle, fog, ss->facing, skew, diff, force,
                                                          ss->type == 5);
                    } else {
                        RB_VerticalSurfaceSprite(loc, width, height, lightByte, alphaByte, ss->wind, ss->windIdle, fog,
                                                 ss->facing, skew, ss->type == 5);
                    }
                } else if (ss->type == 2) {
                    RB_OrientedSurfaceSprite(loc, width, height, lightByte, alphaByte, fog, ss->facing);
                } else {
                    RB_EffectSurfaceSprite(loc, width, height, lightByte, alphaByte, ss->facing);
                }
            }
        }
    }
// Reached both when the triangles run out and when the frame's cap stops the loops, so the group
// is closed either way.
done:
    SQuickSprite.EndGroup();
    sssurfaces++;
}

// --- Probes for tests (tr_surfacesprites_probe.h) -------------------------------------------
float SS_RangeScaleFactor() { return rangescalefactor; }
// Clearing the update time as well makes the next draw at a nonzero time run the frame update,
// which can then take a new standard field of view.
void SS_ResetFieldOfView() {
    standardfovinitialized = false;
    standardfovx = 90.0f;
    standardscalex = 1.0f;
    rangescalefactor = 1.0f;
    lastSSUpdateTime = 0;
}
