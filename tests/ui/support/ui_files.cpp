// The character and saber tests' files and skeletal slots over the fixture's
// in-memory files and the real instance registry.
#include "tests/ui/support/ui_files.h"

#include <cstring>

#include "client/client.h"
#include "skeletal/K2_local.h"

// Serves the UI's file calls from rec.files and its skeletal calls from the real
// TheKrael2InfoArray registry, so a test prepares its world by filling a map. Models in the
// registry get only a file name and a slot index, and what was asked of them is appended to
// k2Calls as text lines. UiUseFiles puts these functions into ui, re and testDC. UiFilesTest
// resets the shared state before that, and afterwards checks that no file was left open.
std::vector<std::string> k2Calls;
int k2InitAnswer;
std::string k2AnimFileName;

namespace {

std::vector<std::pair<std::string, size_t>> openFiles;  // name and read position; handle = index + 1

// Returns the file's length, or -1 with handle 0 when rec.files has no such name. The open mode is
// ignored.
int OpenFile(const char *name, fileHandle_t *f, fsMode_t) {
    *f = 0;
    auto found = rec.files.find(name);
    if (found == rec.files.end())
        return -1;
    // The handle is the size after the insertion, so the first open file gets 1 and 0 stays free
    // to mean no file.
    openFiles.emplace_back(name, 0);
    *f = static_cast<fileHandle_t>(openFiles.size());
    return static_cast<int>(found->second.size());
}

int ReadFile(void *buffer, int length, fileHandle_t f) {
    // Handle 0 or one beyond the last entry makes at() throw instead of reading a stray element.
    auto &[name, at] = openFiles.at(f - 1);
    const std::string &data = rec.files[name];
    // A request is cut to what is left: in a 10-byte file with 8 bytes read, asking for 4 copies
    // 2, and the next read returns 0.
    const size_t n = std::min(static_cast<size_t>(length), data.size() - at);
    memcpy(buffer, data.data() + at, n);
    at += n;
    return static_cast<int>(n);
}

// Folders ("/") or files with the extension directly in the path, as NUL-separated names.
int FileList(const char *path, const char *extension, char *list, int size) {
    // The added slash keeps "models/players2/x" from matching the path "models/players".
    const std::string prefix = std::string(path) + "/";
    std::vector<std::string> names;
    for (const auto &[name, data] : rec.files) {
        if (name.compare(0, prefix.size(), prefix))
            continue;
        const std::string rest = name.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (!strcmp(extension, "/")) {
            // The map is sorted, so the files of one folder follow each other and comparing with
            // the last name is enough to list it once: "models/a/x" and "models/a/y" under
            // "models" give a single "a/".
            if (slash != std::string::npos && (names.empty() || names.back() != rest.substr(0, slash) + "/"))
                names.push_back(rest.substr(0, slash) + "/");
        } else if (slash == std::string::npos && rest.size() > strlen(extension) &&
                   rest.compare(rest.size() - strlen(extension), std::string::npos, extension) == 0) {
            names.push_back(rest);
        }
    }
    int used = 0, count = 0;
    for (const std::string &name : names) {
        // A name goes in whole with its NUL or not at all; the first that does not fit ends the
        // list, so the count agrees with what the buffer holds.
        if (used + static_cast<int>(name.size()) + 1 > size)
            break;
        memcpy(list + used, name.c_str(), name.size() + 1);
        used += static_cast<int>(name.size()) + 1;
        count++;
    }
    return count;
}

// Creates a registry entry and stores its handle in *instance when that is 0 or no longer valid,
// so callers get a usable list in either case.
std::vector<CKrael2Info> &Models(int *instance) {
    if (!*instance || !TheKrael2InfoArray().IsValid(*instance))
        *instance = TheKrael2InfoArray().New();
    return TheKrael2InfoArray().Get(*instance);
}

int InitModel(int *instance, const char *fileName, int, qhandle_t, qhandle_t, int, int) {
    k2Calls.push_back(std::string("init ") + fileName);
    // Any other answer is returned as it is, with the instance left untouched; the request has
    // been noted by then.
    if (k2InitAnswer != K2_INIT_ADDS)
        return k2InitAnswer;
    std::vector<CKrael2Info> &models = Models(instance);
    // A freed slot is used again before the list grows: with slot indexes 0, -1, 2 the new model
    // lands in 1 and the others keep their places.
    size_t at = 0;
    while (at < models.size() && models[at].slotIndex != -1)
        at++;
    if (at == models.size())
        models.emplace_back();
    Y_strncpyz(models[at].fileName, fileName, sizeof(models[at].fileName));
    models[at].slotIndex = static_cast<int>(at);
    return static_cast<int>(at);
}

}  // namespace

