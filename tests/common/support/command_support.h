// Helpers for the tests of the command and variable layers: a scratch game
// directory, running the file system, for script files.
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
#include "tests/support/test_support.h"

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
