// The machine running CPU-bound work on both processors (saturn_programs/dual.c):
// emulated frames per second, interpreted and with the program recompiled by the
// code generator and the bundled compiler, and their ratio to real time (60 frames
// per second on a 60 Hz machine).
//
//   saturn_frame_bench [frames]     default 300 frames per run
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "recomp/analysis.h"
#include "recomp/cg.h"
#include "recomp/img.h"
#include "dual_program.h"
#include "tools/sh2kit/recompile.h"
#include "tools/sh2kit/sh2kit.h"
#include "recomp/rt.h"
#include "recomp/tcc_build.h"
#include "saturn/saturn.h"

namespace {

sh2kit_image g_prog; // the benchmark's program and its symbols

uint32_t symbol(const char *name) {
    uint32_t a = 0;
    sh2kit_find(g_prog, name, &a);
    return a;
}

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Generates, compiles and loads the program's module into the dispatch.
bool build_module(rt_dispatch *d, const std::string &dir) {
    cg_stats st;
    if (!dual_build_module(d, g_prog, dir, &st)) return false;
    std::printf("module: %d functions, %d instructions, %d fallbacks to the interpreter\n",
                st.functions, st.instructions, st.fallbacks);
    return true;
}

struct run_result {
    double fps;
    uint32_t master_rounds, slave_rounds;
    uint64_t calls, steps;
};

run_result run(int frames, const std::string *module_dir) {
    saturn *m = saturn_create();
    if (!m) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    if (module_dir && !build_module(&m->dispatch, *module_dir)) std::exit(1);
    dual_start(m, g_prog);
    saturn_run_frame(m); // warm-up: starts the slave
    double t0 = cpu_seconds();
    for (int i = 0; i < frames; i++) saturn_run_frame(m);
    double t = cpu_seconds() - t0;
    const uint32_t rounds = symbol("rounds");
    run_result r{frames / t, sh2_rd32(&m->master, rounds), sh2_rd32(&m->master, rounds + 4),
                 m->dispatch.calls, m->dispatch.steps};
    saturn_destroy(m);
    return r;
}

void print(const char *what, const run_result &r) {
    std::printf("%-12s %8.1f frames/s  %5.2fx real time (60 fps)   rounds master %u slave %u"
                "   interpreted steps %llu, recompiled calls %llu\n",
                what, r.fps, r.fps / 60.0, r.master_rounds, r.slave_rounds,
                static_cast<unsigned long long>(r.steps), static_cast<unsigned long long>(r.calls));
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    char err[256];
    if (!sh2kit_load_from(SATURN_BENCH_DIR, "dual", &g_prog, err, sizeof err) ||
        g_prog.bytes.size() > 0x80000) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    std::printf("machine: 60 Hz, 263 lines x 1706 cycles, both processors busy; %d frames\n",
                frames);
    print("interpreted", run(frames, nullptr));
    char tmpl[] = "/tmp/vell-saturn-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    print("recompiled", run(frames, &dir));
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
