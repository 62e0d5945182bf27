// Decoding and upload preparation of 200 generated 512 x 512 pictures per
// format, beside libjpeg's and libpng's own decode loops on the same bytes,
// and the two together as a shader's picture takes them.
// The pictures are written once per run by tools/picture.py (TGA, PNG) and
// cjpeg (JPEG) into a scratch directory and served from memory, as a pack
// file's bytes would be.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/renderer/tr_bench.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

namespace {

constexpr int PICTURES = 200;
constexpr int SIDE = 512;

std::map<std::string, std::string> files;

int MemoryReadFile(const char *name, void **buffer) {
    auto it = files.find(name);
    if (it == files.end()) {
        *buffer = nullptr;
        return -1;
    }
    int length = int(it->second.size());
    auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
    memcpy(block, it->second.data(), length);
    block[length] = 0;
    *buffer = block;
    return length;
}
void MemoryFreeFile(void *buffer) { Z_Free(buffer); }

// The upload step with the GL taken away: what is left is the CPU's share.
void APIENTRY NoTexImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *) {}
void APIENTRY NoTexParameterf(GLenum, GLenum, GLfloat) {}
void APIENTRY NoTexParameterfv(GLenum, GLenum, const GLfloat *) {}
void APIENTRY NoTexParameteri(GLenum, GLenum, GLint) {}
void APIENTRY NoBind(GLenum, GLuint) {}
void APIENTRY NoDelete(GLsizei, const GLuint *) {}
void APIENTRY NoCap(GLenum) {}
GLenum APIENTRY NoError() { return GL_NO_ERROR; }

std::string ReadWhole(const std::string &path) {
    std::string bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.append(chunk, n);
        fclose(f);
    }
    return bytes;
}

std::string Name(int i, const char *extension) {
    char name[64];
    snprintf(name, sizeof(name), "bench/p%03d.%s", i, extension);
    return name;
}

void Prepare() {
    static bool done;
    if (done)
        return;
    done = true;
    char dir[] = "/tmp/zarvik_imagebench_XXXXXX";
    if (!mkdtemp(dir))
        abort();
    std::string d = dir;
    std::string make = "python3 " ZARVIK_SOURCE_DIR "/tools/picture.py bench " + d + " " + std::to_string(PICTURES) +
                       " " + std::to_string(SIDE) + " && for f in " + d + "/*.ppm; do cjpeg -quality 90 -outfile " +
                       "\"${f%.ppm}.jpg\" \"$f\" || exit 1; done";
    if (system(make.c_str()) != 0)
        abort();
    for (int i = 0; i < PICTURES; i++)
        for (const char *extension : {"jpg", "png", "tga"}) {
            char path[128];
            snprintf(path, sizeof(path), "%s/p%03d.%s", dir, i, extension);
            files[Name(i, extension)] = ReadWhole(path);
            if (files[Name(i, extension)].empty())
                abort();
        }
    system(("rm -rf '" + d + "'").c_str());

    TrBench_UseEngineServices();
    ri.FS_ReadFile = MemoryReadFile;
    ri.FS_FreeFile = MemoryFreeFile;
    Cvar_Set("r_picmip", "0");  // the whole picture: the dearest case
    glConfig.maxTextureSize = 2048;
    glConfig.colorBits = 32;
    ygl.TexImage2D = NoTexImage;
    ygl.TexParameterf = NoTexParameterf;
    ygl.TexParameterfv = NoTexParameterfv;
    ygl.TexParameteri = NoTexParameteri;
    ygl.BindTexture = NoBind;
    ygl.DeleteTextures = NoDelete;
    ygl.Enable = ygl.Disable = NoCap;
    ygl.GetError = NoError;
    R_ImageLoader_Init();
    R_SetColorMappings();
}

void Decode(benchmark::State &state, imageLoader_t loader, const char *extension) {
    Prepare();
    std::vector<std::string> names;
    for (int i = 0; i < PICTURES; i++)
        names.push_back(Name(i, extension));
    for (auto _ : state) {
        for (const std::string &name : names) {
            byte *pic;
            int width, height;
            loader(name.c_str(), &pic, &width, &height);
            if (!pic)
                state.SkipWithError("a picture did not decode");
            benchmark::DoNotOptimize(pic);
            Z_Free(pic);
        }
    }
    state.SetItemsProcessed(state.iterations() * PICTURES);
}

