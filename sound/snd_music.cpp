// The dynamic-music description of the level being started, read from
// "ext_data/dms.dat" into MusicData (tracks by state name, with their entry
// markers, exit points and exit times), and the rules the music driver asks:
// which file plays a state, when a track may be left and where to enter one.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/files.h"
#include "common/genericparser2.h"
#include "common/zone.h"
#include "sound/snd_music.h"

namespace {

constexpr const char *DMS_FILE = "ext_data/dms.dat";
constexpr int NAME_BYTES = MAX_QPATH;  // 63 characters and the terminator
// One exit for each of the four transition states of a track; a fifth action exit would run into
// the explore transitions.
constexpr int MAX_EXIT_POINTS = 4;
// Bounds the lookups so that levels which use each other in a circle still end. The tenth group
// found must name the tracks itself, so nine "uses" can be followed.
constexpr int MAX_USES_HOPS = 10;
constexpr int CLEAN_LINE_MAX = 1023;
constexpr float EXIT_TOLERANCE = 0.3f;  // seconds either side of an exit time

// Orders keys without regard to case, so "Explore" and "explore" are the same entry in the maps
// below.
struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const { return Y_stricmp(a.c_str(), b.c_str()) < 0; }
};

struct MusicExitPoint_t {
    std::string nextFile;
    std::string nextMarker;  // may be empty
};

// Several times may share one exit; exitIndex is the place of that exit in the same track's
// exitPoints.
struct MusicExitTime_t {
    float seconds;
    int exitIndex;
};

struct MusicFile_t {
    std::string baseName;
    std::map<std::string, float, NoCase> entryMarkers;
    std::vector<MusicExitPoint_t> exitPoints;
    std::vector<MusicExitTime_t> exitTimes;  // by seconds, ascending
};

typedef std::map<std::string, MusicFile_t, NoCase> MusicData_t;

// Points at the static map in Music_ParseLeveldata; null until the first parse and again after
// Music_Free, which FindFile checks.
MusicData_t *MusicData;
// Used by Music_DynamicDataAvailable when its caller gives no level name.
char gsLevelNameFromServer[NAME_BYTES];
// The level asked for in the last parse. It decides whether the map can be reused, and it keeps
// the name from before "uses" was followed.
char gsLevelNameForCompare[NAME_BYTES];
// Folder of the explore, action and transition files: the group where the "uses" chain ended.
char gsLevelNameForLoad[NAME_BYTES];
// Folder of the boss file. It equals the load folder unless "useboss" borrows the boss track of
// another level.
char gsLevelNameForBossLoad[NAME_BYTES];
int iCallCount;
// No index equals -1, so the first pick is not taken for a repeat.
int iPrevRandomNumber = -1;

// Indexed by MusicState_e, so the order must match the enum. The first four names are also the
// keys in MusicData; the null entry marks a state without a name.
const char *const stateNames[eBGRNDTRACK_NUMBEROF] = {
    "explore",     "action",      "boss",        "death",       "action_tr0", "action_tr1", "action_tr2", "action_tr3",
    "explore_tr0", "explore_tr1", "explore_tr2", "explore_tr3", nullptr,      "silence",    "fade"};

bool FitsName(const char *text) { return strlen(text) < static_cast<size_t>(NAME_BYTES); }

void Music_Parse_Error(const char *text) {
    Com_Printf("^1Error parsing music data ( in \"%s\" ):\n%s\n", DMS_FILE, text);
    // Emptying the map makes the next Music_ParseLeveldata read the file again, even for the same
    // level. It also destroys the tracks, so references into the map are dead after this call.
    MusicData->clear();
}

// "music/death_music.mp3" for death, else "music/<folder>/<base>.mp3" with the
// boss folder for boss and the load folder otherwise. False when it does not
// fit a game path.
bool BuildFileName(std::string *out, const std::string &baseName, MusicState_e state) {
    // The death track is shared by all levels, so the base name and both folders are ignored for
    // it.
    if (state == eBGRNDTRACK_DEATH)
        *out = "music/death_music.mp3";
    else
        *out = std::string("music/") + (state == eBGRNDTRACK_BOSS ? gsLevelNameForBossLoad : gsLevelNameForLoad) + "/" +
               baseName + ".mp3";
    return FitsName(out->c_str());
}

