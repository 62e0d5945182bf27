// Covers screen capture: the TGA, PNG and JPEG screenshot commands and their
// names, the old picture kept when a write or the close fails, the level
// shot, the save-game reduction and the JPEG buffer writer.
// Fixture: a 1366 x 768 headless window (rows padded to the pack alignment)
// cleared to a grid of known colours, and a scratch home path for the files;
// PNG and JPEG files are read back by Python's PIL and ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

constexpr int WIDTH = 1366;
constexpr int HEIGHT = 768;

// Column and row edges of the grid, uneven on purpose so that an
// off-by-one, a flip or a lost padding byte moves a colour boundary.
const int columnEdges[] = {0, 1, 5, 333, 700, 1001, 1365, WIDTH};
const int rowEdges[] = {0, 1, 97, 400, 401, 640, 767, HEIGHT};
constexpr int COLUMNS = sizeof(columnEdges) / sizeof(columnEdges[0]) - 1;
constexpr int ROWS = sizeof(rowEdges) / sizeof(rowEdges[0]) - 1;

struct Rgb {
    int r, g, b;
};

// The colour of cell (column, row), rows counted from the window's top; no
// two cells share a channel value.
Rgb CellColour(int column, int row) { return {column * 30 + 10, row * 30 + 20, 250 - column * 17 - row * 11}; }

int CellOf(const int *edges, int count, int v) {
    for (int i = 0; i < count; i++)
        if (v < edges[i + 1])
            return i;
    return count - 1;
}

// The expected colour of window pixel (x, y), y from the top.
Rgb PatternAt(int x, int y) { return CellColour(CellOf(columnEdges, COLUMNS, x), CellOf(rowEdges, ROWS, y)); }

class ScreenshotDevice : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir("shot");
        WriteHostFile(root + "/install/base/default.cfg", "// defaults\n");
        Cvar_Set("fs_basepath", (root + "/install").c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();

        Cvar_Set("r_mode", "-1");
        Cvar_Set("r_customwidth", std::to_string(WIDTH).c_str());
        Cvar_Set("r_customheight", std::to_string(HEIGHT).c_str());
        Cvar_Set("r_fullscreen", "0");
        const rendererImports_t imports = TestRendererImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        re->BeginRegistration(&config);
        ASSERT_EQ(glConfig.vidWidth, WIDTH);
        ASSERT_EQ(glConfig.vidHeight, HEIGHT);
        DrawPattern();
    }

    void TearDown() override {
        if (re)
            re->Shutdown(1, 0);
        Hunk_ClearToMark();
        R_ClearStuffToStopKrael2CrashingThings();
        Cvar_Set("r_mode", "3");
        Cvar_Set("r_screenshotJpegQuality", "95");
        FS_Shutdown();
        RemoveTempDir(root);
    }

    // Scissored clears, straight into the back buffer that a capture reads.
    void DrawPattern() {
        ygl.Enable(GL_SCISSOR_TEST);
        for (int row = 0; row < ROWS; row++) {
            for (int column = 0; column < COLUMNS; column++) {
                const Rgb c = CellColour(column, row);
                const int x = columnEdges[column];
                const int w = columnEdges[column + 1] - x;
                const int h = rowEdges[row + 1] - rowEdges[row];
                ygl.Scissor(x, HEIGHT - rowEdges[row + 1], w, h);
                ygl.ClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
                ygl.Clear(GL_COLOR_BUFFER_BIT);
            }
        }
        ygl.Finish();
    }

    std::string Home(const std::string &path) const { return root + "/home/base/" + path; }

    // PIL's RGB bytes of a picture file, rows top first.
    std::string PilRgb(const std::string &path) const {
        const std::string raw = root + "/pil.rgb";
        RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                   "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                   path + "' '" + raw + "'");
        return HostFileExists(raw) ? ReadHostFile(raw) : std::string();
    }

    std::string root;
    rendererExports_t *re = nullptr;
    glconfig_t config{};
};

