// Reading every member of a 5000-member pack through FS_ReadFile, beside
// unzip -p of the same pack to /dev/null, so the two figures come from one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cvar.h"
#include "common/files.h"

namespace {

constexpr int MEMBERS = 5000;

std::string packRoot;

void RemovePackRoot() {
    if (!packRoot.empty())
        system(("rm -rf '" + packRoot + "'").c_str());
}

// A pack of text members of 1 to 8 KB, deflated, made once per run.
const std::string &Pack() {
    static std::string pack;
    if (!pack.empty())
        return pack;
    char pattern[] = "/tmp/zarvik_bench_XXXXXX";
    packRoot = mkdtemp(pattern);
    atexit(RemovePackRoot);
    pack = packRoot + "/base/pak0.pk3";
    std::string command = "mkdir -p '" + packRoot + "/base' && python3 -c \"import sys, zipfile, random\n"
                          "r = random.Random(7)\n"
                          "words = ['alpha', 'vorn', 'tressik', 'lorvane', 'bsp', 'shader', 'model', 'skin']\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    for i in range(" + std::to_string(MEMBERS) + "):\n"
                          "        n = r.randint(1024, 8192)\n"
                          "        text = ' '.join(r.choice(words) for _ in range(n // 6))[:n]\n"
                          "        z.writestr('scripts/s%04d.shader' % i, text)\n\" '" + pack + "'";
    if (system(command.c_str()) != 0)
        abort();
    FILE *f = fopen((packRoot + "/base/default.cfg").c_str(), "w");
    fputs("// defaults\n", f);
    fclose(f);
    return pack;
}

void BM_ReadFileEveryMember(benchmark::State &state) {
    Pack();
    Cvar_Set("fs_basepath", packRoot.c_str());
    Cvar_Set("fs_homepath", packRoot.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
    char name[64];
    for (auto _ : state) {
        long total = 0;
        for (int i = 0; i < MEMBERS; i++) {
            snprintf(name, sizeof(name), "scripts/s%04d.shader", i);
            void *buffer;
            total += FS_ReadFile(name, &buffer);
            FS_FreeFile(buffer);
        }
        benchmark::DoNotOptimize(total);
    }
    FS_Shutdown();
}
BENCHMARK(BM_ReadFileEveryMember)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipToDevNull(benchmark::State &state) {
    std::string command = "unzip -p '" + Pack() + "' > /dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
}
BENCHMARK(BM_UnzipToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