// The result lives in one static buffer that the next call overwrites, so a caller must copy a
// name it wants to keep. A name that does not fit is cut, since the check result is not used here.
const char *Music_BuildFileName(const std::string &baseName, MusicState_e state) {
    static char name[NAME_BYTES];
    std::string built;
    BuildFileName(&built, baseName, state);
    Y_strncpyz(name, built.c_str(), sizeof(name), 1);
    return name;
}

// The track named `trackName` in "musicfiles", stored under `label`.
bool Music_ParseMusic(MusicData_t &map, CGPGroup *musicFiles, const char *trackName, const char *label,
                      MusicState_e state) {
    CGPGroup *track = musicFiles->FindSubGroup(trackName);
    if (!track) {
        Music_Parse_Error(va("Unable to find musicfiles entry \"%s\"\n", trackName));
        return false;
    }
    // Filled locally and stored at the very end, so a track that fails halfway does not enter the
    // map.
    MusicFile_t file;
    file.baseName = trackName;
    CGPGroup *entry = track->FindSubGroup("entry");
    if (entry) {
        for (CGPValue *pair = entry->GetPairs(); pair; pair = pair->GetNext()) {
            const char *value = pair->GetTopValue();
            if (!FitsName(pair->GetName())) {
                Music_Parse_Error(va("Marker name \"%s\" is too long\n", pair->GetName()));
                return false;
            }
            // A marker without a value counts as second 0, and a marker name given twice keeps the
            // later time.
            file.entryMarkers[pair->GetName()] = static_cast<float>(atof(value ? value : ""));
        }
    }
    bool sawNextFile = false;
    for (CGPGroup *group = track->GetSubGroups(); group; group = group->GetNext()) {
        if (strcmp(group->GetName(), "exit"))
            continue;
        MusicExitPoint_t exit;
        // The index this exit will have once it is pushed below; the times read in between refer
        // to it.
        int exitIndex = static_cast<int>(file.exitPoints.size());
        for (CGPValue *pair = group->GetPairs(); pair; pair = pair->GetNext()) {
            const char *key = pair->GetName();
            const char *value = pair->GetTopValue();
            if (!value)
                value = "";
            bool isName = !strcmp(key, "nextfile") || !strcmp(key, "nextmark");
            if (isName && !FitsName(value)) {
                Music_Parse_Error(va("\"%s\" value \"%s\" is too long\n", key, value));
                return false;
            }
            if (!strcmp(key, "nextfile")) {
                exit.nextFile = value;
                sawNextFile = true;
            } else if (!strcmp(key, "nextmark")) {
                exit.nextMarker = value;
            } else if (!strncmp(key, "time", 4)) {
                file.exitTimes.push_back({static_cast<float>(atof(value)), exitIndex});
            }
        }
        file.exitPoints.push_back(exit);
        if (state == eBGRNDTRACK_BOSS) {
            Music_Parse_Error(va("\"%s\" has %s transitions defined, this is not allowed!\n", trackName, label));
        } else if (file.exitPoints.size() > static_cast<size_t>(MAX_EXIT_POINTS)) {
            Music_Parse_Error(va("\"%s\" has > %d %s transitions defined!\n", trackName, MAX_EXIT_POINTS, label));
            return false;
        }
    }
    if (state == eBGRNDTRACK_EXPLORE || state == eBGRNDTRACK_ACTION) {
        // Explore and action must have an entry group and at least one "nextfile". Both checks run
        // before the return, so one load reports both problems.
        if (!entry || !sawNextFile) {
            if (!entry)
                Music_Parse_Error(va("Unable to find subgroup \"%s\" in group \"%s\"\n", "entry", trackName));
            if (!sawNextFile)
                Music_Parse_Error(va("Unable to find subgroup \"%s\" in group \"%s\"\n", "exit", trackName));
            return false;
        }
    }
    map[label] = file;
    return true;
}

// Joins lines of at most 1023 characters with single line feeds, without
// trailing blanks and tabs. A line ends at a carriage return or a line feed,
// so a file with line feeds only is not cut into 1023-character pieces in
// the middle of its words. Each line gains one line feed at most, so
// twice the text and a terminator always suffice.
char *CleanText(const char *text, int length) {
    char *out = static_cast<char *>(Z_Malloc(2 * length + 2, TAG_TEMP_WORKSPACE, 0));
    int written = 0;
    int at = 0;
    while (at < length) {
        int start = at;
        // Stops at a line end or at the length limit; in the second case the rest becomes the next
        // line.
        while (at < length && text[at] != '\r' && text[at] != '\n' && at - start < CLEAN_LINE_MAX)
            at++;
        int end = at;
        // Swallows a whole run of line ends, so "ab \r\n\r\ncd" comes out as "ab\ncd\n", without
        // the blank line.
        while (at < length && (text[at] == '\n' || text[at] == '\r'))
            at++;
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            end--;
        memcpy(out + written, text + start, end - start);
        written += end - start;
        out[written++] = '\n';
    }
    out[written] = 0;
    return out;
}

