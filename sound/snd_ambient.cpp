// Ambient sound sets: the sets of "sound/sound.txt" that the client game has
// named (the precache list), loaded into the group aSets; every frame the
// general set of the listener's area (cross-faded over a second when it
// changes), local sets at entity origins, and the sub-waves of brush models.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/files.h"
#include "common/y_math.h"
#include "common/zone.h"
#include "sound/snd_local.h"

// Turns a text description of ambient sets into zone-allocated records and plays them against the
// client's clock. AS_Init has to run before names are collected, and the names have to be in
// before AS_ParseSets reads the file; the playing functions then look sets up by name in aSets.
// S_UpdateAmbientSet keeps its cross-fade in currentSet, oldSet and the sets' own setVolume, while
// S_AddLocalSet stores no time and hands the last start back to its caller. Looped waves are
// submitted again on each call, sub-waves when a random interval has passed. The parser functions
// share one cursor, parsePos, over parseBuffer.
CSetGroup *aSets;
int currentSet = -1;
int oldSet = -1;
// Belongs to the current slot, not to a set: a set that becomes current takes over the wait
// already running.
static int currentSetTime;
static int oldSetTime;
static char *parseBuffer;
static int parsePos;
static int parseSize;
// Shared by FirstWord and ReadInt, so a word returned from it holds only until the next of these
// calls.
static char tempBuffer[1024];
// Null until AS_Init points it at the list in TheNamePrecache, which outlives the group.
static std::map<std::string, unsigned char, AmbientNameLess> *pMap;

static const char *const SOUND_SETS_FILE = "sound/sound.txt";
constexpr int SET_NAME_BYTES = 64;
// Word limits of the file: any word, a looped wave, a sub-wave folder and name.
constexpr int WORD_BYTES = 1024;
constexpr int LOOPED_WAVE_BYTES = 256;
constexpr int SUBWAVE_DIR_BYTES = 512;
constexpr int SUBWAVE_NAME_BYTES = 260;
// Draws run from 0 to 32766, so a draw times n, shifted right by 15, stays below n: with 3 waves
// the largest draw gives 98298 >> 15 = 2, the last index.
constexpr int RANDOM_RANGE = 32767;

// The values index setTypeNames and the rows of keywordAllowed, so the three must keep one order.
enum setType_t { SET_GENERAL, SET_LOCAL, SET_BMODEL };
static const char *const setTypeNames[] = {"generalSet", "localSet", "bmodelSet"};

// KW_NONE doubles as the number of real keywords and must stay last; the others index keywordNames
// and the columns of keywordAllowed.
enum keyword_t { KW_TIME_BETWEEN_WAVES, KW_SUBWAVES, KW_LOOPED_WAVE, KW_VOL_RANGE, KW_RADIUS, KW_NONE };
static const char *const keywordNames[] = {"timeBetweenWaves", "subWaves", "loopedWave", "volRange", "radius"};
// Which keywords each set type takes; any other word ends the set.
static const bool keywordAllowed[3][KW_NONE] = {
    {true, true, true, true, false},
    {true, true, true, true, true},
    {false, true, false, false, false},
};

// A function-local static is built on the first call, so the list does not depend on the order in
// which globals are constructed.
static std::map<std::string, unsigned char, AmbientNameLess> &TheNamePrecache() {
    static std::map<std::string, unsigned char, AmbientNameLess> names;
    return names;
}

static bool NameTooLong(const char *name, const char *caller) {
    // 63 characters still pass; a 64th would leave no room for the terminator.
    if (strlen(name) < static_cast<size_t>(SET_NAME_BYTES))
        return false;
    Com_Printf("^3WARNING: %s: ambient set name \"%s\" is too long\n", caller, name);
    return true;
}

// --- The group --------------------------------------------------------------------

