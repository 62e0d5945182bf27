// The world effects: wind zones and the global wind, the weather zones that
// say where "outside" is (sampled once a map and cached in "maps/%s.weather"),
// the particle clouds of rain, snow, dust and fog that travel with the camera,
// and the text commands that make them. All state is global.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/files.h"
#include "renderer/tr_local.h"
#include "renderer/tr_weffects_probe.h"

constexpr int MAX_WIND_ZONES = 12;
constexpr int MAX_WEATHER_ZONES = 50;
constexpr int MAX_PARTICLE_CLOUDS = 5;
// Cells are 32-unit cubes. COutside::Cache writes this size as plain 16 and 32 when it works out
// sample points, so a change here has to be made there too, and the float twin below must keep the
// same value.
constexpr int POINTCACHE_CELL_SIZE = 32;
constexpr float POINTCACHE_CELL_SIZE_F = 32.0f;
// Largest cell array of one weather zone (bytes): a 16384-unit square map
// 4096 units high. Larger zones are refused rather than sampled for minutes.
constexpr int64_t MAX_WEATHER_ZONE_BYTES = 4 << 20;
// Coordinates beyond this cannot be a map's and would not convert to integers.
constexpr float MAX_WEATHER_COORD = 1 << 20;
// Upper limit for the count typed after "spacedust". It bounds both the particle array and the
// per-frame work, since Update and Render walk each particle of a cloud.
constexpr int MAX_SPACEDUST = 20000;

constexpr int CONTENTS_WATER = 0x4;
// Brush contents that mark where weather falls or is kept out. One map may use either kind but not
// both, because the cache keeps a single bit per cell and one flag for what a set bit means.
constexpr int CONTENTS_OUTSIDE = 0x10000;
constexpr int CONTENTS_INSIDE = 0x10000000;

// The cache file: little-endian 32-bit words whatever the host, a header that
// names the zones it was built for, then each zone's marking byte and words.
constexpr int WEATHER_FILE_VERSION = 2;
constexpr int WEATHER_HEADER_WORDS = 3;  // version, map checksum, zone count
constexpr int WEATHER_ZONE_WORDS = 6;    // snapped mins and maxs

static void WE_SetColor(vec4_t c, float r, float g, float b, float a) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

// Scales by 2^-31, so the result spans 0 to 1 where RAND_MAX is 2147483647. The highest values
// round up to exactly 1.0f, so 1 can come back.
static float WE_Random() { return static_cast<float>(rand()) * (1.0f / 2147483648.0f); }
static float WE_Random(float min, float max) { return min + WE_Random() * (max - min); }
// Both ends are included: for 1000 and 2000, at most 32766 * 1001 >> 15 = 1000 is added, giving
// 2000. The span must stay below about 65000 or the product overflows an int. Swapped bounds work
// as well, since the negative product shifts downwards: lo 2000 and hi 0 give 1 to 2000.
static int WE_Random(int lo, int hi) { return lo + (((rand() % 32767) * (hi + 1 - lo)) >> 15); }

// --- Wind ---------------------------------------------------------------------------------
static vec3_t mGlobalWindVelocity;
// This start value holds only until the first R_UpdateWindZones, which replaces it with the
// normalized sum of the global zones.
static vec3_t mGlobalWindDirection = {1, 0, 0};
static float mGlobalWindSpeed;

// One source of wind. A global zone blows everywhere and its bounds are not consulted; a local one
// acts only on points inside mRBounds. Durations count calls of Update, one per rendered world
// view, not milliseconds, so wind changes faster at a higher frame rate.
struct SWindZone {
    bool mGlobal;
    vec3_t mRBounds[2];
    vec3_t mRVelocity[2];  // lower and upper corner of the random target
    int mRChangeFrames[2];
    int mRCalmFrames[2];
    float mMaxDeltaVelocityPerUpdate;
    float mChanceOfDeadTime;
    vec3_t mCurrentVelocity;
    vec3_t mTargetVelocity;
    int mTargetVelocityTimeRemaining;  // -1: the velocity never changes

    // Clears the raw bytes, so the struct must stay free of members with constructors or virtual
    // functions. The time remaining ends up at 0, which makes the first Update choose a target at
    // once, while the current velocity starts from rest.
    void Initialize() {
        memset(this, 0, sizeof(*this));
        VectorSet(mRVelocity[0], -1500, -1500, -10);
        VectorSet(mRVelocity[1], 1500, 1500, 10);
        mRChangeFrames[0] = 1000;
        mRChangeFrames[1] = 2000;
        mRCalmFrames[0] = 1000;
        mRCalmFrames[1] = 3000;
        mMaxDeltaVelocityPerUpdate = 10;
        mChanceOfDeadTime = 0.3f;
    }

    // Drifts the current velocity towards a random target, then picks another when the countdown
    // runs out. With the default step of 10, going from rest to a target 1500 away takes 150
    // updates, well within the shortest default change period of 1000.
    void Update() {
        if (mTargetVelocityTimeRemaining == 0) {
            // With this chance the next period is a calm: the target becomes zero and the wind
            // dies down by the same limited steps instead of stopping at once.
            if (WE_Random() < mChanceOfDeadTime) {
                mTargetVelocityTimeRemaining = WE_Random(mRCalmFrames[0], mRCalmFrames[1]);
                VectorClear(mTargetVelocity);
            } else {
                mTargetVelocityTimeRemaining = WE_Random(mRChangeFrames[0], mRChangeFrames[1]);
                for (int k = 0; k < 3; k++)
                    mTargetVelocity[k] = WE_Random(mRVelocity[0][k], mRVelocity[1][k]);
            }
            // The update that picks a target does not move the velocity; the approach begins with
            // the next one.
            return;
        }
        // Must come before the decrement, or a constant wind would start counting down from -1. A
        // normal countdown cannot reach -1, because 0 is caught above.
        if (mTargetVelocityTimeRemaining == -1)
            return;
        mTargetVelocityTimeRemaining--;
        vec3_t delta;
        VectorSubtract(mTargetVelocity, mCurrentVelocity, delta);
        // VectorNormalize returns the old length, here the distance still to go. Capping it limits
        // the change per update, and a remainder under the cap is taken whole, so the velocity
        // lands on the target without overshooting.
        float length = VectorNormalize(delta);
        if (length > mMaxDeltaVelocityPerUpdate)
            length = mMaxDeltaVelocityPerUpdate;
        VectorMA(mCurrentVelocity, length, delta, mCurrentVelocity);
    }

    // Strict on every side: a point exactly on a face is outside, and a zone with equal bounds on
    // some axis contains nothing.
    bool Contains(const vec3_t p) const {
        for (int k = 0; k < 3; k++)
            if (!(p[k] > mRBounds[0][k] && p[k] < mRBounds[1][k]))
                return false;
        return true;
    }
};

static SWindZone mWindZones[MAX_WIND_ZONES];
static int mWindZoneCount;
// Pointers into mWindZones, which is a fixed array, so they stay valid while zones are added. Each
// entry also occupies a slot there, so this list cannot outgrow its own array. Whatever resets
// mWindZoneCount has to reset this count as well.
static SWindZone *mLocalWindZones[MAX_WIND_ZONES];
static int mLocalWindZoneCount;

// Runs once per view, before the clouds that read the result. Only global zones enter the sum, so
// opposite winds cancel; the local ones are added later, point by point. The speed is taken from
// the sum before the direction is normalized.
static void R_UpdateWindZones() {
    VectorClear(mGlobalWindVelocity);
    for (int i = 0; i < mWindZoneCount; i++) {
        mWindZones[i].Update();
        if (mWindZones[i].mGlobal)
            VectorAdd(mGlobalWindVelocity, mWindZones[i].mCurrentVelocity, mGlobalWindVelocity);
    }
    mGlobalWindSpeed = VectorLength(mGlobalWindVelocity);
    VectorCopy(mGlobalWindVelocity, mGlobalWindDirection);
    VectorNormalize(mGlobalWindDirection);
}