// Follows "uses" from `level` to the group that names the tracks; null when
// the level has no entry or the chain is too long.
CGPGroup *FindLevelGroup(CGPGroup *levelMusic, const char *level) {
    std::string name = level;
    for (int lookup = 0; lookup < MAX_USES_HOPS; lookup++) {
        if (!FitsName(name.c_str()))
            return nullptr;
        // Both folders follow each lookup, so they end on the group that is returned. The length
        // check above keeps them from being cut and differing from the group's name.
        Y_strncpyz(gsLevelNameForLoad, name.c_str(), sizeof(gsLevelNameForLoad));
        Y_strncpyz(gsLevelNameForBossLoad, name.c_str(), sizeof(gsLevelNameForBossLoad));
        CGPGroup *group = levelMusic->FindSubGroup(name.c_str());
        if (!group)
            return nullptr;
        CGPValue *uses = group->FindPair("uses");
        const char *next = uses ? uses->GetTopValue() : nullptr;
        if (!next || !next[0])
            return group;
        name = next;
    }
    return nullptr;
}

bool CheckFile(const std::string &name) {
    if (!FitsName(name.c_str()) || !S_FileExists(name.c_str())) {
        Music_Parse_Error(va("Music file \"%s\" not found!\n", name.c_str()));
        return false;
    }
    return true;
}

// Every file that the description names must exist, and every marker an exit
// continues at must be an entry marker of the explore track.
bool CheckFiles() {
    // Runs after parsing, when the folder names are final. Errors must return at once, because
    // reporting one clears the very map this loop walks.
    for (auto &[key, file] : *MusicData) {
        // Music_AllowedToTransition searches these times by halving, which needs them in ascending
        // order; the description may list them in any order.
        std::sort(file.exitTimes.begin(), file.exitTimes.end(),
                  [](const MusicExitTime_t &a, const MusicExitTime_t &b) { return a.seconds < b.seconds; });
        // The state serves to pick the folder here. Action falls under explore because both lie in
        // the load folder.
        MusicState_e state = !Y_stricmp(key.c_str(), "death")  ? eBGRNDTRACK_DEATH
                             : !Y_stricmp(key.c_str(), "boss") ? eBGRNDTRACK_BOSS
                                                               : eBGRNDTRACK_EXPLORE;
        std::string name;
        BuildFileName(&name, file.baseName, state);
        if (!CheckFile(name))
            return false;
        for (const MusicExitPoint_t &exit : file.exitPoints) {
            std::string next;
            if (!BuildFileName(&next, exit.nextFile, state) || !S_FileExists(next.c_str())) {
                Music_Parse_Error(
                    va("Transition file \"%s\" (entry \"%s\" ) not found!\n", next.c_str(), exit.nextFile.c_str()));
                return false;
            }
            if (exit.nextMarker.empty())
                continue;
            // Looked up for action exits too, since leaving action leads back into the explore
            // track at that marker.
            auto explore = MusicData->find("explore");
            if (explore == MusicData->end()) {
                Music_Parse_Error(va("Unable to find %s piece to match \"%s\"\n", "explore", file.baseName.c_str()));
                return false;
            }
            if (!explore->second.entryMarkers.count(exit.nextMarker)) {
                Music_Parse_Error(va("Unable to find entry point \"%s\" in description for \"%s\"\n",
                                     exit.nextMarker.c_str(), explore->second.baseName.c_str()));
                return false;
            }
        }
    }
    return true;
}

