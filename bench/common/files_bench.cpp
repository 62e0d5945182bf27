// Reading every member of a pack through FS_ReadFile, beside two yardsticks
// for the same bytes: a plain minizip loop that seeks each member by its
// directory offset (what the file system does underneath) and unzip -p of the
// whole pack to /dev/null. Three packs made once per run with Python's
// zipfile: 5000 members of 1 KB deflated, the same stored, and 20 of 1 MB
// deflated.
#include <benchmark/benchmark.h>

#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/files.h"

namespace {

struct PackKind {
    const char *folder;  // members are "<folder>/m<i>.txt", in "<folder>.pk3"
    int members;
    int bytes;  // each member's length
    bool deflated;
};
const PackKind kinds[] = {
    {"small", 5000, 1024, true},
    {"stored", 5000, 1024, false},
    {"large", 20, 1 << 20, true},
};

std::string packRoot;

void RemovePackRoot() {
    if (!packRoot.empty())
        system(("rm -rf '" + packRoot + "'").c_str());
}

std::string PackPath(const PackKind &kind) { return packRoot + "/base/" + kind.folder + ".pk3"; }

// Members of words drawn at random (about 3:1 under deflate), and the file
// system started on them.
void MakePacks() {
    if (!packRoot.empty())
        return;
    char pattern[] = "/tmp/zarvik_bench_XXXXXX";
    packRoot = mkdtemp(pattern);
    atexit(RemovePackRoot);
    for (const PackKind &kind : kinds) {
        std::string command = "mkdir -p '" + packRoot +
                              "/base' && python3 -c \"import sys, zipfile, random\n"
                              "r = random.Random(7)\n"
                              "words = ['alpha', 'vorn', 'tressik', 'lorvane', 'bsp', 'shader', 'model', 'skin']\n"
                              "method = zipfile.ZIP_DEFLATED if " +
                              std::to_string(kind.deflated) +
                              " else zipfile.ZIP_STORED\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w', method) as z:\n"
                              "    for i in range(" +
                              std::to_string(kind.members) +
                              "):\n"
                              "        n = " +
                              std::to_string(kind.bytes) +
                              "\n"
                              "        text = ' '.join(r.choice(words) for _ in range(n // 5))[:n]\n"
                              "        z.writestr('" +
                              kind.folder + "/m%04d.txt' % i, text)\n\" '" + PackPath(kind) + "'";
        if (system(command.c_str()) != 0)
            abort();
    }
    FILE *f = fopen((packRoot + "/base/default.cfg").c_str(), "w");
    fputs("// defaults\n", f);
    fclose(f);
    Cvar_Set("fs_basepath", packRoot.c_str());
    Cvar_Set("fs_homepath", packRoot.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
}

std::vector<std::string> MemberNames(const PackKind &kind) {
    std::vector<std::string> names;
    char name[64];
    for (int i = 0; i < kind.members; i++) {
        snprintf(name, sizeof(name), "%s/m%04d.txt", kind.folder, i);
        names.push_back(name);
    }
    return names;
}

void BM_ReadFile(benchmark::State &state, const PackKind &kind) {
    MakePacks();
    std::vector<std::string> names = MemberNames(kind);
    for (auto _ : state) {
        long total = 0;
        for (const std::string &name : names) {
            void *buffer;
            total += FS_ReadFile(name.c_str(), &buffer);
            FS_FreeFile(buffer);
        }
        if (total != static_cast<long>(kind.members) * kind.bytes)
            state.SkipWithError("a member was not read whole");
        benchmark::DoNotOptimize(total);
    }
}

// The yardstick: one open handle, the directory walked once beforehand for
// each member's offset and size, then per member a seek by offset, an open, a
// read into a buffer of its size and a close.
void BM_MinizipByOffset(benchmark::State &state, const PackKind &kind) {
    MakePacks();
    unzFile zip = unzOpen(PackPath(kind).c_str());
    if (!zip) {
        state.SkipWithError("minizip cannot open the pack");
        return;
    }
    struct Member {
        unsigned long offset, size;
    };
    std::vector<Member> members;
    for (int err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip)) {
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        members.push_back({unzGetOffset(zip), info.uncompressed_size});
    }
    for (auto _ : state) {
        long total = 0;
        for (const Member &m : members) {
            if (unzSetOffset(zip, m.offset) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
                break;
            char *buffer = static_cast<char *>(malloc(m.size + 1));
            total += unzReadCurrentFile(zip, buffer, static_cast<unsigned>(m.size));
            unzCloseCurrentFile(zip);
            free(buffer);
        }
        if (total != static_cast<long>(kind.members) * kind.bytes)
            state.SkipWithError("a member was not read whole");
        benchmark::DoNotOptimize(total);
    }
    unzClose(zip);
}

void BM_UnzipToDevNull(benchmark::State &state, const PackKind &kind) {
    MakePacks();
    std::string command = "unzip -p '" + PackPath(kind) + "' > /dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
}

void RegisterReads() {
    for (const PackKind &kind : kinds) {
        std::string folder(kind.folder);
        benchmark::RegisterBenchmark(("BM_ReadFile/" + folder).c_str(), BM_ReadFile, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_MinizipByOffset/" + folder).c_str(), BM_MinizipByOffset, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_UnzipToDevNull/" + folder).c_str(), BM_UnzipToDevNull, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

[[maybe_unused]] const int registered = (RegisterReads(), 0);

}  // namespace