// --- Weather zones ------------------------------------------------------------------------
struct SWeatherZone {
    uint32_t *mPointCache;
    int mPointCacheByteSize;
    vec3_t mExtents[2];           // snapped to whole cells
    // The two corners in cell numbers, not a size: a zone from -64 to 64 holds -2 and 2 here and
    // is 4 cells wide.
    vec3_t mSize[2];              // in cells
    int mWidth, mHeight, mDepth;  // cells along x and y, 32-bit words along z

    bool Contains(const vec3_t p) const {
        for (int k = 0; k < 3; k++)
            if (!(p[k] > mExtents[0][k] && p[k] < mExtents[1][k]))
                return false;
        return true;
    }
    // Cell numbers of a point, rounded down so that negative coordinates read
    // the cell they lie in.
    void Cell(const vec3_t p, int &x, int &y, int &z) const {
        // For a zone starting at -64, x = -40 gives floor(-1.25) - (-2) = 0, the cell from -64 to
        // -32. Plain truncation would give cell 1 instead.
        x = static_cast<int>(floorf(p[0] / POINTCACHE_CELL_SIZE_F) - mSize[0][0]);
        y = static_cast<int>(floorf(p[1] / POINTCACHE_CELL_SIZE_F) - mSize[0][1]);
        z = static_cast<int>(floorf(p[2] / POINTCACHE_CELL_SIZE_F) - mSize[0][2]);
    }
    // A cell beyond the grid counts as a clear bit.
    bool Bit(int x, int y, int z) const {
        if (x < 0 || x >= mWidth || y < 0 || y >= mHeight || z < 0 || (z >> 5) >= mDepth)
            return false;
        const uint32_t word = mPointCache[x + y * mWidth + (z >> 5) * mWidth * mHeight];
        return (word >> (z & 31)) & 1;
    }
};

// Everything known about where weather falls. Zones are collected first; Cache then fills their
// bits and sets mCacheInit, after which the zone list is closed and queries read the bits instead
// of the collision model.
struct COutside {
    bool mOutsideShake;
    float mOutsidePain;
    vec3_t mSavedFogColor;
    unsigned mSavedFogColorInt;
    bool mFogColorTempActive;
    bool mCacheInit;
    SWeatherZone mWeatherZones[MAX_WEATHER_ZONES];
    int mWeatherZoneCount;
    bool mMarkedOutside;  // a set bit means outside; clear, inside

    // Frees the bit arrays before the memset wipes their pointers and the count. It also switches
    // off shake and pain and forgets any saved fog colour, and it reopens the zone list for the
    // next map.
    void Reset() {
        for (int i = 0; i < mWeatherZoneCount; i++)
            if (mWeatherZones[i].mPointCache)
                Z_Free(mWeatherZones[i].mPointCache);
        memset(this, 0, sizeof(*this));
    }

    void AddWeatherZone(const vec3_t mins, const vec3_t maxs) {
        // Once the cache is ready a new zone would have no sampled bits, so it is dropped without
        // a message, as is one that finds the table full.
        if (mCacheInit || mWeatherZoneCount == MAX_WEATHER_ZONES)
            return;
        int snapped[2][3];
        for (int k = 0; k < 3; k++) {
            const float v[2] = {mins[k], maxs[k]};
            for (int e = 0; e < 2; e++) {
                // Written as a negated range test so that a NaN, which fails every comparison, is
                // refused too. The bound also keeps the conversion to int below within range.
                if (!(v[e] > -MAX_WEATHER_COORD && v[e] < MAX_WEATHER_COORD)) {
                    ri.Printf(PRINT_WARNING, "WARNING: weather zone beyond the world refused\n");
                    return;
                }
                const int iv = static_cast<int>(v[e]);
                // Rounds the magnitude to the nearest multiple of 32 and puts the sign back, so
                // both signs round alike; the exact middle goes towards zero. 50 leaves 18, which
                // becomes -14, giving 64; -50 gives -64; 48 leaves 16 and gives 32.
                int r = abs(iv) % POINTCACHE_CELL_SIZE;
                if (r > POINTCACHE_CELL_SIZE / 2)
                    r -= POINTCACHE_CELL_SIZE;
                const int magnitude = abs(iv) - r;
                snapped[e][k] = iv < 0 ? -magnitude : magnitude;
            }
        }
        const int width = (snapped[1][0] - snapped[0][0]) / POINTCACHE_CELL_SIZE;
        const int height = (snapped[1][1] - snapped[0][1]) / POINTCACHE_CELL_SIZE;
        const int depthCells = (snapped[1][2] - snapped[0][2]) / POINTCACHE_CELL_SIZE;
        // Rounded up to whole words: 40 cells of height need (40 + 31) >> 5 = 2 words, which hold
        // 64 cells.
        const int depth = (depthCells + 31) >> 5;
        // Worked out in 64 bits, because corners near the coordinate limit give 65536 cells a side
        // and a product far beyond an int. The zone's slot is claimed only after this size has
        // passed the check, so a refused zone leaves the table unchanged.
        const int64_t bytes = static_cast<int64_t>(width) * height * depth * 4;
        if (width <= 0 || height <= 0 || depthCells <= 0 || bytes > MAX_WEATHER_ZONE_BYTES) {
            ri.Printf(PRINT_WARNING, "WARNING: weather zone (%d %d %d) to (%d %d %d) refused: empty or too large\n",
                      snapped[0][0], snapped[0][1], snapped[0][2], snapped[1][0], snapped[1][1], snapped[1][2]);
            return;
        }
        SWeatherZone &zone = mWeatherZones[mWeatherZoneCount++];
        for (int e = 0; e < 2; e++) {
            for (int k = 0; k < 3; k++) {
                zone.mExtents[e][k] = static_cast<float>(snapped[e][k]);
                zone.mSize[e][k] = static_cast<float>(snapped[e][k] / POINTCACHE_CELL_SIZE);
            }
        }
        zone.mWidth = width;
        zone.mHeight = height;
        zone.mDepth = depth;
        zone.mPointCacheByteSize = static_cast<int>(bytes);
        // Cache only ORs bits into these words and never clears any, so they have to start out as
        // zero.
        zone.mPointCache = static_cast<uint32_t *>(Z_Malloc(zone.mPointCacheByteSize, TAG_POINTCACHE, 1, 4));
    }

    // The first zone holding the point decides; outside every zone the answer
    // is that of a clear bit.
    bool CachedOutside(const vec3_t pos) const {
        for (int i = 0; i < mWeatherZoneCount; i++) {
            const SWeatherZone &zone = mWeatherZones[i];
            if (!zone.Contains(pos))
                continue;
            int x, y, z;
            zone.Cell(pos, x, y, z);
            // Compares the bit with its meaning. If set bits mark outside, a set bit answers true;
            // if they mark inside, a set bit answers false and a clear one true.
            return zone.Bit(x, y, z) == mMarkedOutside;
        }
        return !mMarkedOutside;
    }