// Reads the tracks of the level group; the parser's tree is still alive.
bool ParseLevelGroup(CGPGroup *levelMusic, CGPGroup *musicFiles, CGPGroup *group) {
    // These point into the parser's tree and stay valid until parser.Clean(); the map keeps
    // copies.
    const char *explore = nullptr, *action = nullptr, *boss = nullptr, *useboss = nullptr;
    for (CGPValue *pair = group->GetPairs(); pair; pair = pair->GetNext()) {
        const char *value = pair->GetTopValue();
        // A "placeholder" value counts as no track, so that state stays out of the map without an
        // error.
        if (!value || !Y_stricmp(value, "placeholder"))
            continue;
        const char *key = pair->GetName();
        if (!Y_stricmp(key, "explore"))
            explore = value;
        else if (!Y_stricmp(key, "action"))
            action = value;
        else if (!Y_stricmp(key, "useboss"))
            useboss = value;
        else if (!Y_stricmp(key, "boss"))
            boss = value;
    }
    for (const char *value : {explore, action, boss, useboss}) {
        if (value && !FitsName(value)) {
            Music_Parse_Error(va("Track name \"%s\" is too long\n", value));
            return false;
        }
    }
    if (useboss) {
        CGPGroup *bossGroup = levelMusic->FindSubGroup(useboss);
        if (!bossGroup) {
            Music_Parse_Error(va("Unable to find 'useboss' entry \"%s\"\n", useboss));
            return false;
        }
        // The boss track must be named in that group directly; a "uses" there is not followed.
        CGPValue *bossPair = bossGroup->FindPair("boss");
        const char *bossValue = bossPair ? bossPair->GetTopValue() : nullptr;
        if (!bossValue) {
            Music_Parse_Error(va("'useboss' \"%s\" has no \"boss\" entry!\n", useboss));
            return false;
        }
        if (!FitsName(bossValue)) {
            Music_Parse_Error(va("Track name \"%s\" is too long\n", bossValue));
            return false;
        }
        // The borrowed track replaces the level's own "boss", and the folder moves with it:
        // "useboss" x with boss track y plays music/x/y.mp3.
        boss = bossValue;
        Y_strncpyz(gsLevelNameForBossLoad, useboss, sizeof(gsLevelNameForBossLoad));
    }
    if (explore && !Music_ParseMusic(*MusicData, musicFiles, explore, "explore", eBGRNDTRACK_EXPLORE))
        return false;
    if (action && !Music_ParseMusic(*MusicData, musicFiles, action, "action", eBGRNDTRACK_ACTION))
        return false;
    if (boss && !Music_ParseMusic(*MusicData, musicFiles, boss, "boss", eBGRNDTRACK_BOSS))
        return false;
    return true;
}

// Transition states have names but no map entry, so they give null here. Music_GetFileNameForState
// reaches their files through the exit points instead.
MusicFile_t *FindFile(MusicState_e state) {
    if (!MusicData || state < 0 || state >= eBGRNDTRACK_NUMBEROF || !stateNames[state])
        return nullptr;
    auto found = MusicData->find(stateNames[state]);
    return found == MusicData->end() ? nullptr : &found->second;
}

// Relies on explore, action, boss and death being the first four values of the enum.
bool IsBaseOrSilence(MusicState_e state) { return state <= eBGRNDTRACK_DEATH || state == eBGRNDTRACK_SILENCE; }

}  // namespace

void Music_SetLevelName(const char *name) { Y_strncpyz(gsLevelNameFromServer, name, sizeof(gsLevelNameFromServer)); }

const char *Music_BaseStateToString(MusicState_e state, bool withTransitions) {
    if (state < 0 || state >= eBGRNDTRACK_NUMBEROF)
        return nullptr;
    if (IsBaseOrSilence(state))
        return stateNames[state];
    // Transitions and "fade" have a name for callers that ask for them; the nondynamic state gives
    // null either way.
    if (withTransitions && state != eBGRNDTRACK_NONDYNAMIC)
        return stateNames[state];
    return nullptr;
}

// The eight transition states must stay consecutive in the enum, action before explore.
bool Music_StateIsTransition(MusicState_e state) {
    return state >= eBGRNDTRACK_ACTIONTRANS0 && state <= eBGRNDTRACK_EXPLORETRANS3;
}

// The map itself is a static of the parser and stays for the program.
void Music_Free() {
    if (MusicData)
        MusicData->clear();
    MusicData = nullptr;
}

