// Skins and the animation configuration cache: skins map a model's surface
// names to shaders and live in `tr` until the next renderer start; the
// animation texts ("animation.cfg" files, read whole for the game module)
// are kept by name from program start to exit.
#include <cstdio>
#include <cstring>
#include <map>

#include "common/zone.h"
#include "renderer/tr_model.h"

namespace {

// Owns the texts: each value is a Z_Malloc block that RE_AnimationCFGs_DeleteAll frees. Files that
// are missing or empty get no entry, so asking for one opens it again.
std::map<sstring<MAX_QPATH>, char *> AnimationCFGs;

// Keeps the shader pointer as given and copies the name, cut to the size of the field.
skinSurface_t *NewSkinSurface(const char *name, shader_t *shader) {
    auto *surf = static_cast<skinSurface_t *>(Z_Malloc(sizeof(skinSurface_t), TAG_HUNKALLOC, 1));
    Y_strncpyz(surf->name, name, sizeof(surf->name));
    surf->shader = shader;
    return surf;
}

// Zero is left out so that loops skipping blanks stop at the end of the text. The cast keeps bytes
// above 127, negative where char is signed, from passing as blanks.
bool IsSpace(char c) { return static_cast<byte>(c) >= 1 && static_cast<byte>(c) <= ' '; }

}  // namespace

// --- Skins ----------------------------------------------------------------------------------
void R_InitSkins() {
    // Slot 0 is reserved for the default skin, so handle 0 can mean failure to a caller and still
    // resolve to something drawable. A non-zero numSkins also tells RE_RegisterSkin that the table
    // is set up.
    tr.numSkins = 1;
    auto *skin = static_cast<skin_t *>(Z_Malloc(sizeof(skin_t), TAG_HUNKALLOC, 1));
    Y_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
    skin->numSurfaces = 1;
    skin->surfaces[0] = NewSkinSurface("", tr.defaultShader);
    tr.skins[0] = skin;
}

// Handle 0, negative handles and those past the table all give the default skin, which R_InitSkins
// must have created.
skin_t *R_GetSkinByHandle(qhandle_t handle) {
    if (handle < 1 || handle >= tr.numSkins)
        return tr.skins[0];
    return tr.skins[handle];
}

// Reads one token and leaves the cursor on the character that ended it. For "torso,models/x.tga"
// the first call gives "torso" with the cursor on the comma; the caller has to step over it before
// the second call can give the path. The result is a static buffer that the next call overwrites,
// so a token needed longer must be copied.
char *CommaParse(char **cursor) {
    static char token[MAX_TOKEN_CHARS];
    int len = 0;
    token[0] = 0;
    char *data = *cursor;
    if (!data) {
        *cursor = nullptr;
        return token;
    }
    while (true) {
        while (IsSpace(*data))
            data++;
        // The cursor is not moved here, so a caller has to stop on the empty token and not wait
        // for the cursor to reach the end.
        if (!*data)
            return token;
        if (data[0] == '/' && data[1] == '/') {
            while (*data && *data != '\n')
                data++;
            continue;
        }
        if (data[0] == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/'))
                data++;
            // An unclosed comment stops at the terminator, which must not be stepped over.
            if (*data)
                data += 2;
            continue;
        }
        break;
    }
    // Quotes let a token hold blanks and commas. There is no escape, and a missing closing quote
    // runs the token to the end of the text.
    if (*data == '"') {
        data++;
        while (*data && *data != '"') {
            if (len < MAX_TOKEN_CHARS - 1)
                token[len++] = *data;
            data++;
        }
        if (*data == '"')
            data++;
    } else {
        // Bytes above 127 end a token as blanks do.
        while (static_cast<byte>(*data) > ' ' && static_cast<byte>(*data) < 128 && *data != ',') {
            // Characters beyond the buffer are dropped but still consumed, so the rest of a long
            // token does not come back as the next one.
            if (len < MAX_TOKEN_CHARS - 1)
                token[len++] = *data;
            data++;
        }
    }
    token[len] = 0;
    *cursor = data;
    return token;
}

// Splits "jedi/|h1|t1|l1.skin" into "jedi/h1.skin", "jedi/t1.skin" and "jedi/l1.skin". The last
// part gets no extension added because RE_RegisterSkin only passes names that already end in it.
// Fewer than three bars give false with the outputs untouched. Each output must have room for
// MAX_QPATH characters.
bool RE_SplitSkins(const char *name, char *head, char *torso, char *lower) {
    const char *first = strchr(name, '|');
    if (!first)
        return false;
    const char *second = strchr(first + 1, '|');
    const char *third = second ? strchr(second + 1, '|') : nullptr;
    if (!third)
        return false;
    const int prefix = static_cast<int>(first - name);
    snprintf(head, MAX_QPATH, "%.*s%.*s.skin", prefix, name, static_cast<int>(second - first - 1), first + 1);
    snprintf(torso, MAX_QPATH, "%.*s%.*s.skin", prefix, name, static_cast<int>(third - second - 1), second + 1);
    snprintf(lower, MAX_QPATH, "%.*s%s", prefix, name, third + 1);
    return true;
}