    // A particle of at least one cell across is outside only when the block of
    // cells it covers is, within its own depth word.
    bool CachedOutside(const vec3_t pos, int width, int height) const {
        if (width < POINTCACHE_CELL_SIZE || height < POINTCACHE_CELL_SIZE)
            return CachedOutside(pos);
        for (int i = 0; i < mWeatherZoneCount; i++) {
            const SWeatherZone &zone = mWeatherZones[i];
            if (!zone.Contains(pos))
                continue;
            int x, y, z;
            zone.Cell(pos, x, y, z);
            // Half extents in whole cells: a smoke cloud of size 70 gets 2 each way, so a block of
            // 5 by 5 by 5 cells is checked. Rain is 80 high but only 1.2 wide and therefore takes
            // the single-cell path above.
            const int hw = width / POINTCACHE_CELL_SIZE, hh = height / POINTCACHE_CELL_SIZE;
            const int word = z >> 5, bit = z & 31;
            for (int b = bit - hh; b <= bit + hh; b++) {
                for (int cx = x - hw; cx <= x + hw; cx++) {
                    for (int cy = y - hw; cy <= y + hw; cy++) {
                        // Cells above or below the particle's own 32-cell word count as clear. On
                        // a map whose bits mark outside, a large particle near a word boundary is
                        // therefore reported as not outside; on one whose bits mark inside, those
                        // cells pass.
                        const bool set = b >= 0 && b <= 31 && zone.Bit(cx, cy, word * 32 + b);
                        if (set != mMarkedOutside)
                            return false;
                    }
                }
            }
            return true;
        }
        return !mMarkedOutside;
    }

    bool PointOutside(const vec3_t pos) const {
        // Before the cache exists the collision model is asked directly, and solid or water wins
        // over an outside brush. In this state a point in no marked brush is not outside, and
        // neither is any point when the collision callback is absent.
        if (!mCacheInit) {
            const int contents = ri.CM_PointContents ? ri.CM_PointContents(pos, 0) : 0;
            if (contents & (CONTENTS_SOLID | CONTENTS_WATER))
                return false;
            return (contents & CONTENTS_OUTSIDE) != 0;
        }
        return CachedOutside(pos);
    }

    void Cache();
};

static COutside mOutside;

// Copies the bytes with memcpy, so the destination needs no alignment.
static void WE_PutLong(byte *p, int v) {
    const int le = LittleLong(v);
    memcpy(p, &le, 4);
}

// Loads the bits if the file matches this map and these zones exactly. All checks come before the
// first write to mOutside, so after a false return the zones are still blank and Cache can sample
// them.
static bool WE_ReadCache(const char *fileName) {
    int f = 0;
    const int length = ri.FS_FOpenFileRead(fileName, &f, 1);
    if (!f) {
        ri.Printf(PRINT_WARNING, "( No cached weather file found, generating... )\n");
        return false;
    }
    // The exact size follows from the zones: one zone of 4 by 4 cells and one word deep takes 4 *
    // (3 + 6) header bytes, 1 marking byte and 64 bytes of words, 101 in all. Insisting on it
    // keeps the pointer walks below inside the buffer.
    int64_t expected = 4 * (WEATHER_HEADER_WORDS + WEATHER_ZONE_WORDS * mOutside.mWeatherZoneCount);
    for (int i = 0; i < mOutside.mWeatherZoneCount; i++)
        expected += 1 + mOutside.mWeatherZones[i].mPointCacheByteSize;
    bool valid = length == expected;
    byte *data = nullptr;
    if (valid) {
        data = static_cast<byte *>(Z_Malloc(length, TAG_TEMP_WORKSPACE, 0, 4));
        valid = ri.FS_Read(data, length, f) == length;
    }
    ri.FS_FCloseFile(f);
    if (valid) {
        // A changed map checksum or zone count makes the file stale, and so does a zone whose
        // snapped corners differ. Zones are compared by position, so adding the same ones in
        // another order also forces a rebuild.
        valid = ReadLittleLong(data) == WEATHER_FILE_VERSION &&
                ReadLittleLong(data + 4) == ri.Cvar_VariableIntegerValue("sv_mapChecksum") &&
                ReadLittleLong(data + 8) == mOutside.mWeatherZoneCount;
        const byte *p = data + 4 * WEATHER_HEADER_WORDS;
        for (int i = 0; valid && i < mOutside.mWeatherZoneCount; i++) {
            const SWeatherZone &zone = mOutside.mWeatherZones[i];
            for (int k = 0; k < 6; k++, p += 4)
                valid &= ReadLittleLong(p) == static_cast<int>(zone.mExtents[k / 3][k % 3]);
        }
        // Every zone's marking byte is the build's one answer, 0 or 1.
        for (int i = 0; valid && i < mOutside.mWeatherZoneCount; i++) {
            valid &= *p <= 1;
            p += 1 + mOutside.mWeatherZones[i].mPointCacheByteSize;
        }
    }
    if (!valid) {
        if (data)
            Z_Free(data);
        ri.Printf(PRINT_WARNING, "( Cached weather file \"%s\" out of date, regenerating... )\n", fileName);
        return false;
    }
    // Second walk, now storing. The words follow a single marking byte and so lie at odd offsets,
    // which is why they are read byte-wise through ReadLittleLong and not copied as an array of
    // ints.
    const byte *p = data + 4 * (WEATHER_HEADER_WORDS + WEATHER_ZONE_WORDS * mOutside.mWeatherZoneCount);
    for (int i = 0; i < mOutside.mWeatherZoneCount; i++) {
        SWeatherZone &zone = mOutside.mWeatherZones[i];
        mOutside.mMarkedOutside = *p++ != 0;
        for (int w = 0; w < zone.mPointCacheByteSize / 4; w++, p += 4)
            zone.mPointCache[w] = static_cast<uint32_t>(ReadLittleLong(p));
    }
    Z_Free(data);
    return true;
}

