// Helpers shared by every test program: printed-text capture, the drop
// clock, host commands, temporary directories, host files and screenshot pixels.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Collects the small services tests need from the host and the engine's printing. A PrintCapture
// redirects engine output while it lives: full buffers are flushed into one static string, and
// Text joins that string with what is still in the buffer. As the string is shared, only one
// capture can be used at a time. The rest wraps shell commands, files, directories and process
// limits.
static std::string &CapturedText() {
    static std::string text;
    return text;
}

PrintCapture::PrintCapture() {
    CapturedText().clear();
    Com_BeginRedirect(buffer, sizeof(buffer), Flush);
}

PrintCapture::~PrintCapture() { Com_EndRedirect(); }

std::string PrintCapture::Text() const { return CapturedText() + buffer; }

void PrintCapture::Clear() {
    CapturedText().clear();
    // Both parts must be emptied, or Text would still return the unflushed remainder.
    buffer[0] = 0;
}

void PrintCapture::Flush(char *text) { CapturedText() += text; }

int DropTestClock() {
    // A fuzz run reads it millions of times: it starts again at 0 before it
    // would overflow, which counts one error of a burst and then no more.
    static int now;
    // The first call gives 1000; after 2147483000 the next gives 0.
    now = now > INT_MAX - 1000 ? 0 : now + 1000;
    return now;
}

void PrintToStderr() {
    // Flushed first, or text already buffered for stdout would come out on stderr.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string RunCommand(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    pclose(pipe);
    return output;
}

std::string MakeTempDir(const std::string &prefix) {
    std::string pattern = "/tmp/zarvik_" + prefix + "_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be writable.
    const char *made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return made ? made : "";
}

void RemoveTempDir(const std::string &path) {
    // Guards the rm -rf: only paths with the prefix MakeTempDir uses pass, and a quote would end
    // the shell's quoting early.
    if (path.rfind("/tmp/zarvik_", 0) == 0 && path.find('\'') == std::string::npos)
        RunCommand("rm -rf '" + path + "'");
}

std::string ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::tuple<int, int, int> ShotPixel(const std::string &tga, int x, int y) {
    const auto at = [&tga](size_t i) { return static_cast<int>(static_cast<unsigned char>(tga[i])); };
    const int width = at(12) | at(13) << 8;
    const int height = at(14) | at(15) << 8;
    // Rows are stored bottom up after an 18-byte header, as blue, green, red. At 640 x 480, pixel
    // (0, 479) starts at byte 18 and (0, 0) at byte 919698.
    const size_t pixel = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
    return {at(pixel + 2), at(pixel + 1), at(pixel)};
}

void MakeParentDirs(const std::string &path) {
    // Starts past a leading slash and stops at the last one: "/tmp/a/b.wav" makes /tmp and /tmp/a.
    // Directories that exist make mkdir fail harmlessly.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

void WriteHostFile(const std::string &path, const std::string &data) {
    MakeParentDirs(path);
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool HostFileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

FileSizeLimit::FileSizeLimit(long bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // With the signal ignored, a write past the limit fails with an error instead of ending the
    // process.
    savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered, so the destructor may raise it again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
}
