// Cost of the start-up's track scan for one track whose "desc" is a normal
// one-line file (arg 0) or a 1 MB "desc.gz" whose first line is 1 GiB long
// (arg 1): the scan reads the display name only, so both cost about the same
// and the long one adds no memory. Counters: the peak resident set growth
// over the benchmark, in MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "shell/startup.h"

static std::string base;

// The home folder with both tracks, made once.
static void make_tracks()
{
    if (!base.empty()) return;
    char folder[] = "/tmp/corvale-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    base = folder;
    const std::string home = base + "/Corvale/";
    mkdir(home.c_str(), 0700);
    mkdir((home + "normal").c_str(), 0700);
    mkdir((home + "long").c_str(), 0700);
    FILE* f = fopen((home + "normal/desc").c_str(), "wb");
    if (!f) abort();
    fputs("A Normal Track\nsecond line\n", f);
    fclose(f);
    gzFile gz = gzopen((home + "long/desc.gz").c_str(), "wb9");
    if (!gz) abort();
    const std::string block(1 << 20, 'L');
    for (int i = 0; i < 1024; i++) gzwrite(gz, block.data(), (unsigned)block.size());
    gzclose(gz);
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    setenv("KV_HOME", (base + "/data").c_str(), 1);
    mkdir((base + "/data").c_str(), 0700);
}

static long peak_kb()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

static void track_scan(benchmark::State& state)
{
    make_tracks();
    const char* normal[] = {"normal/terrain.hf", nullptr};
    const char* long_line[] = {"long/terrain.hf", nullptr};
    const char* const* files = state.range(0) ? long_line : normal;
    const long before = peak_kb();
    for (auto _ : state) benchmark::DoNotOptimize(startup_scan_tracks(files));
    state.counters["peak_growth_MB"] = (double)(peak_kb() - before) / 1024.0;
}
BENCHMARK(track_scan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

BENCHMARK_MAIN();
