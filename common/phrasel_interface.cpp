// The PX_ functions: the two text lookups, which answer from the string
// packages, the language-change check, and the loading of ".str" files into
// TheStringPackage with its language list (gvLanguagesAvailable).
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/phrasel_ingame.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"

// Texts are answered by the string packages, while flags come from TheStringPackage, which is
// filled here. A language load scans "strings" for ".str" paths, picks those whose parent
// directory carries the language's name and feeds them to the parser line by line. PX_Init has to
// run first, as it creates the variable that names the language; PX_CheckForLanguageUpdates then
// reloads when that variable is marked modified. A language load replaces the entries but keeps
// the flag names, which go with PX_ShutDown.
static std::vector<std::string> gvLanguagesAvailable;
static int giFilesFound;

static cvar_t *px_language;

constexpr int PX_MAX_LINE = 16384;
constexpr int PX_MAX_NAME = 1000;

// --- Lookups -------------------------------------------------------------------
const char *PX_GetString(const char *key) { return VT2SP_GetStringTextString(key); }

const char *PX_GetString(const char *package, const char *reference) {
    char key[256];
    Com_sprintf(key, sizeof(key), "%s_%s", package, reference);
    return VT2SP_GetStringTextString(Y_strupr(key));
}

// The key is looked up as given, whereas the two-part form below upper-cases it first. A missing
// entry gives 0, just as an entry without flags does.
int PX_GetFlags(const char *key) {
    const PX_Entry_s *entry = TheStringPackage.Find(key);
    return entry ? entry->flags : 0;
}

int PX_GetFlags(const char *package, const char *reference) {
    char key[256];
    Com_sprintf(key, sizeof(key), "%s_%s", package, reference);
    return PX_GetFlags(Y_strupr(key));
}

int PX_GetNumFlags() { return TheStringPackage.FlagCount(); }
const char *PX_GetFlagName(int index) { return TheStringPackage.FlagName(index); }
int PX_GetFlagMask(const char *name) { return TheStringPackage.FlagMask(name); }

// --- Files ---------------------------------------------------------------------
byte *PX_LoadFileData(const char *name, int *size) {
    void *data;
    *size = FS_ReadFile(name, &data);
    // An empty file may still come with a buffer. It is freed here because the caller gets null
    // and has nothing to hand to PX_FreeFileDataAfterLoad.
    if (*size < 1) {
        if (data)
            FS_FreeFile(data);
        *size = 0;
        return nullptr;
    }
    return static_cast<byte *>(data);
}

void PX_FreeFileDataAfterLoad(byte *data) { FS_FreeFile(data); }

static void PX_ListDirectory(const char *dir, std::string &list) {
    int count;
    char **subdirs = FS_ListFiles(dir, "/", &count);
    for (int i = 0; i < count; i++) {
        std::string name = subdirs[i];
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        // Names that start with a dot are passed over; "." and ".." would otherwise lead the
        // recursion back into the same or the parent directory.
        if (name.empty() || name[0] == '.')
            continue;
        // A path that would be cut names another directory: it is skipped.
        std::string path = std::string(dir) + "/" + name;
        if (path.size() < MAX_QPATH)
            PX_ListDirectory(path.c_str(), list);
    }
    FS_FreeFileList(subdirs);

    char **files = FS_ListFiles(dir, ".str", &count);
    for (int i = 0; i < count; i++) {
        list += std::string(dir) + "/" + files[i] + ";";
        giFilesFound++;
    }
    FS_FreeFileList(files);
}

int PX_BuildFileList(const char *dir, std::string &list) {
    list.clear();
    // The recursion only adds to the counter and the list, so both have to start empty here.
    giFilesFound = 0;
    PX_ListDirectory(dir, list);
    return giFilesFound;
}