void BM_DecodeJPG(benchmark::State &state) { Decode(state, LoadJPG, "jpg"); }
void BM_DecodePNG(benchmark::State &state) { Decode(state, LoadPNG, "png"); }
void BM_DecodeTGA(benchmark::State &state) { Decode(state, LoadTGA, "tga"); }

// libjpeg's own loop on the same bytes: header, start, scanlines into a packed
// RGB buffer, finish.
void BM_LibjpegOwnLoop(benchmark::State &state) {
    Prepare();
    std::vector<unsigned char> rgb(size_t(SIDE) * SIDE * 3);
    for (auto _ : state) {
        for (int i = 0; i < PICTURES; i++) {
            const std::string &bytes = files[Name(i, "jpg")];
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr errors;
            cinfo.err = jpeg_std_error(&errors);
            jpeg_create_decompress(&cinfo);
            jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
            jpeg_read_header(&cinfo, TRUE);
            cinfo.out_color_space = JCS_RGB;
            jpeg_start_decompress(&cinfo);
            while (cinfo.output_scanline < cinfo.output_height) {
                JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
            jpeg_finish_decompress(&cinfo);
            jpeg_destroy_decompress(&cinfo);
            benchmark::DoNotOptimize(rgb.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * PICTURES);
}

// libpng's own simplified reader on the same bytes, into RGBA.
void BM_LibpngOwnLoop(benchmark::State &state) {
    Prepare();
    std::vector<unsigned char> rgba(size_t(SIDE) * SIDE * 4);
    for (auto _ : state) {
        for (int i = 0; i < PICTURES; i++) {
            const std::string &bytes = files[Name(i, "png")];
            png_image image;
            memset(&image, 0, sizeof(image));
            image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
            image.format = PNG_FORMAT_RGBA;
            png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
            benchmark::DoNotOptimize(rgba.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * PICTURES);
}

// The upload step alone on decoded pictures: the copy of the caller's pixels,
// alpha scan, format choice, light scale and the whole mip chain; the GL calls
// do nothing. Argument 0 runs at gamma 1 (no light scale), 1 at gamma 1.3.
void BM_UploadPreparation(benchmark::State &state) {
    Prepare();
    Cvar_Set("r_gamma", state.range(0) ? "1.3" : "1");
    R_SetColorMappings();
    std::vector<byte *> decoded;
    for (int i = 0; i < PICTURES; i++) {
        byte *pic;
        int width, height;
        LoadJPG(Name(i, "jpg").c_str(), &pic, &width, &height);
        decoded.push_back(pic);
    }
    for (auto _ : state) {
        for (int i = 0; i < PICTURES; i++) {
            image_s *image = R_CreateImage("bench/upload", decoded[i], SIDE, SIDE, GL_RGBA, 1, 1, 1, GL_REPEAT);
            R_Images_DeleteImage(image);
        }
    }
    for (byte *pic : decoded)
        Z_Free(pic);
    Cvar_Set("r_gamma", "1");
    R_SetColorMappings();
    state.SetItemsProcessed(state.iterations() * PICTURES);
}

// The whole road of a shader's picture: file, decode and upload, through the
// cache lookup; each image is deleted again so the next pass loads it anew.
void DecodeAndUpload(benchmark::State &state, const char *extension) {
    Prepare();
    std::vector<std::string> names;
    for (int i = 0; i < PICTURES; i++)
        names.push_back(Name(i, extension));
    for (auto _ : state) {
        for (const std::string &name : names) {
            image_s *image = R_FindImageFile(name.c_str(), 1, 1, 1, GL_REPEAT);
            if (!image)
                state.SkipWithError("a picture did not load");
            R_Images_DeleteImage(image);
        }
    }
    state.SetItemsProcessed(state.iterations() * PICTURES);
}

void BM_DecodeAndUploadJPG(benchmark::State &state) { DecodeAndUpload(state, "jpg"); }
void BM_DecodeAndUploadPNG(benchmark::State &state) { DecodeAndUpload(state, "png"); }
void BM_DecodeAndUploadTGA(benchmark::State &state) { DecodeAndUpload(state, "tga"); }

}  // namespace

BENCHMARK(BM_DecodeJPG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegOwnLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngOwnLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPreparation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndUploadJPG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndUploadPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndUploadTGA)->Unit(benchmark::kMillisecond);
