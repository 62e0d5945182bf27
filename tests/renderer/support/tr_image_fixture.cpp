// The image tests' in-memory files, captured prints and picture tools.
#include "tests/renderer/support/tr_image_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_local.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Gives image loaders files from memory, records what they ask for and print, and makes and
// decodes reference pictures with outside tools. TrInstallImports points the renderer's table at
// the read and print functions here, which share these three variables. The picture helpers pass
// data to the tools through files in one scratch directory and return the results as bytes, so a
// later call may overwrite the files without harming earlier results.
std::map<std::string, std::string> files;
std::vector<std::string> requests;
std::string printed;

// The level is ignored, and text longer than the buffer is cut.
void TestPrintf(int level, const char *format, ...) {
    char text[MAX_PRINT_MSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    printed += text;
}

// As the engine's FS_ReadFile: a FILESYS block one byte longer, ending in 0.
int TestReadFile(const char *name, void **buffer) {
    // Noted before the lookup, so names that turn out to be missing are listed as well.
    requests.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    int length = int(it->second.size());
    if (buffer) {
        auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
        memcpy(block, it->second.data(), length);
        block[length] = 0;
        *buffer = block;
    }
    return length;
}

void TestFreeFile(void *buffer) { Z_Free(buffer); }
// The same value on every call, so nothing that reads it varies between runs.
int TestFrameTime() { return 4321; }

}  // namespace

void TrInstallImports() {
    // The whole table is assigned first; done later, it would overwrite the slots replaced below.
    ri = TestRendererImports();
    ri.Printf = TestPrintf;
    ri.FS_ReadFile = TestReadFile;
    ri.FS_FreeFile = TestFreeFile;
    ri.get_com_frameTime = TestFrameTime;
    // The renderer's settings, once; later registrations find them again.
    static bool registered;
    if (!registered) {
        R_Register();
        registered = true;
    }
}

void TrSetFile(const std::string &name, const std::string &bytes) { files[name] = bytes; }

void TrClearFiles() {
    files.clear();
    requests.clear();
}

const std::vector<std::string> &TrFileRequests() { return requests; }

std::string TrPrinted() { return printed; }
void TrClearPrinted() { printed.clear(); }

TrPicture TrPictureOf(int width, int height, const std::vector<uint32_t> &rgbaPixels) {
    TrPicture picture{width, height, {}};
    for (uint32_t p : rgbaPixels) {
        // Each cast keeps the low eight bits: 0x11223344 is appended as 11 22 33 44.
        picture.rgba += char(p >> 24);
        picture.rgba += char(p >> 16);
        picture.rgba += char(p >> 8);
        picture.rgba += char(p);
    }
    return picture;
}

std::string TrScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = MakeTempDir("renderer");
        // The handler is registered after `dir` is constructed, so at exit it runs before the
        // string is destroyed. `dir` is static, which lets the lambda use it without a capture.
        atexit([] { RemoveTempDir(dir); });
    }
    return dir;
}

std::string TrPictureTool(const std::string &arguments, const std::string &output) {
    std::string out = TrScratchDir() + "/" + output;
    // The output path goes last, after any options in the arguments.
    RunCommand("python3 " ZARVIK_SOURCE_DIR "/tools/picture.py " + arguments + " " + out);
    return ReadHostFile(out);
}

std::string TrPng(int width, int height, int depth, int colourType, const std::string &raw, bool interlaced) {
    // The raw bytes travel by file, since a command line could not carry zeros.
    WriteHostFile(TrScratchDir() + "/raw.bin", raw);
    return TrPictureTool("png " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth) +
                             " " + std::to_string(colourType) + " " + TrScratchDir() + "/raw.bin" +
                             (interlaced ? " --interlaced" : ""),
                         "out.png");
}

std::string TrJpeg(const TrPicture &picture, const std::string &cjpegOptions) {
    std::string dir = TrScratchDir();
    WriteHostFile(dir + "/rgba.bin", picture.rgba);
    // cjpeg reads PPM, which has no alpha, so the picture's alpha does not reach the JPEG.
    TrPictureTool("ppm-of-rgba " + std::to_string(picture.width) + " " + std::to_string(picture.height) + " " + dir +
                      "/rgba.bin",
                  "in.ppm");
    RunCommand("cjpeg " + cjpegOptions + " -outfile " + dir + "/out.jpg " + dir + "/in.ppm");
    return ReadHostFile(dir + "/out.jpg");
}

TrPicture TrDjpeg(const std::string &jpeg) {
    std::string dir = TrScratchDir();
    WriteHostFile(dir + "/dj.jpg", jpeg);
    // -rgb: colour output even for a grey JPEG, as the loader asks for.
    RunCommand("djpeg -rgb -pnm -outfile " + dir + "/dj.ppm " + dir + "/dj.jpg");
    std::string ppm = ReadHostFile(dir + "/dj.ppm");
    TrPicture picture;
    int maxValue = 0, consumed = 0;
    // %n stores how many characters were read but is not counted in the result, hence 3 for four
    // conversions.
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue, &consumed) != 3)
        return {};
    // For a 2 x 1 picture the header "P6 2 1 255" takes 10 characters, so the pixels begin at
    // offset 11.
    const char *rgb = ppm.data() + consumed + 1;  // one blank after the header
    for (int i = 0; i < picture.width * picture.height; i++) {
        // Appended by length, because a colour byte may be 0.
        picture.rgba.append(rgb + i * 3, 3);
        picture.rgba += char(255);
    }
    return picture;
}

// The loader hands over a zone block; its bytes are copied and the block freed here, so the caller
// has nothing to release.
TrPicture TrLoad(void (*loader)(const char *, byte **, int *, int *), const char *name) {
    byte *pic = nullptr;
    int width = 0, height = 0;
    loader(name, &pic, &width, &height);
    TrPicture picture;
    if (!pic)
        return picture;
    picture.width = width;
    picture.height = height;
    // The cast makes the product a size_t before it can overflow an int. A 2 x 3 picture copies 24
    // bytes.
    picture.rgba.assign(reinterpret_cast<char *>(pic), size_t(width) * height * 4);
    Z_Free(pic);
    return picture;
}
