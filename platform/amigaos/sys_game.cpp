// Loading of the game module "vtspgameppc.so" through the system's dynamic
// loader: the search over the mod and "Zarvik" folders of each root, the
// server's "GetGameAPI", the client game's "dllEntry" and "vmMain", and the
// general loader. Keeps the one open module in game_library.
#include <dlfcn.h>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/amigaos/sys_public.h"
#include "server/g_public.h"

static void *game_library;

// The folder that holds the demo's game module beside the base game.
static const char *const GAME_FOLDER = "Zarvik";

gameexport_t *Sys_GetGameAPI(void *parms) {
    if (game_library)
        Com_Error(ERR_FATAL, "Sys_GetGameAPI without calling Sys_UnloadGame");

    const char *homepath = Cvar_VariableString("fs_homepath");
    const char *basepath = Cvar_VariableString("fs_basepath");
    const char *cdpath = Cvar_VariableString("fs_cdpath");
    const char *gamedir = Cvar_VariableString("fs_game");

    struct candidate_t {
        const char *root;
        const char *folder;
    };
    const candidate_t candidates[] = {
        {basepath, gamedir},     {homepath, gamedir},     {cdpath, gamedir},
        {basepath, GAME_FOLDER}, {homepath, GAME_FOLDER}, {cdpath, GAME_FOLDER},
    };
    for (int i = 0; i < 6 && !game_library; i++) {
        const candidate_t &c = candidates[i];
        if (i % 3 != 0 && !c.root[0])  // the home and CD roots only when set
            continue;
        const char *path = FS_BuildOSPath(c.root, c.folder, GAME_MODULE_NAME);
        // A path too long to build comes back empty, and the loader would
        // take "" for the main program itself.
        if (!path[0]) {
            Com_Printf("Sys_GetGameAPI(%s) failed: \"%s\"\n", path, "path too long");
            continue;
        }
        game_library = dlopen(path, RTLD_NOW);
        if (game_library) {
            Com_Printf("Sys_GetGameAPI(%s): succeeded ...\n", path);
            break;
        }
        const char *reason = dlerror();
        Com_Printf("Sys_GetGameAPI(%s) failed: \"%s\"\n", path, reason ? reason : "");
    }
    if (!game_library)
        Com_Error(ERR_FATAL, "Couldn't load game");

    GetGameAPI_t GetGameAPI = reinterpret_cast<GetGameAPI_t>(dlsym(game_library, "GetGameAPI"));
    if (!GetGameAPI) {
        Sys_UnloadGame();
        return nullptr;
    }
    return GetGameAPI(static_cast<gameimport_t *>(parms));
}

void *Sys_LoadCgame(sysCallGate_t *entryPoint, sysCallGate_t systemcalls) {
    dllEntry_t dllEntry = reinterpret_cast<dllEntry_t>(dlsym(game_library, "dllEntry"));
    vmMain_t vmMain = reinterpret_cast<vmMain_t>(dlsym(game_library, "vmMain"));
    if (!dllEntry || !vmMain) {
        *entryPoint = nullptr;
        Sys_UnloadGame();
        return nullptr;
    }
    *entryPoint = vmMain;
    dllEntry(systemcalls);
    return game_library;
}

void Sys_UnloadGame() {
    Com_Printf("------ Unloading Game ------\n");
    if (game_library)
        dlclose(game_library);
    game_library = nullptr;
}

static void *Sys_TryLoadDll(const char *dir, const char *name) {
    char path[1024];
    Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, dir);
    Com_sprintf(path, sizeof(path), "%s/%s", dir, name);
    return dlopen(path, RTLD_NOW);
}

void *Sys_LoadDll(const char *name, int trySystemFirst) {
    void *handle = nullptr;
    if (trySystemFirst) {
        Com_Printf("Trying to load \"%s\"...\n", name);
        handle = dlopen(name, RTLD_NOW);
        if (handle)
            return handle;
    }
    const char *binary = Sys_BinaryPath()[0] ? Sys_BinaryPath() : ".";
    handle = Sys_TryLoadDll(binary, name);
    if (!handle) {
        const char *basepath = Cvar_VariableString("fs_basepath");
        if (!basepath[0])
            basepath = ".";
        if (FS_FilenameCompare(basepath, binary))
            handle = Sys_TryLoadDll(basepath, name);
    }
    if (!handle)
        Com_Printf("Loading \"%s\" failed\n", name);
    return handle;
}

void Sys_UnloadDll(void *handle) {
    if (!handle) {
        Com_Printf("Sys_UnloadDll(NULL)\n");
        return;
    }
    dlclose(handle);
}