void UiUseFiles() {
    ui.FS_FOpenFile = OpenFile;
    ui.FS_Read = ReadFile;
    ui.FS_FCloseFile = [](fileHandle_t f) {
        // Closing handle 1 while 2 is open only marks the entry, as erasing it would shift handle
        // 2; closing 2 then drops both.
        openFiles.at(f - 1).first = "(closed)";
        // Handles are positions: only closed files at the end can go.
        while (!openFiles.empty() && openFiles.back().first == "(closed)")
            openFiles.pop_back();
    };
    ui.FS_GetFileList = FileList;
    ui.R_RegisterShader = [](const char *name) {
        rec.shaders.push_back(name);
        return static_cast<int>(rec.shaders.size());
    };
    ui.Cvar_Reset = [](const char *name) { rec.events.push_back(std::string("reset ") + name); };
    re.GetAnimationCFG = [](const char *name, char *dest, int size) {
        auto found = rec.files.find(name);
        if (found == rec.files.end())
            return 0;
        Y_strncpyz(dest, found->second.c_str(), size);
        // The full length is returned even when dest was too small to take the whole text.
        return static_cast<int>(found->second.size());
    };
    re.TheKrael2InfoArray = TheKrael2InfoArray;
    re.K2API_GetKRAName = [](CKrael2Info *) { return k2AnimFileName.c_str(); };
    re.K2API_SetBoneAnim = [](CKrael2Info *, const char *bone, int start, int end, int flags, float speed, int time,
                              float setFrame, int blend) {
        char line[256];
        snprintf(line, sizeof(line), "anim %s %d %d 0x%X %g %d %g %d", bone, start, end, flags, speed, time, setFrame,
                 blend);
        k2Calls.push_back(line);
        return 1;
    };
    re.K2API_AttachK2Model = [](CKrael2Info *model, CKrael2Info *target, int bolt, int targetNumber) {
        k2Calls.push_back("attach " + std::to_string(model->slotIndex) + " " + std::to_string(target->slotIndex) + " " +
                          std::to_string(bolt) + " " + std::to_string(targetNumber));
        return 1;
    };
    testDC.k2InitModel = InitModel;
    testDC.k2RemoveModel = [](int *instance, int index) {
        k2Calls.push_back("remove " + std::to_string(index));
        // Removing marks the slot free instead of erasing it, so higher indexes stay valid. For an
        // instance of 0 this creates an empty list, and the range check below then answers 0.
        std::vector<CKrael2Info> &models = Models(instance);
        if (index < 0 || index >= static_cast<int>(models.size()))
            return 0;
        models[index].slotIndex = -1;
        return 1;
    };
    testDC.k2CleanModels = [](int *instance) {
        // A zero or stale handle skips the Delete, and the handle ends at 0 either way, so
        // cleaning twice does no harm.
        if (*instance && TheKrael2InfoArray().IsValid(*instance))
            TheKrael2InfoArray().Delete(*instance);
        *instance = 0;
    };
    testDC.k2SetSkin = [](int *, int model, int customSkin, int renderSkin) {
        k2Calls.push_back("skin " + std::to_string(model) + " " + std::to_string(customSkin) + " " +
                          std::to_string(renderSkin));
        return 1;
    };
    testDC.k2AddBolt = [](int *, int model, const char *name) {
        k2Calls.push_back("bolt " + std::to_string(model) + " " + name);
        // Makes bolt numbers a test can predict: on model 1, "*r_hand" gives 11 and "*l_hand"
        // gives 12.
        return model * 10 + (name[1] == 'l' ? 2 : 1);
    };
    testDC.registerSkin = [](const char *name) {
        rec.shaders.push_back(std::string("skin:") + name);
        return static_cast<int>(rec.shaders.size());
    };
    testDC.k2SetAnim = UI_K2SetAnim;
}

void UiFilesTest::SetUp() {
    // Has to come first: it replaces rec, zeroes ui and refills testDC, which would wipe out what
    // UiUseFiles installs.
    UiTest::SetUp();
    openFiles.clear();
    k2Calls.clear();
    k2InitAnswer = K2_INIT_ADDS;
    k2AnimFileName = "models/players/test/model";
    K2_ResetRegistry();
    UiUseFiles();
}

void UiFilesTest::TearDown() {
    UiTest::TearDown();
    for (const auto &[name, at] : openFiles)
        EXPECT_EQ(name, "(closed)") << "every opened file is closed";
    K2_ResetRegistry();
    // The table is global, so the functions installed here would otherwise still be set in the
    // next test.
    memset(&re, 0, sizeof(re));
}

std::vector<std::string> UiFilesTest::LiveModels(int instance) {
    std::vector<std::string> live;
    // Unlike Models, this creates nothing: an instance of 0 or one no longer valid gives an empty
    // list.
    if (!instance || !TheKrael2InfoArray().IsValid(instance))
        return live;
    for (const CKrael2Info &model : TheKrael2InfoArray().Get(instance))
        if (model.slotIndex != -1)
            live.push_back(model.fileName);
    return live;
}