// Compares RGB rows top first with the pattern; answers the first mismatch.
std::string FirstMismatch(const std::string &rgb, int width, int height) {
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        return "size " + std::to_string(rgb.size());
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const Rgb want = PatternAt(x, y);
            const auto *p =
                reinterpret_cast<const unsigned char *>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] != want.r || p[1] != want.g || p[2] != want.b)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

// The TGA's pixels (bottom row first, blue first) as RGB rows top first.
std::string TgaAsRgbTopFirst(const std::string &file, int width, int height) {
    std::string rgb(static_cast<size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const size_t in = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
            const size_t out = (static_cast<size_t>(y) * width + x) * 3;
            rgb[out] = file[in + 2];
            rgb[out + 1] = file[in + 1];
            rgb[out + 2] = file[in];
        }
    }
    return rgb;
}

int U16(const std::string &s, size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

TEST_F(ScreenshotDevice, NamedTgaOverwritesAndHoldsThePattern) {
    WriteHostFile(Home("screenshots/shot1.tga"), "an older picture");
    PrintCapture capture;
    RunConsole("screenshot_tga shot1");
    EXPECT_EQ(capture.Text(), "Wrote screenshots/shot1.tga\n");

    const std::string file = ReadHostFile(Home("screenshots/shot1.tga"));
    ASSERT_EQ(file.size(), 3147282u);  // 18 + 1366 x 768 x 3
    const unsigned char header[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(file.data(), header, 12), 0);
    EXPECT_EQ(U16(file, 12), WIDTH);
    EXPECT_EQ(U16(file, 14), HEIGHT);
    EXPECT_EQ(file[16], 24);
    EXPECT_EQ(file[17], 0);
    EXPECT_EQ(FirstMismatch(TgaAsRgbTopFirst(file, WIDTH, HEIGHT), WIDTH, HEIGHT), "");
    EXPECT_FALSE(HostFileExists(Home("screenshots/shot1.tga.tmp")));
}

TEST_F(ScreenshotDevice, PngReadBackByPilEqualsThePattern) {
    PrintCapture capture;
    RunConsole("screenshot_png shot1");
    EXPECT_EQ(capture.Text(), "Wrote screenshots/shot1.png\n");
    const std::string identify =
        RunCommand("identify -format '%w %h %z %[channels] %[interlace]' '" + Home("screenshots/shot1.png") + "'");
    EXPECT_EQ(identify, "1366 768 8 srgb None");
    EXPECT_EQ(FirstMismatch(PilRgb(Home("screenshots/shot1.png")), WIDTH, HEIGHT), "");
}

TEST_F(ScreenshotDevice, JpegQualityDecidesTheChromaSampling) {
    struct Case {
        const char *quality;
        const char *sampling;
    } cases[] = {{"85", "1x1,1x1,1x1"}, {"84", "2x2,1x1,1x1"}, {"100", "1x1,1x1,1x1"}, {"10", "2x2,1x1,1x1"}};
    for (const Case &c : cases) {
        Cvar_Set("r_screenshotJpegQuality", c.quality);
        const std::string name = std::string("q") + c.quality;
        RunConsole("screenshot " + name);
        const std::string path = Home("screenshots/" + name + ".jpg");
        EXPECT_EQ(RunCommand("identify -format '%[jpeg:sampling-factor] %w %h' '" + path + "'"),
                  std::string(c.sampling) + " 1366 768")
            << c.quality;
    }
    // Lossy, but each cell's middle keeps its colour within a few steps, the
    // right way up.
    const std::string rgb = PilRgb(Home("screenshots/q100.jpg"));
    ASSERT_EQ(rgb.size(), static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (int row = 0; row < ROWS; row++) {
        for (int column = 0; column < COLUMNS; column++) {
            const int x = (columnEdges[column] + columnEdges[column + 1]) / 2;
            const int y = (rowEdges[row] + rowEdges[row + 1]) / 2;
            if (columnEdges[column + 1] - columnEdges[column] < 16 || rowEdges[row + 1] - rowEdges[row] < 16)
                continue;
            const Rgb want = CellColour(column, row);
            const auto *p =
                reinterpret_cast<const unsigned char *>(rgb.data()) + (static_cast<size_t>(y) * WIDTH + x) * 3;
            EXPECT_NEAR(p[0], want.r, 4) << column << "," << row;
            EXPECT_NEAR(p[1], want.g, 4) << column << "," << row;
            EXPECT_NEAR(p[2], want.b, 4) << column << "," << row;
        }
    }
}

TEST_F(ScreenshotDevice, SilentPrintsNothingAndATakenStampIsRefused) {
    char name[MAX_OSPATH];
    R_ScreenshotFilename(name, sizeof(name), ".tga");
    ASSERT_EQ(strncmp(name, "screenshots/shot", 16), 0);
    ASSERT_EQ(strlen(name), strlen("screenshots/shot2026-01-01_00-00-00.tga")) << name;

    PrintCapture capture;
    RunConsole("screenshot_tga silent");
    EXPECT_EQ(capture.Text(), "");
    int count = 0;
    FS_FreeFileList(FS_ListFiles("screenshots", ".tga", &count));
    EXPECT_EQ(count, 1);

    // Every name of this second and the next is taken: the command refuses.
    const time_t now = time(nullptr);
    for (time_t t = now; t <= now + 1; t++) {
        char stamp[32];
        struct tm local;
        localtime_r(&t, &local);
        strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
        WriteHostFile(Home(std::string("screenshots/shot") + stamp + ".png"), "taken");
    }
    capture.Clear();
    RunConsole("screenshot_png");
    EXPECT_EQ(capture.Text(), "ScreenShot: Couldn't create a file\n");
    capture.Clear();
    RunConsole("screenshot_png silent");
    EXPECT_EQ(capture.Text(), "ScreenShot: Couldn't create a file\n");
}

TEST_F(ScreenshotDevice, FailedWriteLeavesTheOldFileWhole) {
    struct Case {
        const char *command, *file;
    } cases[] = {{"screenshot_tga keep", "screenshots/keep.tga"},
                 {"screenshot_png keep", "screenshots/keep.png"},
                 {"screenshot keep", "screenshots/keep.jpg"}};
    for (const Case &c : cases) {
        WriteHostFile(Home(c.file), "an older picture");
        // A directory where the temporary file would go: the write cannot open it.
        MakeParentDirs(Home(std::string(c.file) + ".tmp/x"));
        PrintCapture capture;
        RunConsole(c.command);
        EXPECT_EQ(capture.Text().find("Wrote"), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find("WARNING"), std::string::npos) << capture.Text();
        EXPECT_EQ(ReadHostFile(Home(c.file)), "an older picture") << c.command;
        RunCommand("rm -rf '" + Home(std::string(c.file) + ".tmp") + "'");

        // A disk that fills: the stream buffers the picture's last bytes and
        // only the close writes them out, which fails.
        capture.Clear();
        {
            FileSizeLimit limit(16);
            RunConsole(c.command);
        }
        EXPECT_EQ(capture.Text().find("Wrote"), std::string::npos) << capture.Text();
        EXPECT_EQ(ReadHostFile(Home(c.file)), "an older picture") << c.command;
        EXPECT_FALSE(HostFileExists(Home(std::string(c.file) + ".tmp"))) << c.command;
    }
}

TEST_F(ScreenshotDevice, LevelShotAveragesTwelvePixelsFromTheBottom) {
    world_t world{};
    Y_strncpyz(world.name, "maps/tworooms.bsp", sizeof(world.name));
    Y_strncpyz(world.baseName, "tworooms", sizeof(world.baseName));
    tr.world = &world;
    PrintCapture capture;
    RunConsole("screenshot levelshot");
    tr.world = nullptr;
    EXPECT_EQ(capture.Text(), "Wrote levelshots/tworooms.tga\n");

    const std::string shot = ReadHostFile(Home("levelshots/tworooms.tga"));
    ASSERT_EQ(shot.size(), 196626u);
    EXPECT_EQ(U16(shot, 12), 256);
    EXPECT_EQ(U16(shot, 14), 256);
    EXPECT_EQ(shot[16], 24);

    // The averages, from the window's pixels as the full-size TGA holds them.
    RunConsole("screenshot_tga full");
    const std::string full = TgaAsRgbTopFirst(ReadHostFile(Home("screenshots/full.tga")), WIDTH, HEIGHT);
    const float xs = WIDTH / 1024.0f, ys = HEIGHT / 768.0f;
    int mismatches = 0;
    for (int r = 0; r < 256; r++) {
        for (int c = 0; c < 256; c++) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const int yFromBottom = static_cast<int>((3 * r + k) * ys);
                for (int j = 0; j < 4; j++) {
                    const int x = static_cast<int>((4 * c + j) * xs);
                    const size_t at = (static_cast<size_t>(HEIGHT - 1 - yFromBottom) * WIDTH + x) * 3;
                    for (int ch = 0; ch < 3; ch++)
                        sum[ch] += static_cast<unsigned char>(full[at + ch]);
                }
            }
            const auto *p = reinterpret_cast<const unsigned char *>(shot.data()) + 18 + (r * 256 + c) * 3;
            if (p[0] != sum[2] / 12 || p[1] != sum[1] / 12 || p[2] != sum[0] / 12)
                mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ScreenshotDevice, SaveGamePictureIsAReducedCopyRedFirst) {
    std::vector<unsigned char> picture(512 * 512 * 3);
    re->GetScreenShot(picture.data(), 512, 512);
    // xs = 1366 / 2048 and ys = 768 / 1536: 12 samples of each output pixel.
    const float xs = WIDTH / 2048.0f, ys = HEIGHT / 1536.0f;
    int mismatches = 0;
    for (int r = 0; r < 512; r++) {
        for (int c = 0; c < 512; c++) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                for (int j = 0; j < 4; j++) {
                    const Rgb p =
                        PatternAt(static_cast<int>((4 * c + j) * xs), HEIGHT - 1 - static_cast<int>((3 * r + k) * ys));
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            }
            const unsigned char *p = picture.data() + (r * 512 + c) * 3;
            if (p[0] != sum[0] / 12 || p[1] != sum[1] / 12 || p[2] != sum[2] / 12)
                mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// --- The read-back, on the recording GL ----------------------------------------------
using ReadPixelsTest = RendererTest;

TEST_F(ReadPixelsTest, RowsArePaddedAndTheDataAlignedToThePackAlignment) {
    Register();
    struct Case {
        int alignment, width, padding;
    } cases[] = {{1, 3, 0}, {4, 3, 3}, {8, 3, 7}, {8, 8, 0}, {4, 1366, 2}};
    for (const Case &c : cases) {
        fakeGL.integers[GL_PACK_ALIGNMENT] = c.alignment;
        fakeGL.Clear();
        size_t offset = 18;
        int padding = -1;
        byte *buffer = RB_ReadPixels(2, 3, c.width, 5, &offset, &padding);
        EXPECT_EQ(padding, c.padding) << c.alignment << " " << c.width;
        EXPECT_GE(offset, 18u);
        EXPECT_LT(offset, 18u + c.alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer + offset) % c.alignment, 0u);
        EXPECT_EQ(fakeGL.ArgsOf("glReadPixels"),
                  std::vector<std::string>{"2,3," + std::to_string(c.width) + ",5,6407,5121,p"});
        Z_Free(buffer);
    }
}

// --- The JPEG buffer writer, without a window ----------------------------------------
class JpegBufferTest : public ::testing::Test {
protected:
    void SetUp() override { TrInstallImports(); }
};

TEST_F(JpegBufferTest, SourceRowsAreBottomFirstWithTheirPadding) {
    // 16 x 16, rows of 48 bytes and 5 of padding; the bottom half red, the top blue.
    constexpr int W = 16, H = 16, PAD = 5;
    std::vector<byte> pixels((W * 3 + PAD) * H, 0x77);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            byte *p = pixels.data() + y * (W * 3 + PAD) + x * 3;
            p[0] = y < H / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = y < H / 2 ? 0 : 255;
        }
    std::vector<byte> out(8192);
    const int length = RE_SaveJPGToBuffer(out.data(), static_cast<int>(out.size()), 95, W, H, pixels.data(), PAD);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, static_cast<int>(out.size()));
    const TrPicture decoded = TrDjpeg(std::string(reinterpret_cast<char *>(out.data()), length));
    ASSERT_EQ(decoded.width, W);
    ASSERT_EQ(decoded.height, H);
    const auto *top = reinterpret_cast<const unsigned char *>(decoded.rgba.data()) + (2 * W + 8) * 4;
    const auto *bottom = reinterpret_cast<const unsigned char *>(decoded.rgba.data()) + (13 * W + 8) * 4;
    EXPECT_LT(top[0], 40);
    EXPECT_GT(top[2], 215);
    EXPECT_GT(bottom[0], 215);
    EXPECT_LT(bottom[2], 40);
}

TEST_F(JpegBufferTest, APictureThatDoesNotFitIsAWarningAndNoBytes) {
    constexpr int W = 64, H = 64;
    std::vector<byte> pixels(W * H * 3);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<byte>(i * 7919 % 251);
    std::vector<byte> out(300);
    TrClearPrinted();
    EXPECT_EQ(RE_SaveJPGToBuffer(out.data(), static_cast<int>(out.size()), 90, W, H, pixels.data(), 0), 0);
    EXPECT_NE(TrPrinted().find("WARNING: Output buffer for encoded JPEG image has insufficient size of 300 bytes"),
              std::string::npos)
        << TrPrinted();
}

// --- The PNG writer, without a window --------------------------------------------------
class PngWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir("png");
        WriteHostFile(root + "/install/base/default.cfg", "// defaults\n");
        Cvar_Set("fs_basepath", (root + "/install").c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();
        TrInstallImports();
    }
    void TearDown() override {
        FS_Shutdown();
        RemoveTempDir(root);
    }
    std::string root;
};