ambientSet_t *CSetGroup::AddSet(const char *name) {
    // Fields not set below, subWaveCount among them, are later read as they came from Z_Malloc, so
    // the block has to arrive zeroed.
    ambientSet_t *set = static_cast<ambientSet_t *>(Z_Malloc(sizeof(ambientSet_t), TAG_AMBIENTSET, 1));
    Y_strncpyz(set->name, name, sizeof(set->name));
    set->waveIntervalMin = 10;
    set->waveIntervalMax = 25;
    set->volumeMin = 255;
    set->volumeMax = 255;
    set->radius = 250;
    set->setVolume = 255;
    // The id equals the set's position in setList, which lets GetSet(int) index the list directly;
    // setCount and the list must therefore grow and empty together.
    set->setId = setCount++;
    setList.push_back(set);
    // A second set of the same name replaces the first in the map, while both stay in the list and
    // are freed from there.
    setMap[set->name] = set;
    return set;
}

ambientSet_t *CSetGroup::GetSet(const char *name) {
    // The null test comes first because NameTooLong measures the string.
    if (!name || NameTooLong(name, "GetSet"))
        return nullptr;
    auto found = setMap.find(name);
    return found == setMap.end() ? nullptr : found->second;
}

ambientSet_t *CSetGroup::GetSet(int id) {
    // An id of -1, the mark for "no set", comes out as null here, so callers may pass oldSet
    // unchecked.
    if (id < 0 || id >= setCount || setList.empty())
        return nullptr;
    return setList[id];
}

void CSetGroup::Free() {
    // List and map hold the same pointers; the list owns them, so the sets are freed through it
    // alone.
    for (ambientSet_t *set : setList)
        Z_Free(set);
    setList.clear();
    setMap.clear();
    setCount = 0;
}

void AS_Init() {
    if (aSets)
        return;
    pMap = &TheNamePrecache();
    aSets = new CSetGroup();
}

void AS_Free() {
    if (aSets) {
        aSets->Free();
        delete aSets;
    }
    aSets = nullptr;
    // Ids start at 0 again in the next group, so a kept id would point at an unrelated set.
    currentSet = oldSet = -1;
    currentSetTime = oldSetTime = 0;
}

// The group stays, empty, and so does the precache list's map itself.
void AS_FreePartial() {
    if (aSets)
        aSets->Free();
    currentSet = oldSet = -1;
    currentSetTime = oldSetTime = 0;
    if (pMap)
        pMap->clear();
}

void AS_AddPrecacheEntry(const char *name) {
    // Names offered before AS_Init are dropped without a message.
    if (!pMap)
        return;
    if (!Y_stricmp(name, "#clear")) {
        pMap->clear();
        // With no current set, the next S_UpdateAmbientSet sees a change and fades its set in from
        // 0.
        currentSet = oldSet = -1;
        return;
    }
    if (NameTooLong(name, "AS_AddPrecacheEntry"))
        return;
    (*pMap)[name] = 1;
}

// --- Reading the file -------------------------------------------------------------

