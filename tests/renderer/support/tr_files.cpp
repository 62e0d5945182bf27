// The renderer tests' in-memory files.
#include "tests/renderer/support/tr_files.h"

#include <cstring>
#include <map>

#include "common/files.h"
#include "common/zone.h"

namespace {

// Serves file reads and listings from one map of path to bytes, shared by the whole program. The
// setters change the map, reading and listing copy out of it into zone blocks, and the two free
// functions give those blocks back, so callers never hold a pointer into the map. It is built on
// first use, base script included. TrTga stands apart: it makes picture bytes that can be stored
// as such a file.
std::map<std::string, std::string> &Files() {
    static std::map<std::string, std::string> files = {{"shaders/base.shader", ""}};
    return files;
}

// Ignores case. The size test comes first because the subtraction would wrap for a name shorter
// than the tail.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && !strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str());
}

}  // namespace

void TrMemSetFile(const std::string &path, const std::string &bytes) { Files()[path] = bytes; }
void TrMemRemoveFile(const std::string &path) { Files().erase(path); }
void TrMemResetFiles() {
    Files().clear();
    Files()["shaders/base.shader"] = "";
}

// The lookup is exact, case included. A null buffer asks for the length alone, and -1 means
// missing.
int TrMemReadFile(const char *name, void **buffer) {
    auto it = Files().find(name);
    if (it == Files().end()) {
        if (FS_Initialized())
            return FS_ReadFile(name, buffer);
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    const int length = static_cast<int>(it->second.size());
    if (buffer) {
        // The extra byte holds a closing 0 that the returned length leaves out. An empty file
        // still gets a one-byte block, which tells it apart from a missing one.
        auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
        memcpy(block, it->second.data(), length);
        block[length] = 0;
        *buffer = block;
    }
    return length;
}

void TrMemFreeFile(void *buffer) { Z_Free(buffer); }

// Names relative to the directory, in the map's (sorted) order.
char **TrMemListFiles(const char *directory, const char *extension, int *numfiles) {
    const std::string prefix = std::string(directory) + "/";
    std::map<std::string, std::string> found;
    // Deeper paths match too: listing "shaders" gives "shaders/a/b.shader" as "a/b.shader".
    for (const auto &file : Files())
        if (!file.first.compare(0, prefix.size(), prefix) && ends_with(file.first, extension))
            found[file.first.substr(prefix.size())];
    *numfiles = static_cast<int>(found.size());
    if (found.empty())
        return nullptr;
    // Zero-filled with one slot to spare, so the list ends in the null that TrMemFreeFileList
    // stops at.
    auto **list = static_cast<char **>(Z_Malloc(static_cast<int>((found.size() + 1) * sizeof(char *)), TAG_FILESYS, 1));
    int i = 0;
    for (const auto &name : found) {
        list[i] = static_cast<char *>(Z_Malloc(static_cast<int>(name.first.size() + 1), TAG_FILESYS));
        strcpy(list[i++], name.first.c_str());
    }
    return list;
}

void TrMemFreeFileList(char **list) {
    if (!list)
        return;
    // The names are blocks of their own and go before the array that points to them.
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

std::string TrTga(int width, int height, const unsigned *rgba) {
    std::string out(18, '\0');
    out[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first: a width of 640 becomes 128, then 2.
    out[12] = static_cast<char>(width & 255);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 255);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, top row first
    for (int i = 0; i < width * height; i++) {
        const unsigned p = rgba[i];
        // Each cast keeps the low eight bits, so 0x11223344 is written as 33 22 11 44.
        out += static_cast<char>(p >> 8);   // blue
        out += static_cast<char>(p >> 16);  // green
        out += static_cast<char>(p >> 24);  // red
        out += static_cast<char>(p);        // alpha
    }
    return out;
}
