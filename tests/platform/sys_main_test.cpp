// Program entry: the built engine prints its banner and quits. Fixture: the
// build tree's executable and its demo data.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built engine with a command line and returns what it printed;
// status receives its exit status.
std::string RunEngine(const std::string &arguments, int *status) {
    std::string command = std::string(ZARVIK_BINARY_DIR) + "/zarvik " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    if (!pipe)
        return out;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        out.append(chunk, n);
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(SysMain, TheEngineStartsWithItsBannerAndQuits) {
    const std::string binary = std::string(ZARVIK_BINARY_DIR) + "/zarvik";
    ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary << " is not built";
    int status = -1;
    std::string out = RunEngine("+set \"my file\" +quit", &status);
    EXPECT_EQ(status, 0);
    // The build date as the compiler writes it: month abbreviation, day, year.
    EXPECT_TRUE(
        std::regex_search(out, std::regex("^Zarvik: v1\\.0\\.1\\.1 AmigaOS-ppc [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n")))
        << out;
}

}  // namespace
