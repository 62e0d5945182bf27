// Helpers for the tests of the command and variable layers: a scratch game
// directory, running the file system, for script files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/cvar.h"
#include "common/files.h"
#include "tests/support/test_support.h"

// A fresh game directory with the file system running on it for the
// duration of a test.
class ScratchDirectory {
public:
    ScratchDirectory() : root(MakeTempDir("cmd")) {
        Write("default.cfg", "\n");
        Cvar_Set("fs_basepath", root.c_str());
        Cvar_Set("fs_homepath", root.c_str());
        Cvar_Set("fs_cdpath", "");
        FS_InitFilesystem();
    }
    ~ScratchDirectory() {
        FS_Shutdown();
        RemoveTempDir(root);
    }
    // The host path of a file of the game directory.
    std::string Path(const std::string &name) const { return root + "/base/" + name; }
    void Write(const std::string &name, const std::string &text) const { WriteHostFile(Path(name), text); }

private:
    std::string root;
};
