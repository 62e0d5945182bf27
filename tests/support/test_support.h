// Helpers shared by every test program: printed-text capture, drops raised
// and caught without an error burst, host commands, host files and screenshot pixels.
#pragma once

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <tuple>

#include "common/common.h"
#include "platform/amigaos/sys_public.h"

// Everything Com_Printf prints while it lives, colour escapes included.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    std::string Text() const;
    void Clear();

private:
    static void Flush(char *text);
    char buffer[MAX_PRINT_MSG];
};

// One clock for every drop of the program, a second further at each reading:
// a clock of its own per test would run behind the last error's time and make
// a burst of errors that ends the process.
int DropTestClock();

// Runs body and returns the message of the drop it raised: "" when it raised
// none, "(not a drop)" for another error code. The error is then over, as
// when the frame loop has caught it.
template <typename Body>
std::string CatchDrop(Body body) {
    Sys_SetMillisecondsSource(DropTestClock);
    std::string message;
    try {
        body();
    } catch (const comThrownError_t &error) {
        message = error.code == ERR_DROP ? com_errorMessage : "(not a drop)";
    }
    com_errorEntered = 0;
    Sys_SetMillisecondsSource(nullptr);
    return message;
}

// In a death test's child: printed text goes to standard error, where the
// death test's pattern looks.
void PrintToStderr();

// Runs a shell command and returns what it wrote to standard output.
std::string RunCommand(const std::string &command);

// A fresh directory /tmp/zarvik_<prefix>_XXXXXX; RemoveTempDir removes only
// such directories.
std::string MakeTempDir(const std::string &prefix);
void RemoveTempDir(const std::string &path);

std::string ReadHostFile(const std::string &path);
void MakeParentDirs(const std::string &path);
// Creates the missing parent directories first.
void WriteHostFile(const std::string &path, const std::string &data);
bool HostFileExists(const std::string &path);

// While it lives, every regular file this process writes stops at that many
// bytes: a write past it fails as on a full disk (the signal the system would
// send is ignored). Pipes, where the test programs' output goes, are not
// limited.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();

private:
    rlimit saved;
    void (*savedHandler)(int);
};
// RGB of a pixel of a 24-bit Targa screenshot (rows bottom first, BGR), counted from the top-left.
std::tuple<int, int, int> ShotPixel(const std::string &tga, int x, int y);