// The name of the directory that holds the file.
static std::string PX_LanguageOf(const std::string &path) {
    // "strings/english/menu.str" is first cut to "strings/english" and then to "english". A file
    // directly in "strings" yields "strings", a path without a slash an empty name.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    slash = dir.find_last_of('/');
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

static std::vector<std::string> PX_SplitList(const std::string &list) {
    std::vector<std::string> paths;
    // A semicolon ends each path rather than separating two: "a.str;b.str;" gives two paths, and
    // an empty list gives none.
    for (size_t start = 0, end; (end = list.find(';', start)) != std::string::npos; start = end + 1)
        paths.push_back(list.substr(start, end - start));
    return paths;
}

static const char *PX_Load_Actual(const char *file, int debug, bool allowMissing) {
    int size;
    byte *data = PX_LoadFileData(file, &size);
    if (!data) {
        if (allowMissing)
            return nullptr;
        static char error[MAX_PRINT_MSG];
        Com_sprintf(error, sizeof(error), "Unable to load \"%s\"!", file);
        return error;
    }

    TheStringPackage.SetupNewFileParse(file, debug);
    const char *text = reinterpret_cast<const char *>(data);
    const char *error = nullptr;
    static char line[PX_MAX_LINE];
    // The first parse error stops the loop, and empty lines do not reach the parser. The file data
    // is freed after the loop on either outcome.
    while (!error && PX_ReadLine(text, line, sizeof(line)))
        if (line[0])
            error = TheStringPackage.ParseLine(line);
    PX_FreeFileDataAfterLoad(data);

    // A parse error takes precedence, since a file given up halfway may not have reached its end
    // marker.
    if (!error && !TheStringPackage.EndMarkerFound()) {
        static char truncated[MAX_PRINT_MSG];
        Com_sprintf(truncated, sizeof(truncated), "Truncated file, failed to find \"%s\" at file end!", "ENDMARKER");
        error = truncated;
    }
    return error;
}

const char *PX_Load(const char *file, int debug, int failIsFatal) {
    char name[PX_MAX_NAME];
    // A name with a slash is taken as a path. Otherwise "menu" with px_language "german" becomes
    // "strings/german/menu", and the default extension completes it to "strings/german/menu.str".
    if (strchr(file, '/'))
        Y_strncpyz(name, file, sizeof(name));
    else if (cvar_t *language = Cvar_FindVar("px_language"))
        Com_sprintf(name, sizeof(name), "strings/%s/%s", language->string, file);
    else
        Com_sprintf(name, sizeof(name), "strings/%s", file);
    COM_DefaultExtension(name, sizeof(name), ".str");

    const char *error = PX_Load_Actual(name, debug, false);
    const char *extension = COM_GetExtension(name);
    // The ".ste" companion is parsed after the main file into the same package. It may be absent,
    // as allowMissing turns a failed read into null, but a parse error or a missing end marker in
    // it still counts.
    if (!error && strlen(extension) == 3) {
        char companion[PX_MAX_NAME];
        COM_StripExtension(name, companion, sizeof(companion));
        Y_strcat(companion, sizeof(companion), ".ste");
        error = PX_Load_Actual(companion, debug, true);
    }
    if (!error)
        return nullptr;
    if (failIsFatal)
        Com_Error(ERR_DROP, "PX_Load(): Couldn't load \"%s\"!\n\nError: \"%s\"\n", name, error);
    Com_DPrintf(S_COLOR_YELLOW "PX_Load(): Couldn't load \"%s\"!\n", name);
    return error;
}

const char *PX_LoadLanguage(const char *language, int debug) {
    // Without a name the loaded entries stay, because this returns before PX_NewLanguage drops
    // them.
    if (!language || !*language)
        return nullptr;
    PX_NewLanguage();
    std::string list;
    PX_BuildFileList("strings", list);
    const char *error = nullptr;
    for (const std::string &path : PX_SplitList(list))
        if (!Y_stricmp(PX_LanguageOf(path).c_str(), language))
            error = PX_Load(path.c_str(), debug, 1);
    return error;
}

// --- Languages -----------------------------------------------------------------
int PX_GetNumLanguages() {
    // The list is built on first use and kept until PX_ShutDown; while no language is found, each
    // call scans the directories again.
    if (gvLanguagesAvailable.empty()) {
        std::string list;
        PX_BuildFileList("strings", list);
        for (const std::string &path : PX_SplitList(list)) {
            std::string language = PX_LanguageOf(path);
            bool known = false;
            for (const std::string &have : gvLanguagesAvailable)
                known = known || !Y_stricmp(have.c_str(), language.c_str());
            if (known)
                continue;
            // English is moved to the front: german, english and french, found in that order, are
            // listed as english, german, french.
            if (!Y_stricmp(language.c_str(), "english"))
                gvLanguagesAvailable.insert(gvLanguagesAvailable.begin(), language);
            else
                gvLanguagesAvailable.push_back(language);
        }
    }
    return static_cast<int>(gvLanguagesAvailable.size());
}

const char *PX_GetLanguageName(int index) {
    // PX_GetNumLanguages also fills the list, so it has to run before the access below. The
    // returned pointer lasts until PX_ShutDown clears the list.
    if (index < 0 || index >= PX_GetNumLanguages())
        return "";
    return gvLanguagesAvailable[index].c_str();
}

const char *PX_GetLanguageDir(int index) { return va("%s/%s", "strings", PX_GetLanguageName(index)); }

void PX_NewLanguage() { TheStringPackage.Clear(false); }

void PX_ShutDown() {
    TheStringPackage.Clear(true);
    gvLanguagesAvailable.clear();
}

void PX_Init() {
    PX_ShutDown();
    px_language = Cvar_Get("px_language", "english", CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART);
    Cvar_Get("px_debug", "0", 0);
    Cvar_Get("sp_leet", "0", CVAR_ROM);

    // Each pass drops the entries of the language before it. The load after the loop therefore has
    // to come last, so that the entries of px_language are the ones that remain.
    if (Cvar_VariableIntegerValue("com_buildScript") == 2) {
        for (int i = 0; i < PX_GetNumLanguages(); i++) {
            Com_Printf("com_buildScript(2): Loading language \"%s\"...\n", PX_GetLanguageName(i));
            PX_LoadLanguage(PX_GetLanguageName(i), 1);
        }
    }
    if (const char *error = PX_LoadLanguage(px_language->string, 1))
        Com_Error(ERR_DROP, "PX_Init() Unable to load language: \"%s\"!\nError: \"%s\"\n", px_language->string, error);
}

// The error text quotes file content, so it is an argument, not the format.
void PX_CheckForLanguageUpdates() {
    cvar_t *language = Cvar_FindVar("px_language");
    if (!language || !language->modified)
        return;
    if (const char *error = PX_LoadLanguage(language->string, 1))
        Com_Error(ERR_DROP, "%s", error);
    // Without this reset the next call would load the same language again.
    language->modified = 0;
}
