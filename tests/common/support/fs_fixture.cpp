// The file-system tests' scratch tree: roots under a temporary directory,
// loose files, and zip packs made with python3's zipfile (or zip for
// encrypted members).
#include "tests/common/support/fs_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/cvar.h"
#include "common/files.h"

// Builds zip packs with outside programs and sets up, starts and removes the directory tree the
// file-system tests run on. The zip helpers stage their input in a temporary directory or pass a
// script on the command line, then assert that the pack exists, since a failed command would
// otherwise surface much later. SetUp makes the paths and Start hands them to the file system, so
// a test can write its files in between.
void FsMakeZip(const std::string &zipPath, const ZipMembers &members, const std::string &method) {
    std::string stage = MakeTempDir("fs");
    std::string listPath = stage + "/.members";
    std::string list;
    // Contents are staged under their index and the names travel in a list, so a member name need
    // not be a valid host file name, and duplicates are possible. Each name ends in a line feed,
    // which is why the script drops the last piece of its split.
    for (size_t i = 0; i < members.size(); i++) {
        WriteHostFile(stage + "/" + std::to_string(i), members[i].second);
        list += members[i].first + "\n";
    }
    WriteHostFile(listPath, list);
    MakeParentDirs(zipPath);
    std::string script =
        "import sys, zipfile\n"
        "out, method, stage = sys.argv[1:4]\n"
        "kind = {'store': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED, 'bzip2': zipfile.ZIP_BZIP2}[method]\n"
        "names = open(stage + '/.members').read().split('\\n')[:-1]\n"
        "with zipfile.ZipFile(out, 'w', kind) as z:\n"
        "    for i, name in enumerate(names):\n"
        "        z.write(stage + '/' + str(i), name)\n";
    WriteHostFile(stage + "/.make.py", script);
    RunCommand("python3 '" + stage + "/.make.py' '" + zipPath + "' " + method + " '" + stage + "'");
    RemoveTempDir(stage);
    ASSERT_TRUE(HostFileExists(zipPath)) << zipPath;
}

void FsMakeNumberedZip(const std::string &zipPath, int count) {
    MakeParentDirs(zipPath);
    // Member m/3.txt holds "21", so a test can work out the expected content from the number.
    RunCommand("python3 -c \"import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for i in range(int(sys.argv[2])):\n"
               "        z.writestr('m/%d.txt' % i, str(i * 7))\n\" '" +
               zipPath + "' " + std::to_string(count));
    ASSERT_TRUE(HostFileExists(zipPath)) << zipPath;
}

void FsMakeEncryptedZip(const std::string &zipPath, const std::string &name, const std::string &data) {
    std::string stage = MakeTempDir("fs");
    WriteHostFile(stage + "/" + name, data);
    MakeParentDirs(zipPath);
    // Changing into the stage directory keeps its path out of the member name. The zip path must
    // therefore be absolute.
    RunCommand("cd '" + stage + "' && zip -q -P secret '" + zipPath + "' '" + name + "'");
    RemoveTempDir(stage);
    ASSERT_TRUE(HostFileExists(zipPath)) << zipPath;
}

void FileSystemTest::SetUp() {
    root = MakeTempDir("fs");
    base = root + "/install";
    home = root + "/home";
    cd = root + "/cd";
    WriteHostFile(Base("default.cfg"), "// defaults\n");
}

void FileSystemTest::TearDown() {
    // A test may end without having started the file system, or after shutting it down itself.
    if (FS_Initialized())
        FS_Shutdown();
    // These variables outlive the test and would steer the next start.
    Cvar_Set("fs_game", "");
    Cvar_Set("fs_basegame", "");
    Cvar_Set("fs_dirbeforepak", "0");
    Cvar_Set("fs_debug", "0");
    RemoveTempDir(root);
}

void FileSystemTest::Start() {
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", home.c_str());
    Cvar_Set("fs_cdpath", cd.c_str());
    FS_InitFilesystem();
}
