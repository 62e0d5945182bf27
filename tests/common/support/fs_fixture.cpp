#include "tests/common/support/fs_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/cvar.h"
#include "common/files.h"

std::string FsMakeTempDir() {
    char pattern[] = "/tmp/zarvik_fs_XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    return made ? made : "";
}

std::string FsRunCommand(const std::string &command) {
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

void FsRemoveTree(const std::string &root) {
    if (root.rfind("/tmp/zarvik_fs_", 0) == 0)
        FsRunCommand("rm -rf '" + root + "'");
}

static void MakeParents(const std::string &path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

void FsWriteFile(const std::string &path, const std::string &data) {
    MakeParents(path);
    std::ofstream out(path, std::ios::binary);
    out << data;
}

std::string FsReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FsHostFileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void FsMakeZip(const std::string &zipPath, const ZipMembers &members, const std::string &method) {
    std::string stage = FsMakeTempDir();
    std::string listPath = stage + "/.members";
    std::string list;
    for (size_t i = 0; i < members.size(); i++) {
        FsWriteFile(stage + "/" + std::to_string(i), members[i].second);
        list += members[i].first + "\n";
    }
    FsWriteFile(listPath, list);
    MakeParents(zipPath);
    std::string script =
        "import sys, zipfile\n"
        "out, method, stage = sys.argv[1:4]\n"
        "kind = {'store': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED, 'bzip2': zipfile.ZIP_BZIP2}[method]\n"
        "names = open(stage + '/.members').read().split('\\n')[:-1]\n"
        "with zipfile.ZipFile(out, 'w', kind) as z:\n"
        "    for i, name in enumerate(names):\n"
        "        z.write(stage + '/' + str(i), name)\n";
    FsWriteFile(stage + "/.make.py", script);
    FsRunCommand("python3 '" + stage + "/.make.py' '" + zipPath + "' " + method + " '" + stage + "'");
    FsRemoveTree(stage);
    ASSERT_TRUE(FsHostFileExists(zipPath)) << zipPath;
}

void FsMakeNumberedZip(const std::string &zipPath, int count) {
    MakeParents(zipPath);
    FsRunCommand("python3 -c \"import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    for i in range(int(sys.argv[2])):\n"
                 "        z.writestr('m/%d.txt' % i, str(i * 7))\n\" '" +
                 zipPath + "' " + std::to_string(count));
    ASSERT_TRUE(FsHostFileExists(zipPath)) << zipPath;
}

void FsMakeEncryptedZip(const std::string &zipPath, const std::string &name, const std::string &data) {
    std::string stage = FsMakeTempDir();
    FsWriteFile(stage + "/" + name, data);
    MakeParents(zipPath);
    FsRunCommand("cd '" + stage + "' && zip -q -P secret '" + zipPath + "' '" + name + "'");
    FsRemoveTree(stage);
    ASSERT_TRUE(FsHostFileExists(zipPath)) << zipPath;
}

void FileSystemTest::SetUp() {
    root = FsMakeTempDir();
    base = root + "/install";
    home = root + "/home";
    cd = root + "/cd";
    FsWriteFile(Base("default.cfg"), "// defaults\n");
}

void FileSystemTest::TearDown() {
    if (FS_Initialized())
        FS_Shutdown();
    Cvar_Set("fs_game", "");
    Cvar_Set("fs_basegame", "");
    Cvar_Set("fs_dirbeforepak", "0");
    Cvar_Set("fs_debug", "0");
    FsRemoveTree(root);
}

void FileSystemTest::Start() {
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", home.c_str());
    Cvar_Set("fs_cdpath", cd.c_str());
    FS_InitFilesystem();
}