static bool AtLineEnd(int at) { return at >= parseSize || parseBuffer[at] == '\n' || parseBuffer[at] == '\r'; }
static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next word of the current line into out (cut to size − 1 characters;
// the rest of a longer word is passed over). Empty at the line's end.
static const char *ReadWord(char *out, int size) {
    while (parsePos < parseSize && IsBlank(parseBuffer[parsePos]))
        parsePos++;
    int length = 0;
    while (!AtLineEnd(parsePos) && !IsBlank(parseBuffer[parsePos])) {
        if (length < size - 1)
            out[length++] = parseBuffer[parsePos];
        parsePos++;
    }
    out[length] = 0;
    return out;
}

// Passes over empty lines and leading blanks to the first word of a line.
static void SkipToLineStart() {
    // The cast keeps bytes above 127 from comparing as negative, and so as blanks, where char is
    // signed.
    while (parsePos < parseSize && static_cast<unsigned char>(parseBuffer[parsePos]) <= ' ')
        parsePos++;
}

static const char *FirstWord() {
    SkipToLineStart();
    return ReadWord(tempBuffer, WORD_BYTES);
}

// Past the end of the current line: its line feed or carriage return.
static void NextLine() {
    // With a carriage return and line feed pair this stops between the two; SkipToLineStart passes
    // over the line feed left behind.
    while (!AtLineEnd(parsePos))
        parsePos++;
    if (parsePos < parseSize)
        parsePos++;
}

// A missing word reads as 0, since atoi gets an empty string.
static int ReadInt() { return atoi(ReadWord(tempBuffer, WORD_BYTES)); }

static void ReadRange(int *low, int *high) {
    *low = ReadInt();
    *high = ReadInt();
    // Puts the ends in order, so DrawInterval's span is at least 1. "25 10" becomes 10 to 25, and
    // a lone "10" becomes 0 to 10, because the missing second number reads as 0.
    if (*low > *high) {
        int swap = *low;
        *low = *high;
        *high = swap;
    }
}

static void ParseSubWaves(ambientSet_t *set) {
    char dir[SUBWAVE_DIR_BYTES];
    // The first word is the folder, the rest of the line the waves: "subWaves wind gust1 gust2"
    // registers sound/wind/gust1.wav and sound/wind/gust2.wav.
    ReadWord(dir, sizeof(dir));
    char wave[SUBWAVE_NAME_BYTES];
    while (ReadWord(wave, sizeof(wave))[0]) {
        // Names beyond the array's size are still read, to reach the end of the line, but not
        // registered.
        if (set->subWaveCount < MAX_WAVES_PER_GROUP)
            set->subWaves[set->subWaveCount++] = S_RegisterSound(va("sound/%s/%s.wav", dir, wave));
    }
}

// The set's keyword lines; leaves parsePos at the first line it does not take.
static void ParseSetBody(ambientSet_t *set, setType_t type) {
    while (parsePos < parseSize) {
        int lineStart = parsePos;
        // The word lies in tempBuffer, which ReadInt overwrites, so it is turned into a keyword
        // number before a value is read.
        const char *word = FirstWord();
        int keyword = KW_NONE;
        for (int k = 0; k < KW_NONE; k++) {
            if (!Y_stricmp(word, keywordNames[k]))
                keyword = k;
        }
        if (keyword == KW_NONE || !keywordAllowed[type][keyword]) {
            // Rewinding hands the line back to ParseSets, which may find the next set's heading on
            // it.
            parsePos = lineStart;
            return;
        }
        switch (keyword) {
        case KW_TIME_BETWEEN_WAVES:
            ReadRange(&set->waveIntervalMin, &set->waveIntervalMax);
            break;
        case KW_SUBWAVES:
            ParseSubWaves(set);
            break;
        case KW_LOOPED_WAVE: {
            char wave[LOOPED_WAVE_BYTES];
            ReadWord(wave, sizeof(wave));
            set->loopedWave = S_RegisterSound(va("sound/%s.wav", wave));
            break;
        }
        case KW_VOL_RANGE:
            ReadRange(&set->volumeMin, &set->volumeMax);
            break;
        case KW_RADIUS:
            set->radius = ReadInt();
            break;
        }
        NextLine();
    }
}

// The header ends at the first "type" line, which must name "ambientSet".
static void ParseHeader() {
    // Serves as a check only, since ParseSets starts again from the top of the file. A file
    // without a "type" line passes.
    parsePos = 0;
    while (parsePos < parseSize) {
        int lineStart = parsePos;
        if (!Y_stricmp(FirstWord(), "type")) {
            parsePos = lineStart;
            FirstWord();
            char kind[WORD_BYTES];
            ReadWord(kind, sizeof(kind));
            if (Y_stricmp(kind, "ambientSet")) {
                // Com_Error does not come back here, so the file buffer has to be released first.
                FS_FreeFile(parseBuffer);
                parseBuffer = nullptr;
                Com_Error(ERR_DROP, "AS_ParseHeader: Set type \"%s\" is not a valid set type!\n", kind);
            }
            return;
        }
        NextLine();
    }
}

// One pass over the whole file for one set type. The type word is matched with its exact case,
// unlike the keywords.
static void ParseSets(setType_t type) {
    const char *typeName = setTypeNames[type];
    size_t typeLength = strlen(typeName);
    parsePos = 0;
    while (parsePos < parseSize) {
        SkipToLineStart();
        // The length test keeps the comparison inside the buffer when the file ends in the middle
        // of a word.
        if (parsePos + static_cast<int>(typeLength) <= parseSize &&
            !strncmp(parseBuffer + parsePos, typeName, typeLength)) {
            parsePos += static_cast<int>(typeLength);
            if (parsePos < parseSize && !AtLineEnd(parsePos))
                parsePos++;
            char name[WORD_BYTES];
            ReadWord(name, sizeof(name));
            NextLine();
            // The body of a set nobody asked for needs no skipping of its own: its keyword lines
            // do not start with the type name and fall through to NextLine.
            if (name[0] && (strlen(name) >= static_cast<size_t>(SET_NAME_BYTES) || !pMap->count(name)))
                continue;
            ParseSetBody(aSets->AddSet(name), type);
            continue;
        }
        NextLine();
    }
}

void AS_ParseSets() {
    if (!Cvar_Get("s_initsound", "1", 0)->integer)
        return;
    // ParseSets uses pMap and aSets without testing them, so both must exist from here on.
    AS_Init();
    parseSize = FS_ReadFile(SOUND_SETS_FILE, reinterpret_cast<void **>(&parseBuffer));
    if (parseSize <= 0 || !parseBuffer) {
        if (parseBuffer)
            FS_FreeFile(parseBuffer);
        parseBuffer = nullptr;
        parseSize = 0;
        Com_Printf("^3WARNING: Couldn't load ambient sound sets from %s\n", SOUND_SETS_FILE);
        return;
    }
    ParseHeader();
    // Separate passes number the general sets first, then the local ones, then those of brush
    // models.
    for (setType_t type : {SET_GENERAL, SET_LOCAL, SET_BMODEL})
        ParseSets(type);
    FS_FreeFile(parseBuffer);
    parseBuffer = nullptr;
    parseSize = parsePos = 0;

    // The buffer is already released, as this check may end in Com_Error. The error waits until
    // the loop is done, so the console lists every missing name.
    int missing = 0;
    for (const auto &entry : *pMap) {
        if (!aSets->GetSet(entry.first.c_str())) {
            Com_Printf("^1ERROR: AS_ParseSets: Unable to find ambient soundset \"%s\"!\n", entry.first.c_str());
            missing++;
        }
    }
    if (missing)
        Com_Error(ERR_DROP, "....%d missing sound sets! (see above)\n", missing);
}

// --- Playing ----------------------------------------------------------------------

static int DrawRandom() { return rand() % RANDOM_RANGE; }

// waveIntervalMin to waveIntervalMax seconds, in milliseconds.
static int64_t DrawInterval(const ambientSet_t *set) {
    // With 10 to 25 seconds the span is 16; the largest draw adds 15, giving 25000 ms, so both
    // ends can occur.
    int64_t span = static_cast<int64_t>(set->waveIntervalMax) - set->waveIntervalMin + 1;
    return (set->waveIntervalMin + ((DrawRandom() * span) >> 15)) * 1000;
}

// A sub-wave's volume from the set's range scaled by volume / 255.
static int SubWaveVolume(const ambientSet_t *set, int volume, int r2) {
    // For volume 128 and a range of 100 to 200 the scaled ends are 50 and 100; a draw of 16384
    // adds 16384 * 51 >> 15 = 25, giving 75.
    float f = static_cast<float>(volume) / 255.0f;
    int lo = static_cast<int>(set->volumeMin * f), hi = static_cast<int>(set->volumeMax * f);
    return static_cast<unsigned char>(lo + ((r2 * (static_cast<int64_t>(hi) - lo + 1)) >> 15));
}

static void AS_PlayAmbientSet(const vec3_t origin, ambientSet_t *set, int *lastTime) {
    if (set->loopedWave)
        S_AddAmbientLoopingSound(origin, static_cast<unsigned char>(set->setVolume), set->loopedWave);
    int now = CL_RealTime();
    // The interval is drawn anew on each call, so frequent calls favour the short end of the
    // range. The 64-bit difference cannot overflow.
    if (now - static_cast<int64_t>(*lastTime) < DrawInterval(set))
        return;
    *lastTime = now;
    int volume = SubWaveVolume(set, set->setVolume, DrawRandom());
    // A volRange above 255 could lift the sub-wave over the set's faded volume; this holds it
    // down.
    if (set->setVolume < volume)
        volume = set->setVolume;
    if (!set->subWaveCount)
        return;
    int wave = (set->subWaveCount * DrawRandom()) >> 15;
    // Entity 0 on the ambient channel: S_PickChannel makes a new sub-wave replace the previous one
    // started this way.
    S_StartAmbientSound(origin, 0, static_cast<unsigned char>(volume), set->subWaves[wave]);
}

// Rises from 0 to 255 in 1000 ms: 127 after 500 ms. Later times exceed 255, so callers clamp.
static int FadeVolume(int now, int since) { return static_cast<int>((now - since) / 1000.0f * 255); }

void S_UpdateAmbientSet(const char *name, const vec3_t listenerOrigin) {
    if (!aSets)
        return;
    ambientSet_t *set = aSets->GetSet(name);
    if (!set)
        return;
    int now = CL_RealTime();
    if (set->setId != currentSet) {
        oldSet = currentSet;
        currentSet = set->setId;
        if (!aSets->setCount)
            return;
        // On the very first set oldSet is -1 and nothing fades out.
        if (ambientSet_t *old = aSets->GetSet(oldSet)) {
            old->setVolume = 255;
            old->setVolumeTime = now;
        }
        set->setVolume = 0;
        set->setVolumeTime = now;
    }
    if (set->setVolume <= 254) {
        int volume = FadeVolume(now, set->setVolumeTime);
        set->setVolume = volume > 255 ? 255 : volume < 0 ? 0 : volume;
    }
    ambientSet_t *old = oldSet != -1 ? aSets->GetSet(oldSet) : nullptr;
    if (old && old->setVolume > 0) {
        old->setVolume = 255 - FadeVolume(now, old->setVolumeTime);
        // Once silent, the old set is dropped before the playing step below, so its loop is not
        // submitted at volume 0.
        if (old->setVolume <= 0) {
            old->setVolume = 0;
            oldSet = -1;
        } else if (old->setVolume > 255) {
            old->setVolume = 255;
        }
    }
    AS_PlayAmbientSet(listenerOrigin, set, &currentSetTime);
    if (oldSet != -1 && (old = aSets->GetSet(oldSet)))
        AS_PlayAmbientSet(listenerOrigin, old, &oldSetTime);
}

// Returns the time the caller must pass as lastTime next time: unchanged while the interval runs,
// otherwise now, even if the set has no sub-waves or does not exist.
int S_AddLocalSet(const char *name, const vec3_t listenerOrigin, const vec3_t origin, int entityNumber, int lastTime) {
    int now = CL_RealTime();
    ambientSet_t *set = aSets ? aSets->GetSet(name) : nullptr;
    if (!set)
        return now;
    // Full volume inside half the radius, falling linearly to 0 at the radius;
    // a set without extent is silent.
    vec3_t delta;
    VectorSubtract(origin, listenerOrigin, delta);
    float distance = VectorLength(delta);
    int volume = 0;
    if (set->radius > 0) {
        // With radius 250 the half is 125: at distance 187.5 the factor is 0.5 and a setVolume of
        // 255 gives 127. Beyond the radius the factor turns negative and the volume is 0.
        float half = set->radius * 0.5f;
        if (distance < half) {
            volume = static_cast<unsigned char>(set->setVolume);
        } else {
            float factor = (set->radius - distance) / half;
            volume = factor > 1.0f || factor < 0.0f ? 0 : static_cast<int>(factor * set->setVolume);
        }
    }
    if (set->loopedWave)
        S_AddAmbientLoopingSound(origin, static_cast<unsigned char>(volume), set->loopedWave);
    if (now - static_cast<int64_t>(lastTime) < DrawInterval(set))
        return lastTime;
    int r2 = DrawRandom();
    if (!set->subWaveCount)
        return now;
    int wave = (set->subWaveCount * DrawRandom()) >> 15;
    S_StartAmbientSound(origin, entityNumber, static_cast<unsigned char>(SubWaveVolume(set, volume, r2)),
                        set->subWaves[wave]);
    return now;
}

sfxHandle_t AS_GetBModelSound(const char *name, int index) {
    ambientSet_t *set = aSets ? aSets->GetSet(name) : nullptr;
    // An unknown set and an index past the last sub-wave both give -1, which is no valid handle.
    if (!set || index < 0 || index >= set->subWaveCount)
        return -1;
    return set->subWaves[index];
}