// The rows are RGB whatever byte depth is named: a depth below 3 used to give
// rows too short for the 3 x width bytes copied into them.
TEST_F(PngWriterTest, EveryDepthWritesTheRgbRowsTopFirst) {
    constexpr int W = 5, H = 2;
    std::vector<byte> pixels(W * H * 3);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<byte>(10 + i * 8);
    // The file is top row first: the source's second row, then its first.
    std::string expected(reinterpret_cast<const char *>(pixels.data()) + W * 3, W * 3);
    expected.append(reinterpret_cast<const char *>(pixels.data()), W * 3);
    for (int depth : {1, 3, 4}) {
        SCOPED_TRACE(depth);
        const std::string name = "pictures/d" + std::to_string(depth) + ".png";
        ASSERT_EQ(RE_SavePNG(name.c_str(), pixels.data(), W, H, depth), 0);
        const std::string path = root + "/home/base/" + name;
        const std::string raw = root + "/pil.rgb";
        RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                   "assert im.mode == 'RGB' and im.size == (5, 2); open(sys.argv[2], 'wb').write(im.tobytes())\" '" +
                   path + "' '" + raw + "'");
        ASSERT_TRUE(HostFileExists(raw));
        EXPECT_EQ(ReadHostFile(raw), expected);
        RunCommand("rm -f '" + raw + "'");
    }
}

// The close writes out what libpng left in the stream's buffer: when that
// fails, the picture is not written and the old file stays.
TEST_F(PngWriterTest, AFailedCloseKeepsTheOldPicture) {
    const std::vector<byte> pixels(4 * 4 * 3, 200);
    const std::string path = root + "/home/base/pictures/old.png";
    WriteHostFile(path, "an older picture");
    int result;
    {
        FileSizeLimit limit(8);
        result = RE_SavePNG("pictures/old.png", const_cast<byte *>(pixels.data()), 4, 4, 3);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadHostFile(path), "an older picture");
    EXPECT_FALSE(HostFileExists(path + ".tmp"));
}

}  // namespace
