// Helpers for the tests of the command and variable layers: capture of
// printed text, drops raised and caught without an error burst, and a
// scratch game directory, running the file system, for script files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/amigaos/sys_public.h"

// Everything Com_Printf prints while it lives, colour escapes included.
class PrintCapture {
public:
    PrintCapture() {
        Collected().clear();
        Com_BeginRedirect(buffer, sizeof(buffer), Flush);
    }
    ~PrintCapture() { Com_EndRedirect(); }
    std::string Text() const { return Collected() + buffer; }
    void Clear() {
        Collected().clear();
        buffer[0] = 0;
    }

private:
    static std::string &Collected() {
        static std::string text;
        return text;
    }
    static void Flush(char *text) { Collected() += text; }
    char buffer[MAX_PRINT_MSG];
};

// One clock for every drop test of the program, a second further at each
// reading: a clock of its own per test would run behind the last error's
// time and make a burst.
inline int DropTestClock() {
    static int now;
    return now += 1000;
}

// Runs body, which must raise a drop; returns the drop's message. Drops
// raised here never add up to a fatal burst.
template <typename Body> std::string CatchDrop(Body body) {
    Sys_SetMillisecondsSource(DropTestClock);
    std::string message = "(no drop)";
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
inline void PrintToStderr() {
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A fresh game directory, also the working directory, with the file system
// running on it for the duration of a test.
class ScratchDirectory {
public:
    ScratchDirectory() {
        char pattern[] = "/tmp/zarvik_cmd_XXXXXX";
        path = mkdtemp(pattern);
        previous = getcwd(nullptr, 0);
        std::string game = path + "/base";
        EXPECT_EQ(mkdir(game.c_str(), 0755), 0);
        EXPECT_EQ(chdir(game.c_str()), 0);
        Write("default.cfg", "\n");
        Cvar_Set("fs_basepath", path.c_str());
        Cvar_Set("fs_homepath", path.c_str());
        Cvar_Set("fs_cdpath", "");
        FS_InitFilesystem();
    }
    ~ScratchDirectory() {
        FS_Shutdown();
        EXPECT_EQ(chdir(previous), 0);
        free(previous);
        std::string command = "rm -rf " + path;
        EXPECT_EQ(system(command.c_str()), 0);
    }
    void Write(const char *name, const std::string &text) const {
        FILE *f = fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

private:
    std::string path;
    char *previous;
};