// Writes the cache to a temporary file first: a build that stops half way
// never leaves a file that looks whole.
void COutside::Cache() {
    // Gets the bits from the file or by sampling the collision model, and runs at most once
    // between two resets. Sampling can be slow: a zone of the largest size, 512 by 512 by 128
    // cells, takes 33554432 point queries.
    if (!tr.world || mCacheInit)
        return;
    char mapName[MAX_QPATH];
    ri.Cvar_VariableStringBuffer("mapname", mapName, sizeof(mapName));
    const char *fileName = va("maps/%s.weather", mapName);
    char finalName[MAX_QPATH + 16];
    // va hands out a shared buffer that later calls reuse, so the name is copied before anything
    // else can format a string.
    Y_strncpyz(finalName, fileName, sizeof(finalName));
    char tempName[MAX_QPATH + 16];
    Com_sprintf(tempName, sizeof(tempName), "%s.tmp", finalName);

    // A level without zones gets one over its world model first, so that its
    // cache names that zone and is read back on the next run.
    if (!mWeatherZoneCount) {
        ri.Printf(PRINT_ALL, "WARNING: No Weather Zones Encountered\n");
        AddWeatherZone(tr.world->bmodels[0].bounds[0], tr.world->bmodels[0].bounds[1]);
    }
    if (WE_ReadCache(finalName)) {
        mCacheInit = true;
        return;
    }

    const int f = ri.FS_FOpenFileWrite(tempName, 0);
    // A file that cannot be opened costs only the saving. Sampling goes on with f at 0, and each
    // later write is skipped.
    if (!f)
        ri.Printf(PRINT_WARNING, "(Unable to open weather file \"%s\" for writing!)\n", finalName);
    byte header[4 * (WEATHER_HEADER_WORDS + WEATHER_ZONE_WORDS * MAX_WEATHER_ZONES)];
    WE_PutLong(header, WEATHER_FILE_VERSION);
    WE_PutLong(header + 4, ri.Cvar_VariableIntegerValue("sv_mapChecksum"));
    WE_PutLong(header + 8, mWeatherZoneCount);
    for (int i = 0; i < mWeatherZoneCount; i++)
        for (int k = 0; k < 6; k++)
            WE_PutLong(header + 4 * (WEATHER_HEADER_WORDS + WEATHER_ZONE_WORDS * i + k),
                       static_cast<int>(mWeatherZones[i].mExtents[k / 3][k % 3]));
    if (f)
        ri.FS_Write(header, 4 * (WEATHER_HEADER_WORDS + WEATHER_ZONE_WORDS * mWeatherZoneCount), f);

    bool decided = false;
    for (int zi = 0; zi < mWeatherZoneCount; zi++) {
        SWeatherZone &zone = mWeatherZones[zi];
        for (int zw = 0; zw < zone.mDepth; zw++) {
            // Each word is sampled over its full 32 layers, so when the zone's height is no
            // multiple of 32 cells, the layers above its top are queried too.
            for (int b = 0; b < 32; b++) {
                for (int x = 0; x < zone.mWidth; x++) {
                    for (int y = 0; y < zone.mHeight; y++) {
                        // Samples the middle of the cell: in a zone starting at -64, x = 1 gives
                        // -64 + 16 + 32 = -16, the centre of the cell from -32 to 0.
                        const vec3_t point = {zone.mExtents[0][0] + 16 + 32.0f * x,
                                              zone.mExtents[0][1] + 16 + 32.0f * y,
                                              zone.mExtents[0][2] + 16 + 32.0f * (32 * zw + b)};
                        const int contents = ri.CM_PointContents(point, 0);
                        if (!(contents & (CONTENTS_OUTSIDE | CONTENTS_INSIDE)))
                            continue;
                        const bool outside = (contents & CONTENTS_OUTSIDE) != 0;
                        // The first marked brush met settles for the whole map what a set bit
                        // means. Cells without either mark stay clear and so count as the
                        // opposite.
                        if (!decided) {
                            decided = true;
                            mMarkedOutside = outside;
                        }
                        if (outside != mMarkedOutside) {
                            // Com_Error does not return, so the half-written file must be closed
                            // and deleted before the call.
                            if (f) {
                                ri.FS_FCloseFile(f);
                                FS_DeleteUserGenFile(tempName);
                            }
                            Com_Error(ERR_DROP, "Weather Effect: Both Indoor and Outdoor brushs encountered in map.\n");
                        }
                        zone.mPointCache[x + y * zone.mWidth + zw * zone.mWidth * zone.mHeight] |= 1u << b;
                    }
                }
            }
        }
    }
    if (!decided)
        mMarkedOutside = false;  // no brush of either kind: every cell clear, all outside
    if (f) {
        for (int zi = 0; zi < mWeatherZoneCount; zi++) {
            const SWeatherZone &zone = mWeatherZones[zi];
            const byte marked = mMarkedOutside ? 1 : 0;
            ri.FS_Write(&marked, 1, f);
            byte *words = static_cast<byte *>(Z_Malloc(zone.mPointCacheByteSize, TAG_TEMP_WORKSPACE, 0, 4));
            for (int w = 0; w < zone.mPointCacheByteSize / 4; w++)
                WE_PutLong(words + 4 * w, static_cast<int>(zone.mPointCache[w]));
            ri.FS_Write(words, zone.mPointCacheByteSize, f);
            Z_Free(words);
        }
        // The bits in memory are complete by now, so a failed commit is only reported and the
        // cache is still declared ready.
        if (!FS_CommitFile(f, tempName, finalName))
            ri.Printf(PRINT_WARNING, "(Unable to write weather file \"%s\"!)\n", finalName);
    }
    mCacheInit = true;
}

// --- Particle clouds ----------------------------------------------------------------------
enum : unsigned { PARTICLE_VISIBLE = 1, PARTICLE_FADEIN = 2, PARTICLE_FADEOUT = 4 };

struct SCloudParticle {
    float mAlpha;
    unsigned mFlags;
    vec3_t mPosition;
    vec3_t mVelocity;
    float mMass;
};

// Toggled by the "freeze" command alone; neither "clear" nor R_InitWorldEffects touches it. While
// it is set, wind and particles stand still but are still drawn.
static bool mFrozen;
static float mSecondsElapsed;

// A set of particles kept in a box around the camera. Initialize sets the defaults, the caller
// then adjusts the fields, and each frame Update has to run before Render, which uses the corner
// vectors it leaves behind. The object owns mParticles through a raw pointer, so it must not be
// copied.
class CParticleCloud {
public:
    ~CParticleCloud() { Reset(); }

    void Reset() {
        delete[] mParticles;
        mParticles = nullptr;
        Defaults();
    }

    void Initialize(int count, const char *texture, int vertexCount) {
        mImage = nullptr;
        // Resetting first frees an older array and restores the defaults, among them the mass
        // range read below. Masses are drawn here, so changing mMassMin or mMassMax after this
        // call has no effect on the particles.
        Reset();
        mImage = R_FindImageFile(texture, 0, 0, 0, GL_CLAMP);
        if (!mImage)
            Com_Error(ERR_DROP, "CParticleCloud: Could not texture %s", texture);
        GL_Bind(mImage);
        mParticleCount = count;
        mParticles = new SCloudParticle[count > 0 ? count : 0];
        for (int i = 0; i < count; i++) {
            SCloudParticle &p = mParticles[i];
            p.mAlpha = 0;
            p.mFlags = 0;
            VectorClear(p.mPosition);
            VectorClear(p.mVelocity);
            p.mMass = WE_Random(mMassMin, mMassMax);
        }
        mVertexCount = vertexCount;
        mGLModeEnum = vertexCount == 3 ? GL_TRIANGLES : GL_QUADS;
    }

    void Update();
    void Render();

    image_t *mImage;
    SCloudParticle *mParticles = nullptr;
    vec3_t mFallDirection, mSpawnAxis1, mSpawnAxis2;
    vec3_t mRange[2];
    vec3_t mCameraPosition, mCameraForward, mCameraLeft, mCameraUp;
    vec3_t mCornerA, mCornerB;
    int mGLModeEnum;
    bool mPlaced;
    bool mOrientWithVelocity;
    float mSpawnPlaneSize;
    float mSpawnPlaneDistance;
    vec3_t mSpawnRange[2];
    float mGravity;
    vec4_t mColor;
    int mVertexCount;
    float mWidth, mHeight;
    int mBlendMode;   // 0 additive, 1 alpha
    int mFilterMode;  // 0 linear, 1 nearest
    // Alpha gained or lost per second. Light fog at 0.1 needs 1.2 seconds to reach its 0.12, while
    // rain at 100 is fully there within one ordinary frame.
    float mFade;
    float mRotationDeltaMin, mRotationDeltaMax;
    float mRotationDelta, mRotationDeltaTarget, mRotationCurrent;
    int mRotationChangeNext;
    int mRotationChangeTimer;
    // -1 means the cloud never rotates; setting it to 0 after Initialize switches rotation on, and
    // Update then counts it down between changes of speed.
    int mRotationChangeCountdown;
    float mMassMin, mMassMax;
    // Share of the velocity kept at each update, not per second. It settles speed at 0.7 / 0.3 of
    // force over mass: rain with gravity 2000 and masses 5 to 10 ends up falling at about 467 to
    // 933 units a second.
    float mFrictionInverse;
    int mParticleCount;
    bool mWaterParticles;  // weather sensitive

private:
    void Defaults() {
        mImage = nullptr;
        mPlaced = false;
        mOrientWithVelocity = false;
        mSpawnPlaneSize = 500;
        mSpawnPlaneDistance = 500;
        VectorSet(mSpawnRange[0], -625, -625, -625);
        VectorSet(mSpawnRange[1], 625, 625, 625);
        mGravity = 300;
        mColor[0] = mColor[1] = mColor[2] = mColor[3] = 1;
        mVertexCount = 4;
        mWidth = mHeight = 1;
        mBlendMode = 0;
        mFilterMode = 0;
        mFade = 10;
        mRotationDeltaMin = -0.7f;
        mRotationDeltaMax = 0.7f;
        mRotationDelta = mRotationDeltaTarget = mRotationCurrent = 0;
        mRotationChangeNext = 2000;
        mRotationChangeTimer = 0;
        mRotationChangeCountdown = -1;
        mMassMin = 5;
        mMassMax = 10;
        mFrictionInverse = 0.7f;
        mParticleCount = 0;
        mWaterParticles = false;
        mGLModeEnum = GL_QUADS;
    }
    // One step of fading. The particle stays visible until its alpha reaches zero, then drops all
    // its flags, which is what allows Update to move it elsewhere unseen.
    void FadeOut(SCloudParticle &p, float fadeStep) {
        p.mFlags = (p.mFlags & ~PARTICLE_FADEIN) | PARTICLE_FADEOUT;
        p.mAlpha -= fadeStep;
        if (p.mAlpha <= 0) {
            p.mAlpha = 0;
            p.mFlags &= ~(PARTICLE_VISIBLE | PARTICLE_FADEIN | PARTICLE_FADEOUT);
        }
    }
};