// Appends one file's surfaces to the skin already in the slot, which is how three part files build
// up a single skin. The answer depends on the skin's total, so a part that adds nothing still
// succeeds if an earlier one added surfaces.
qhandle_t RE_RegisterIndividualSkin(const char *fileName, qhandle_t handle) {
    char *text = nullptr;
    ri.FS_ReadFile(fileName, reinterpret_cast<void **>(&text));
    if (!text) {
        ri.Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) failed to load!\n", fileName);
        return 0;
    }
    skin_t *skin = tr.skins[handle];
    char *cursor = text;
    while (cursor && *cursor) {
        const char *token = CommaParse(&cursor);
        if (!token[0])
            break;
        // Measured now, since the copy below is cut and the next CommaParse reuses the token's
        // buffer.
        const bool fits = strlen(token) < MAX_QPATH;
        char surfName[MAX_QPATH];
        Y_strncpyz(surfName, token, sizeof(surfName));
        // Lower case comes before the tag test, so "TAG_" lines are recognised too.
        Y_strlwr(surfName);
        if (cursor && *cursor == ',')
            cursor++;
        // Tag lines name a tag and carry no shader.
        if (!strncmp(surfName, "tag_", 4))
            continue;
        // Read even for a name that is too long; otherwise the shader would be taken for the next
        // surface name.
        const char *shaderName = CommaParse(&cursor);
        if (!fits) {
            // Cut to 63 characters it would name another surface.
            ri.Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) surface name '%s...' is too long\n", fileName,
                      surfName);
            continue;
        }
        // The limit covers the whole skin, so the parts of a split skin share it. Surfaces added
        // before it was reached stay in use.
        if (skin->numSurfaces >= MAX_SKIN_SURFACES) {
            ri.Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) more than %u surfaces!\n", fileName,
                      static_cast<unsigned>(MAX_SKIN_SURFACES));
            break;
        }
        skin->surfaces[skin->numSurfaces++] =
            NewSkinSurface(surfName, R_FindShader(shaderName, lightmapsNone, stylesDefault, 1));
    }
    ri.FS_FreeFile(text);
    return skin->numSurfaces ? handle : 0;
}

qhandle_t RE_RegisterSkin(const char *name) {
    if (!tr.numSkins)
        R_InitSkins();
    if (!name || !name[0]) {
        Com_Printf("Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (strlen(name) >= MAX_QPATH) {
        Com_Printf("Skin name exceeds MAX_YPATH\n");
        return 0;
    }
    // Names match regardless of case. A known skin without surfaces answers 0 at once, without
    // another try at its file.
    for (qhandle_t h = 1; h < tr.numSkins; h++) {
        if (!Y_stricmp(tr.skins[h]->name, name))
            return tr.skins[h]->numSurfaces ? h : 0;
    }
    if (tr.numSkins >= MAX_SKINS) {
        ri.Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    // The slot is taken before anything is loaded, so the name stays registered even if the load
    // fails.
    const qhandle_t handle = tr.numSkins++;
    auto *skin = static_cast<skin_t *>(Z_Malloc(sizeof(skin_t), TAG_HUNKALLOC, 1));
    tr.skins[handle] = skin;
    Y_strncpyz(skin->name, name, sizeof(skin->name));

    const size_t len = strlen(name);
    // The length test comes first so that the pointer cannot fall before the start of a short
    // name.
    if (len < 5 || strcmp(name + len - 5, ".skin")) {
        // A bare shader: one surface with an empty name, which no model surface matches.
        skin->numSurfaces = 1;
        skin->surfaces[0] = NewSkinSurface("", R_FindShader(name, lightmapsNone, stylesDefault, 1));
        return handle;
    }
    char head[MAX_QPATH], torso[MAX_QPATH], lower[MAX_QPATH];
    if (!RE_SplitSkins(name, head, torso, lower))
        return RE_RegisterIndividualSkin(name, handle);
    // Head and torso have to load before the lower part is tried; all three go into the same slot.
    if (!RE_RegisterIndividualSkin(head, handle) || !RE_RegisterIndividualSkin(torso, handle))
        return 0;
    return RE_RegisterIndividualSkin(lower, handle);
}

void R_SkinList_f() {
    ri.Printf(PRINT_ALL, "------------------\n");
    for (int i = 0; i < tr.numSkins; i++) {
        const skin_t *skin = tr.skins[i];
        ri.Printf(PRINT_ALL, "%3i:%s\n", i, skin->name);
        for (int k = 0; k < skin->numSurfaces; k++)
            ri.Printf(PRINT_ALL, "       %s = %s\n", skin->surfaces[k]->name, skin->surfaces[k]->shader->name);
    }
    ri.Printf(PRINT_ALL, "------------------\n");
}

// --- Animation configurations --------------------------------------------------------------
int RE_GetAnimationCFG(const char *fileName, char *dest, int destSize) {
    if (!fileName || !fileName[0])
        return 0;
    const sstring<MAX_QPATH> key(fileName);
    auto it = AnimationCFGs.find(key);
    if (it == AnimationCFGs.end()) {
        fileHandle_t f = 0;
        const int length = ri.FS_FOpenFileRead(fileName, &f, 0);
        if (!f)
            return 0;
        // The file is open at this point even when it is empty, so it has to be closed before
        // leaving.
        if (length <= 0) {
            ri.FS_FCloseFile(f);
            return 0;
        }
        // One byte more than the file, for the terminator that strlen and the copy need.
        auto *text = static_cast<char *>(Z_Malloc(length + 1, TAG_ANIMATION_CFG, 1));
        ri.FS_Read(text, length, f);
        text[length] = 0;
        ri.FS_FCloseFile(f);
        it = AnimationCFGs.emplace(key, text).first;
    }
    if (dest && destSize > 0)
        Y_strncpyz(dest, it->second, destSize);
    return static_cast<int>(strlen(it->second));
}

void RE_AnimationCFGs_DeleteAll() {
    // The map holds plain pointers, so clearing it alone would leak the texts. Callers only ever
    // received copies, and none of them is affected.
    for (auto &[name, text] : AnimationCFGs)
        Z_Free(text);
    AnimationCFGs.clear();
}