bool Music_ParseLeveldata(const char *level) {
    static MusicData_t map;
    MusicData = &map;
    // Tested before the names below are overwritten, so a repeated call keeps the folders that
    // "uses" and "useboss" led to. A failed load leaves the map empty and is tried again.
    if (!map.empty() && !Y_stricmp(level, gsLevelNameForCompare))
        return true;
    map.clear();
    Y_strncpyz(gsLevelNameForLoad, level, sizeof(gsLevelNameForLoad));
    Y_strncpyz(gsLevelNameForCompare, level, sizeof(gsLevelNameForCompare));
    Y_strncpyz(gsLevelNameForBossLoad, level, sizeof(gsLevelNameForBossLoad));

    char *text = nullptr;
    int length = FS_ReadFile(DMS_FILE, reinterpret_cast<void **>(&text));
    if (length <= 0 || !text) {
        if (text)
            FS_FreeFile(text);
        Music_Parse_Error("Unable to even read main file\n");
        return false;
    }
    // A cleaned copy is parsed, so the file buffer can be freed at once; the copy is freed after
    // the parser has been cleaned.
    char *cleaned = CleanText(text, length);
    FS_FreeFile(text);

    bool ok = false;
    CGenericParser2 parser;
    char *cursor = cleaned;
    if (!parser.Parse(&cursor, true, false)) {
        Music_Parse_Error("Error using GP to parse file\n");
    } else {
        CGPGroup *top = parser.GetBaseParseGroup();
        CGPGroup *musicFiles = top->FindSubGroup("musicfiles");
        CGPGroup *levelMusic = top->FindSubGroup("levelmusic");
        if (!musicFiles || !levelMusic) {
            Music_Parse_Error(va("Unable to find subgroup \"%s\"\n", musicFiles ? "levelmusic" : "musicfiles"));
        } else if (CGPGroup *group = FindLevelGroup(levelMusic, level)) {
            ok = ParseLevelGroup(levelMusic, musicFiles, group);
            if (ok) {
                // Added for each level whose group was read, though the description does not list
                // it. CheckFiles then also demands music/death_music.mp3.
                MusicFile_t &death = map["death"];
                death = MusicFile_t();
                death.baseName = "death_music";
            }
        } else if (s_debugdynamic && s_debugdynamic->integer) {
            Com_Printf("^3%s", va("Unable to find entry for \"%s\" in \"%s\"\n", level, DMS_FILE));
        }
    }
    parser.Clean();
    Z_Free(cleaned);
    // Comes last because the check needs the complete map, including the death track.
    return ok && CheckFiles();
}

bool Music_DynamicDataAvailable(const char *levelName) {
    char name[NAME_BYTES];
    const char *source = levelName && levelName[0] ? levelName : gsLevelNameFromServer;
    char copy[MAX_OSPATH];
    Y_strncpyz(copy, source, sizeof(copy));
    // Drops the folders and lowers the case, so "mp/Duel1" is looked up as "duel1".
    Y_strncpyz(name, COM_SkipPath(copy), sizeof(name));
    Y_strlwr(name);
    if (!name[0] || !Music_ParseLeveldata(name))
        return false;
    // The parse can succeed without these two tracks, yet dynamic music needs both to switch
    // between.
    return MusicData->count("explore") && MusicData->count("action");
}

const char *Music_GetFileNameForState(MusicState_e state) {
    if (state < 0 || state > eBGRNDTRACK_EXPLORETRANS3)
        return nullptr;
    if (state <= eBGRNDTRACK_DEATH) {
        MusicFile_t *file = FindFile(state);
        return file ? Music_BuildFileName(file->baseName, state) : nullptr;
    }
    bool fromAction = state <= eBGRNDTRACK_ACTIONTRANS3;
    MusicFile_t *file = FindFile(fromAction ? eBGRNDTRACK_ACTION : eBGRNDTRACK_EXPLORE);
    // The offset in the enum is the exit number: the third action transition plays the "nextfile"
    // of the action track's exit 2.
    size_t exit = state - (fromAction ? eBGRNDTRACK_ACTIONTRANS0 : eBGRNDTRACK_EXPLORETRANS0);
    if (!file || exit >= file->exitPoints.size())
        return nullptr;
    return Music_BuildFileName(file->exitPoints[exit].nextFile, eBGRNDTRACK_EXPLORE);
}

const char *Music_GetLevelSetName() {
    // A level that took its tracks through "uses" shows both names, as in "a -> b".
    if (Y_stricmp(gsLevelNameForCompare, gsLevelNameForLoad))
        return va("%s -> %s", gsLevelNameForCompare, gsLevelNameForLoad);
    return gsLevelNameForLoad;
}