static CParticleCloud mParticleClouds[MAX_PARTICLE_CLOUDS];
static int mParticleCloudCount;

// Works out the camera-facing corners and the box around the camera, then moves each particle and
// decides whether it fades in, fades out or is placed anew. mSecondsElapsed and the global wind
// must already be set for this frame.
void CParticleCloud::Update() {
    VectorCopy(backEnd.viewParms.ori.origin, mCameraPosition);
    VectorCopy(backEnd.viewParms.ori.axis[0], mCameraForward);
    VectorCopy(backEnd.viewParms.ori.axis[1], mCameraLeft);
    VectorCopy(backEnd.viewParms.ori.axis[2], mCameraUp);

    if (mRotationChangeCountdown == -1) {
        VectorScale(mCameraLeft, mWidth, mCameraLeft);
        VectorScale(mCameraUp, mHeight, mCameraUp);
    } else {
        if (mRotationChangeCountdown == 0) {
            mRotationDeltaTarget = WE_Random(mRotationDeltaMin, mRotationDeltaMax);
            // The defaults pass 2000 and 0, in that order, which yields 1 to 2000, so 0 to 1999
            // updates after the subtraction. The clamp keeps other settings from reaching -1,
            // which would end the rotation.
            mRotationChangeCountdown = WE_Random(mRotationChangeNext, mRotationChangeTimer) - 1;
            if (mRotationChangeCountdown < 0)
                mRotationChangeCountdown = 0;
        } else {
            mRotationChangeCountdown--;
        }
        if (fabsf(mRotationDeltaTarget - mRotationDelta) > 0.01f)
            mRotationDelta = mRotationDeltaTarget;
        mRotationCurrent += mSecondsElapsed * mRotationDelta;
        const float c = cosf(mRotationCurrent), s = sinf(mRotationCurrent);
        vec3_t left, up;
        for (int k = 0; k < 3; k++) {
            left[k] = mWidth * (c * mCameraLeft[k] - s * mCameraUp[k]);
            up[k] = mHeight * (c * mCameraUp[k] + s * mCameraLeft[k]);
        }
        VectorCopy(left, mCameraLeft);
        VectorCopy(up, mCameraUp);
    }

    VectorAdd(mCameraPosition, mSpawnRange[0], mRange[0]);
    VectorAdd(mCameraPosition, mSpawnRange[1], mRange[1]);

    if (mGravity != 0) {
        vec3_t fall;
        VectorCopy(mGlobalWindVelocity, fall);
        fall[2] -= mGravity;
        // Widens the box on the side the particles come from, so that new ones do not count as out
        // of range at once. Under plain default gravity the top rises from 625 to 875. A fall
        // slanted at 45 degrees can tilt the spawn plane's edge to about 707 above the camera,
        // which still fits.
        for (int k = 0; k < 3; k++) {
            if (fall[k] > 0.01f)
                mRange[0][k] -= mSpawnPlaneDistance / 2;
            else if (fall[k] < -0.01f)
                mRange[1][k] += mSpawnPlaneDistance / 2;
        }
        VectorCopy(fall, mFallDirection);
        VectorNormalize(mFallDirection);
        MakeNormalVectors(mFallDirection, mSpawnAxis1, mSpawnAxis2);
    }

    // A triangle hangs from its position by left and left plus up. A quad is centred on it and
    // needs both diagonals, so it is drawn twice mWidth across and twice mHeight high.
    if (mVertexCount == 3) {
        VectorAdd(mCameraLeft, mCameraUp, mCornerA);
    } else {
        VectorSubtract(mCameraLeft, mCameraUp, mCornerA);
        VectorAdd(mCameraLeft, mCameraUp, mCornerB);
    }
    // Placed after the corners are computed, so frozen particles still turn to face a moving
    // camera.
    if (mFrozen)
        return;

    const float fadeStep = mFade * mSecondsElapsed;
    for (int i = 0; i < mParticleCount; i++) {
        SCloudParticle &p = mParticles[i];
        // The first unfrozen update scatters the cloud through the whole box; otherwise all
        // particles would start at the world origin.
        if (!mPlaced)
            for (int k = 0; k < 3; k++)
                p.mPosition[k] = WE_Random(mRange[0][k], mRange[1][k]);

        vec3_t force;
        VectorCopy(mGlobalWindVelocity, force);
        force[2] -= mGravity;
        // Local wind is looked up at each particle's own position, so one cloud can be blown
        // differently in different places.
        for (int z = 0; z < mLocalWindZoneCount; z++)
            if (mLocalWindZones[z]->Contains(p.mPosition))
                VectorAdd(force, mLocalWindZones[z]->mCurrentVelocity, force);
        VectorMA(p.mVelocity, 1.0f / p.mMass, force, p.mVelocity);
        VectorScale(p.mVelocity, mFrictionInverse, p.mVelocity);
        VectorMA(p.mPosition, mSecondsElapsed, p.mVelocity, p.mPosition);

        const bool outside = mOutside.CachedOutside(p.mPosition, static_cast<int>(mWidth), static_cast<int>(mHeight));
        bool inRange = true;
        for (int k = 0; k < 3; k++)
            inRange &= p.mPosition[k] > mRange[0][k] && p.mPosition[k] < mRange[1][k];

        if (!inRange) {
            // A particle still showing is faded out where it is before being moved, so it does not
            // vanish or jump in view. Only a hidden one gets past this test.
            if (p.mFlags & PARTICLE_VISIBLE) {
                FadeOut(p, fadeStep);
                continue;
            }
            VectorClear(p.mVelocity);
            if (mGravity != 0) {
                // Falling particles start again at rest on a square that lies mSpawnPlaneDistance
                // upstream of the camera, at right angles to the fall. They stay hidden until a
                // later update finds them in range, outside and in front.
                VectorMA(mCameraPosition, -mSpawnPlaneDistance, mFallDirection, p.mPosition);
                VectorMA(p.mPosition, WE_Random(-mSpawnPlaneSize, mSpawnPlaneSize), mSpawnAxis1, p.mPosition);
                VectorMA(p.mPosition, WE_Random(-mSpawnPlaneSize, mSpawnPlaneSize), mSpawnAxis2, p.mPosition);
                continue;
            }
            // Without gravity there is no upstream side, so a particle leaving one face re-enters
            // 10 units inside the opposite one: at 630 in a box from -625 to 625 it goes to -615.
            // Being more than 500 beyond, as after a camera jump, scatters it anew, since wrapping
            // would bunch the cloud at one face.
            for (int k = 0; k < 3; k++) {
                if (p.mPosition[k] <= mRange[0][k] || p.mPosition[k] >= mRange[1][k]) {
                    const bool below = p.mPosition[k] <= mRange[0][k];
                    const float beyond = below ? mRange[0][k] - p.mPosition[k] : p.mPosition[k] - mRange[1][k];
                    if (beyond > 500) {
                        for (int j = 0; j < 3; j++)
                            p.mPosition[j] = WE_Random(mRange[0][j], mRange[1][j]);
                        break;
                    }
                    p.mPosition[k] = below ? mRange[1][k] - 10 : mRange[0][k] + 10;
                }
            }
            continue;
        }
        // Under cover a visible particle fades out and a hidden one stays hidden, but both keep
        // moving and can show again once they are back outside.
        if (!outside) {
            if (p.mFlags & PARTICLE_VISIBLE)
                FadeOut(p, fadeStep);
            continue;
        }
        vec3_t rel;
        VectorSubtract(p.mPosition, mCameraPosition, rel);
        // Distance along the view direction. Particles behind the camera fade out, and hidden ones
        // start to appear only in front of it.
        const float depth = DotProduct(rel, mCameraForward);
        if (p.mFlags & PARTICLE_VISIBLE) {
            if (depth <= 0) {
                FadeOut(p, fadeStep);
                continue;
            }
            // A particle that was fading but is wanted again turns round from its present alpha,
            // so there is no jump in brightness.
            if (p.mFlags & PARTICLE_FADEOUT)
                p.mFlags = (p.mFlags & ~PARTICLE_FADEOUT) | PARTICLE_FADEIN;
            if (p.mFlags & PARTICLE_FADEIN) {
                p.mAlpha += fadeStep;
                if (p.mAlpha >= mColor[3]) {
                    p.mAlpha = mColor[3];
                    p.mFlags &= ~PARTICLE_FADEIN;
                }
            }
        } else if (depth > 0) {
            p.mAlpha = 0;
            p.mFlags = PARTICLE_VISIBLE | PARTICLE_FADEIN;
            p.mAlpha += fadeStep;
            if (p.mAlpha >= mColor[3]) {
                p.mAlpha = mColor[3];
                p.mFlags &= ~PARTICLE_FADEIN;
            }
        }
    }
    mPlaced = true;
}

// Draws the visible particles with the corners from the last Update. mCameraLeft and the corners
// already include the cloud's size.
void CParticleCloud::Render() {
    GL_ApplyArrays();  // drawn one vertex at a time, on unit 0 alone
    GL_State(mBlendMode ? GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA
                        : GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    GL_Bind(mImage);
    ygl.Enable(GL_TEXTURE_2D);
    GL_Cull(CT_TWO_SIDED);  // through the cache, which the next batch trusts
    // Filters belong to the bound texture, so they are set after GL_Bind, and on each draw because
    // the same image may be used with another filter elsewhere.
    const float filter = mFilterMode ? GL_NEAREST : GL_LINEAR;
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    ygl.PushMatrix();
    ygl.Begin(mGLModeEnum);
    for (int i = 0; i < mParticleCount; i++) {
        const SCloudParticle &p = mParticles[i];
        if (!(p.mFlags & PARTICLE_VISIBLE))
            continue;
        // Stretches each particle along its own path: up becomes the reversed direction of travel
        // times mHeight, so a falling drop trails upwards. This overwrites mCameraUp and the
        // corners for each particle; the next Update builds them again from the view.
        if (mOrientWithVelocity) {
            VectorCopy(p.mVelocity, mCameraUp);
            VectorNormalize(mCameraUp);
            VectorScale(mCameraUp, -mHeight, mCameraUp);
            if (mVertexCount == 3) {
                VectorAdd(mCameraLeft, mCameraUp, mCornerA);
            } else {
                VectorSubtract(mCameraLeft, mCameraUp, mCornerA);
                VectorAdd(mCameraLeft, mCameraUp, mCornerB);
            }
        }
        // In alpha mode the colour is multiplied by the particle's alpha on top of the blending.
        // Rain at its full alpha of 0.5 is sent as 0.25 in all four components.
        if (mBlendMode)
            ygl.Color4f(mColor[0] * p.mAlpha, mColor[1] * p.mAlpha, mColor[2] * p.mAlpha, mColor[3] * p.mAlpha);
        else
            ygl.Color4f(mColor[0], mColor[1], mColor[2], p.mAlpha);
        vec3_t v;
        if (mVertexCount == 3) {
            ygl.TexCoord2f(1, 0);
            ygl.Vertex3fv(p.mPosition);
            VectorAdd(p.mPosition, mCameraLeft, v);
            ygl.TexCoord2f(0, 1);
            ygl.Vertex3fv(v);
            VectorAdd(p.mPosition, mCornerA, v);
            ygl.TexCoord2f(0, 0);
            ygl.Vertex3fv(v);
        } else {
            VectorSubtract(p.mPosition, mCornerB, v);
            ygl.TexCoord2f(0, 0);
            ygl.Vertex3fv(v);
            VectorSubtract(p.mPosition, mCornerA, v);
            ygl.TexCoord2f(1, 0);
            ygl.Vertex3fv(v);
            VectorAdd(p.mPosition, mCornerB, v);
            ygl.TexCoord2f(1, 1);
            ygl.Vertex3fv(v);
            VectorAdd(p.mPosition, mCornerA, v);
            ygl.TexCoord2f(0, 1);
            ygl.Vertex3fv(v);
        }
    }
    ygl.End();
    ygl.PopMatrix();
}

// Per-view entry point. It does nothing without a cloud, so a map with none never builds its
// weather cache and outside queries keep asking the collision model. The order matters: elapsed
// time, cache and wind must be ready before the first cloud updates.
void RB_RenderWorldEffects() {
    if (!tr.world || (tr.refdef.rdflags & RDF_NOWORLDMODEL) || (backEnd.refdef.rdflags & RDF_SKYBOXPORTAL) ||
        !mParticleCloudCount || (ri.CL_IsRunningInGameCinematic && ri.CL_IsRunningInGameCinematic()))
        return;
    SetViewportAndScissor();
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.LoadMatrixf(backEnd.viewParms.world.modelMatrix);

    int frameTime = backEnd.refdef.frametime;
    // Keeps the step between 1 and 1000 milliseconds, so a long stall cannot throw particles far
    // in one update and time never stands still or runs backwards.
    frameTime = frameTime < 1 ? 1 : frameTime > 1000 ? 1000 : frameTime;
    mSecondsElapsed = frameTime / 1000.0f;

    if (!mOutside.mCacheInit)
        mOutside.Cache();
    if (!mFrozen)
        R_UpdateWindZones();
    for (int i = 0; i < mParticleCloudCount; i++) {
        mParticleClouds[i].Update();
        mParticleClouds[i].Render();
    }
}

// --- Queries ------------------------------------------------------------------------------
int R_GetWindVector(float *windVector, float *atPoint) {
    VectorCopy(mGlobalWindDirection, windVector);
    if (atPoint && mLocalWindZoneCount) {
        for (int i = 0; i < mLocalWindZoneCount; i++)
            if (mLocalWindZones[i]->Contains(atPoint))
                VectorAdd(windVector, mLocalWindZones[i]->mCurrentVelocity, windVector);
        VectorNormalize(windVector);
    }
    return 1;
}

// Adds up speeds, not vectors: two winds of 800 blowing against each other count as 1600.
int R_GetWindSpeed(float &windSpeed, float *atPoint) {
    windSpeed = mGlobalWindSpeed;
    if (atPoint)
        for (int i = 0; i < mLocalWindZoneCount; i++)
            if (mLocalWindZones[i]->Contains(atPoint))
                windSpeed += VectorLength(mLocalWindZones[i]->mCurrentVelocity);
    return 1;
}

int R_GetWindGusting(float *atPoint) {
    float speed;
    R_GetWindSpeed(speed, atPoint);
    // The default constant wind of 800 is not gusting by itself; standing in a default local zone
    // as well gives 1600, which is.
    return speed > 1000.0f;
}

int R_IsOutside(float *pos) { return mOutside.PointOutside(pos); }

int R_IsShaking(float *pos) { return mOutside.mOutsideShake && mOutside.PointOutside(pos); }

float R_IsOutsideCausingPain(float *pos) {
    // mOutsidePain works as a switch here: any value but zero makes the answer 1 outdoors,
    // including the 0.1 set by acid rain.
    if (mOutside.mOutsidePain == 0)
        return 0;
    return mOutside.PointOutside(pos) ? 1.0f : 0.0f;
}

// Average over the weather-sensitive clouds of gravity / 20000: rain at 2000 gives 0.1, heavy rain
// at 2800 gives 0.14, and both together 0.12. Without such a cloud it is 0, which also avoids the
// division.
float R_GetChanceOfSaberFizz() {
    float chance = 0;
    int count = 0;
    for (int i = 0; i < mParticleCloudCount; i++) {
        if (mParticleClouds[i].mWaterParticles) {
            chance += mParticleClouds[i].mGravity / 20000.0f;
            count++;
        }
    }
    return count ? chance / count : 0;
}

// True for a cloud of any kind, so snow, sand or fog count as well.
int R_IsRaining() { return mParticleCloudCount > 0; }

int R_IsPuffing() { return 0; }

void R_AddWeatherZone(float *mins, float *maxs) { mOutside.AddWeatherZone(mins, maxs); }

// Overrides the colour of the map's global fog; black (0, 0, 0) means restore, so black cannot
// itself be set. Maps without a valid global fog are left alone.
int R_SetTempGlobalFogColor(float *color) {
    if (!tr.world || tr.world->globalFog < 0 || tr.world->globalFog >= tr.world->numfogs)
        return 1;
    fog_t &fog = tr.world->fogs[tr.world->globalFog];
    if (color[0] || color[1] || color[2]) {
        // Saves the original only on the first override. A second colour would otherwise store the
        // first override as the one to go back to.
        if (!mOutside.mFogColorTempActive) {
            VectorCopy(fog.parms.color, mOutside.mSavedFogColor);
            mOutside.mSavedFogColorInt = fog.colorInt;
            mOutside.mFogColorTempActive = true;
        }
        VectorCopy(color, fog.parms.color);
        fog.colorInt =
            ColorBytes4(color[0] * tr.identityLight, color[1] * tr.identityLight, color[2] * tr.identityLight, 1.0f);
    } else if (mOutside.mFogColorTempActive) {
        VectorCopy(mOutside.mSavedFogColor, fog.parms.color);
        fog.colorInt = mOutside.mSavedFogColorInt;
        mOutside.mFogColorTempActive = false;
    }
    return 1;
}

// --- Commands -----------------------------------------------------------------------------
bool WE_ParseVector(const char **text, int count, float *v) {
    parseSessionScope_t session;
    const char *token = COM_ParseExt(text, 0);
    if (strcmp(token, "(")) {
        ri.Printf(PRINT_ALL, "^3WARNING: missing parenthesis in weather effect\n");
        return false;
    }
    for (int i = 0; i < count; i++) {
        token = COM_ParseExt(text, 0);
        if (!token[0]) {
            ri.Printf(PRINT_ALL, "^3WARNING: missing vector element in weather effect\n");
            return false;
        }
        v[i] = static_cast<float>(atof(token));
    }
    token = COM_ParseExt(text, 0);
    if (strcmp(token, ")")) {
        ri.Printf(PRINT_ALL, "^3WARNING: missing parenthesis in weather effect\n");
        return false;
    }
    return true;
}

// Returns to a state without clouds, wind or zones. Weather zones for a new map are accepted only
// after this, because a finished cache keeps the list closed.
void R_InitWorldEffects() {
    for (int i = 0; i < mParticleCloudCount; i++)
        mParticleClouds[i].Reset();
    mParticleCloudCount = 0;
    mWindZoneCount = 0;
    mLocalWindZoneCount = 0;
    mOutside.Reset();
    VectorSet(mGlobalWindDirection, 1, 0, 0);
    mGlobalWindSpeed = 0;
}

void R_ShutdownWorldEffects() { R_InitWorldEffects(); }

// Returns null when the table is full. The slot may still hold a zone from before a "clear", so it
// is always initialized again.
static SWindZone *WE_AddWindZone(bool global) {
    if (mWindZoneCount == MAX_WIND_ZONES)
        return nullptr;
    SWindZone *zone = &mWindZones[mWindZoneCount++];
    zone->Initialize();
    zone->mGlobal = global;
    return zone;
}

// Returns null when all slots are taken; callers set their own values afterwards, since Initialize
// puts back the defaults.
static CParticleCloud *WE_AddCloud(int count, const char *texture, int vertexCount) {
    if (mParticleCloudCount == MAX_PARTICLE_CLOUDS)
        return nullptr;
    CParticleCloud *cloud = &mParticleClouds[mParticleCloudCount];
    cloud->Initialize(count, texture, vertexCount);
    mParticleCloudCount++;  // only once the texture was found
    return cloud;
}

static void WE_RainCloud(int count) {
    CParticleCloud *cloud = WE_AddCloud(count, "gfx/world/rain.jpg", 3);
    if (!cloud)
        return;
    cloud->mWidth = 1.2f;
    cloud->mHeight = 80;
    cloud->mGravity = 2000;
    cloud->mFade = 100;
    cloud->mFilterMode = 1;
    cloud->mBlendMode = 1;
    cloud->mOrientWithVelocity = true;
    cloud->mWaterParticles = true;
    WE_SetColor(cloud->mColor, 0.5f, 0.5f, 0.5f, 0.5f);
}

// The smoke clouds: rotating quads without gravity in a flat box.
static CParticleCloud *WE_SmokeCloud(int count, float size, float fade, float r, float g, float b, float a) {
    CParticleCloud *cloud = WE_AddCloud(count, "gfx/effects/alpha_smoke2b.tga", 4);
    if (!cloud)
        return nullptr;
    // Starts the rotation. With gravity off, the particles drift with the wind and wrap round the
    // box instead of being spawned above.
    cloud->mRotationChangeCountdown = 0;
    cloud->mGravity = 0;
    cloud->mWidth = cloud->mHeight = size;
    cloud->mSpawnRange[0][2] = -150;
    cloud->mSpawnRange[1][2] = 150;
    cloud->mFade = fade;
    WE_SetColor(cloud->mColor, r, g, b, a);
    cloud->mBlendMode = 1;
    return cloud;
}

static void WE_PrintHelp() {
    ri.Printf(PRINT_ALL, "Weather Effect: Please enter a valid command.\n");
    static const char *const lines[] = {"\tclear\n",
                                        "\tfreeze\n",
                                        "\tzone (mins) (maxs)\n",
                                        "\twind\n",
                                        "\tconstantwind (velocity)\n",
                                        "\tgustingwind\n",
                                        "\twindzone (mins) (maxs) (velocity)\n",
                                        "\tlightrain\n",
                                        "\train\n",
                                        "\tacidrain\n",
                                        "\theavyrain\n",
                                        "\tsnow\n",
                                        "\tspacedust\n",
                                        "\tsand\n",
                                        "\tfog\n",
                                        "\theavyrainfog\n",
                                        "\tlight_fog\n",
                                        "\toutsideshake\n",
                                        "\toutsidepain\n"};
    for (const char *line : lines)
        ri.Printf(PRINT_ALL, "%s", line);
}

// Runs one text command, ignoring case. An unknown or empty command prints the list, and a null
// pointer is ignored. Commands add to what is there, so "rain" twice makes two clouds, up to the
// limit.
void R_WorldEffectCommand(const char *command) {
    if (!command)
        return;
    parseSessionScope_t session;
    const char *token = COM_ParseExt(&command, 0);
    auto is = [&](const char *word) { return !Y_stricmp(token, word); };

    if (is("clear")) {
        // Removes clouds and wind only. Weather zones, their cache, and the shake and pain
        // switches stay as they are.
        for (int i = 0; i < mParticleCloudCount; i++)
            mParticleClouds[i].Reset();
        mParticleCloudCount = 0;
        mWindZoneCount = 0;
        mLocalWindZoneCount = 0;
    } else if (is("freeze")) {
        mFrozen = !mFrozen;
    } else if (is("zone")) {
        vec3_t mins, maxs;
        if (WE_ParseVector(&command, 3, mins) && WE_ParseVector(&command, 3, maxs))
            mOutside.AddWeatherZone(mins, maxs);
    } else if (is("wind")) {
        WE_AddWindZone(true);
    } else if (is("constantwind")) {
        if (SWindZone *zone = WE_AddWindZone(true)) {
            // The velocity is optional: when it is missing or malformed, the wind blows at 800
            // along y, which also overwrites any elements already read.
            if (!WE_ParseVector(&command, 3, zone->mCurrentVelocity))
                VectorSet(zone->mCurrentVelocity, 0, 800, 0);
            zone->mTargetVelocityTimeRemaining = -1;
        }
    } else if (is("gustingwind")) {
        if (SWindZone *zone = WE_AddWindZone(true)) {
            VectorSet(zone->mRVelocity[0], -3000, -3000, -100);
            VectorSet(zone->mRVelocity[1], 3000, 3000, 100);
            zone->mRChangeFrames[0] = 1000;
            zone->mRChangeFrames[1] = 3000;
            zone->mRCalmFrames[0] = 2000;
            zone->mRCalmFrames[1] = 4000;
            zone->mChanceOfDeadTime = 0.5f;
        }
    } else if (is("windzone")) {
        if (SWindZone *zone = WE_AddWindZone(false)) {
            if (!WE_ParseVector(&command, 3, zone->mRBounds[0]) || !WE_ParseVector(&command, 3, zone->mRBounds[1])) {
                // Gives the slot back when the bounds cannot be read. This is enough because the
                // zone is always the newest and enters the local list only at the very end.
                mWindZoneCount--;
                return;
            }
            if (!WE_ParseVector(&command, 3, zone->mCurrentVelocity))
                VectorSet(zone->mCurrentVelocity, 0, 800, 0);
            zone->mTargetVelocityTimeRemaining = -1;
            mLocalWindZones[mLocalWindZoneCount++] = zone;
        }
    } else if (is("lightrain")) {
        WE_RainCloud(500);
    } else if (is("rain")) {
        WE_RainCloud(1000);
    } else if (is("acidrain")) {
        // WE_RainCloud reports nothing back, so the count is compared: if it grew, the new cloud
        // sits at the old count; if the table was full, no existing cloud is altered and the pain
        // stays off.
        const int before = mParticleCloudCount;
        WE_RainCloud(1000);
        if (mParticleCloudCount > before) {
            CParticleCloud &cloud = mParticleClouds[before];
            cloud.mWidth = 2;
            WE_SetColor(cloud.mColor, 0.34f, 0.7f, 0.34f, 0.7f);
            mOutside.mOutsidePain = 0.1f;
        }
    } else if (is("heavyrain")) {
        const int before = mParticleCloudCount;
        WE_RainCloud(1000);
        if (mParticleCloudCount > before) {
            mParticleClouds[before].mGravity = 2800;
            mParticleClouds[before].mFade = 15;
        }
    } else if (is("snow")) {
        if (CParticleCloud *cloud = WE_AddCloud(1000, "gfx/effects/snowflake1.bmp", 4)) {
            cloud->mRotationChangeCountdown = 0;
            WE_SetColor(cloud->mColor, 0.75f, 0.75f, 0.75f, 0.75f);
            cloud->mBlendMode = 1;
            cloud->mWaterParticles = true;
        }
    } else if (is("spacedust")) {
        // Clamped as read: strtoll saturates where atoi would wrap 4294967296 round to 0.
        const char *countText = COM_ParseExt(&command, 0);
        const long long asRead = strtoll(countText, nullptr, 10);
        // 99999 becomes 20000 and -5 becomes 0, both with a warning. Text that is no number reads
        // as 0 without one, and the empty cloud still takes a slot.
        const int count = asRead < 0 ? 0 : asRead > MAX_SPACEDUST ? MAX_SPACEDUST : static_cast<int>(asRead);
        if (count != asRead)
            ri.Printf(PRINT_WARNING, "WARNING: spacedust count %s out of range, %d used\n", countText, count);
        if (CParticleCloud *cloud = WE_AddCloud(count, "gfx/effects/snowpuff1.tga", 4)) {
            cloud->mRotationChangeCountdown = 0;
            cloud->mGravity = 0;
            cloud->mWidth = cloud->mHeight = 1.2f;
            VectorSet(cloud->mSpawnRange[0], -1500, -1500, -1500);
            VectorSet(cloud->mSpawnRange[1], 1500, 1500, 1500);
            WE_SetColor(cloud->mColor, 0.75f, 0.75f, 0.75f, 0.75f);
            cloud->mBlendMode = 1;
            cloud->mWaterParticles = true;
        }
    } else if (is("sand")) {
        if (CParticleCloud *cloud = WE_SmokeCloud(400, 70, 5, 0.9f, 0.6f, 0, 0.5f))
            cloud->mBlendMode = 0;
    } else if (is("fog")) {
        WE_SmokeCloud(60, 70, 5, 0.2f, 0.2f, 0.2f, 0.2f);
    } else if (is("heavyrainfog")) {
        if (CParticleCloud *cloud = WE_SmokeCloud(70, 100, 1, 0.3f, 0.3f, 0.3f, 0.3f)) {
            cloud->mSpawnRange[0][0] = cloud->mSpawnRange[0][1] = -625;
            cloud->mSpawnRange[1][0] = cloud->mSpawnRange[1][1] = 625;
        }
    } else if (is("light_fog")) {
        WE_SmokeCloud(40, 100, 0.1f, 0.19f, 0.6f, 0.7f, 0.12f);
    } else if (is("outsideshake")) {
        mOutside.mOutsideShake = !mOutside.mOutsideShake;
    } else if (is("outsidepain")) {
        // A toggle on whatever is stored, so after acid rain the first use turns the pain off.
        mOutside.mOutsidePain = mOutside.mOutsidePain == 0 ? 1.0f : 0.0f;
    } else {
        WE_PrintHelp();
    }
}

void R_WorldEffect_f() {
    // The console command works only while this variable is not zero; R_WorldEffectCommand itself
    // makes no such check.
    if (!ri.Cvar_VariableIntegerValue("helpUsKex"))
        return;
    char temp[2048];
    ri.Cmd_ArgsBuffer(temp, sizeof(temp));
    R_WorldEffectCommand(temp);
}

// --- Probes for tests (tr_weffects_probe.h) ------------------------------------------------
int WE_ParticleCloudCount() { return mParticleCloudCount; }
// The particle probes do not check their indices, so callers must stay below the counts. The
// returned pointers lead into the live array and end with the cloud's next Reset.
int WE_ParticleCount(int cloud) { return mParticleClouds[cloud].mParticleCount; }
float *WE_ParticlePosition(int cloud, int particle) { return mParticleClouds[cloud].mParticles[particle].mPosition; }
unsigned *WE_ParticleFlags(int cloud, int particle) { return &mParticleClouds[cloud].mParticles[particle].mFlags; }
int WE_WindZoneCount() { return mWindZoneCount; }
int WE_WeatherZoneCount() { return mOutside.mWeatherZoneCount; }
bool WE_WeatherZone(int zone, float *mins, float *maxs, int *width, int *height, int *depth, int *bytes) {
    if (zone < 0 || zone >= mOutside.mWeatherZoneCount)
        return false;
    const SWeatherZone &z = mOutside.mWeatherZones[zone];
    VectorCopy(z.mExtents[0], mins);
    VectorCopy(z.mExtents[1], maxs);
    *width = z.mWidth;
    *height = z.mHeight;
    *depth = z.mDepth;
    *bytes = z.mPointCacheByteSize;
    return true;
}
bool WE_CacheReady() { return mOutside.mCacheInit; }
bool WE_Frozen() { return mFrozen; }
float WE_OutsidePain() { return mOutside.mOutsidePain; }