// The order of the tests is the ranking: death beats everything, then boss, then action. During
// boss music a request for action is refused because the boss test comes first, and a transition
// is left to finish when explore is requested.
bool Music_StateCanBeInterrupted(MusicState_e current, MusicState_e requested) {
    if (requested == eBGRNDTRACK_DEATH)
        return true;
    if (current == eBGRNDTRACK_DEATH)
        return false;
    if (requested == eBGRNDTRACK_BOSS)
        return true;
    if (current == eBGRNDTRACK_BOSS)
        return requested == eBGRNDTRACK_SILENCE;
    if (requested == eBGRNDTRACK_ACTION)
        return true;
    return !Music_StateIsTransition(current);
}

// Finds an exit time within 0.3 seconds of the playing time and turns its exit into a transition
// state and, for action, an entry time in the explore track. Both output pointers may be null, and
// nothing is written when the result is false.
bool Music_AllowedToTransition(float playingTime, MusicState_e current, MusicState_e *newState, float *entryTime) {
    if (!IsBaseOrSilence(current))
        return false;
    MusicFile_t *file = FindFile(current);
    if (!file)
        return false;
    // The greatest exit time below, those equal, then the smallest above.
    const std::vector<MusicExitTime_t> &times = file->exitTimes;
    auto above = std::upper_bound(times.begin(), times.end(), playingTime,
                                  [](float t, const MusicExitTime_t &e) { return t < e.seconds; });
    auto equalOrAbove = std::lower_bound(times.begin(), times.end(), playingTime,
                                         [](const MusicExitTime_t &e, float t) { return e.seconds < t; });
    std::vector<const MusicExitTime_t *> candidates;
    // One neighbour on each side is enough, since times further out are further away.
    if (equalOrAbove != times.begin())
        candidates.push_back(&*(equalOrAbove - 1));
    for (auto it = equalOrAbove; it != above; ++it)
        candidates.push_back(&*it);
    if (above != times.end())
        candidates.push_back(&*above);
    const MusicExitTime_t *chosen = nullptr;
    for (const MusicExitTime_t *candidate : candidates) {
        // The first match wins, not the nearest: with exits at 10.0 and 10.4 and a playing time of
        // 10.25, the exit at 10.0 is taken.
        if (fabsf(candidate->seconds - playingTime) <= EXIT_TOLERANCE) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen || chosen->exitIndex < 0 || static_cast<size_t>(chosen->exitIndex) >= file->exitPoints.size())
        return false;
    const MusicExitPoint_t &exit = file->exitPoints[chosen->exitIndex];
    MusicState_e state;
    float entry = 0.0f;
    if (current == eBGRNDTRACK_EXPLORE) {
        // Exit number and transition number run in parallel, which Music_GetFileNameForState
        // relies on to find the file again. The entry time stays 0 for explore.
        state = static_cast<MusicState_e>(eBGRNDTRACK_EXPLORETRANS0 + chosen->exitIndex);
    } else if (current == eBGRNDTRACK_ACTION) {
        if (exit.nextMarker.empty()) {
            state = eBGRNDTRACK_ACTIONTRANS0;
        } else {
            MusicFile_t *explore = FindFile(eBGRNDTRACK_EXPLORE);
            if (!explore)
                return false;
            auto marker = explore->entryMarkers.find(exit.nextMarker);
            if (marker == explore->entryMarkers.end())
                return false;
            state = static_cast<MusicState_e>(eBGRNDTRACK_ACTIONTRANS0 + chosen->exitIndex);
            entry = marker->second;
        }
    } else {
        // Boss and death tracks have no transition states to go to.
        return false;
    }
    if (newState)
        *newState = state;
    if (entryTime)
        *entryTime = entry;
    return true;
}

float Music_GetRandomEntryTime(MusicState_e state) {
    if (!IsBaseOrSilence(state))
        return 0.0f;
    MusicFile_t *file = FindFile(state);
    if (!file || file->entryMarkers.empty())
        return 0.0f;
    iCallCount++;
    unsigned count = static_cast<unsigned>(file->entryMarkers.size());
    // The growing call count shifts the result even if rand() repeats, and unsigned arithmetic
    // lets the sum wrap without harm.
    int index = static_cast<int>((static_cast<unsigned>(rand()) + static_cast<unsigned>(iCallCount)) % count);
    // Moves on by one to avoid the same index twice in a row: with 3 markers, a second 2 becomes
    // 0. The previous index is shared by all states, so it may stem from another track.
    if (index == iPrevRandomNumber && count >= 2)
        index = static_cast<int>((index + 1) % count);
    iPrevRandomNumber = index;
    auto marker = file->entryMarkers.begin();
    // Markers are counted in the map's name order, not in the order of the description.
    std::advance(marker, index);
    return marker->second;
}
