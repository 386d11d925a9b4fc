// Recompiled code against the interpreter, side by side in one run:
//  1. the kit's CPU-bound program (tools/sh2kit/programs/bench.c) run to its end by
//     the interpreter alone and through the dispatch with its recompiled module, in
//     SH-2 instructions per second (a delayed branch and its slot count as two);
//  2. every other program of the kit (sorting, recursion, switch tables, CRC, ...)
//     run to its end the same two ways, repeated for a measurable time: the spread
//     between loop-heavy and call-heavy code;
//  3. generating and compiling a synthetic module of 20,000 functions: time and
//     peak memory of the generator (this process) and of the compiler (the child).
//
//   rt_bench [rounds]      default 20000 rounds of the program's main loop
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "recomp/analysis.h"
#include "recomp/cg.h"
#include "recomp/rt.h"
#include "recomp/tcc_build.h"
#include "sh2/sh2.h"
#include "tools/sh2kit/recompile.h"
#include "tools/sh2kit/sh2kit.h"

namespace {

constexpr uint32_t LOAD = 0x06004000;
// Cycles per scan line of the console, the slice the machine runs a processor for.
constexpr int LINE = 1736;

struct machine {
    std::vector<uint8_t> high = std::vector<uint8_t>(0x100000);
    sh2_state s{};
};

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void boot(machine &m, const std::vector<uint8_t> &image, uint32_t rounds, uint32_t rounds_at,
          rt_dispatch *d) {
    std::fill(m.high.begin(), m.high.end(), 0);
    std::memcpy(&m.high[LOAD & 0xFFFFF], image.data(), image.size());
    sh2_state &s = m.s;
    sh2kit_attach(&s, nullptr, m.high.data(), SH2KIT_NO_BUS, nullptr);
    s.pc = LOAD;
    s.rt = d;
    s.total_cycles = 0;
    if (rounds_at) sh2_wr32(&s, rounds_at, rounds);
}

// Runs to the end in slices of one scan line; returns thread CPU seconds.
double timed_run(machine &m) {
    double t0 = cpu_seconds();
    while (!m.s.sleeping) {
        m.s.cycles += LINE;
        rt_run(&m.s);
    }
    return cpu_seconds() - t0;
}

long max_rss_kb(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

// Builds, compiles and loads the module of a program at LOAD into d (initialised).
bool build_module(const std::vector<uint8_t> &image, const std::string &folder,
                  const std::string &name, rt_dispatch *d, cg_stats *st, double *compile_s,
                  std::string *err) {
    img im;
    img_init(&im);
    img_add(&im, name.c_str(), LOAD, image.data(), uint32_t(image.size()));
    analysis an;
    an_init(&an, &im);
    an_add_entry(&an, LOAD, SRC_ENTRY);
    an_run(&an);
    sh2kit_recompile_options opt;
    opt.compile_seconds = compile_s;
    const bool ok = sh2kit_recompile(&an, folder, name, d, st, err, opt);
    an_free(&an);
    img_free(&im);
    return ok;
}

// SH-2 instructions from the start to the end of the program, stepped one by one.
uint64_t count_instructions(machine &m) {
    uint64_t insns = 0;
    while (!m.s.sleeping) {
        const uint16_t op = sh2_op_of(sh2_rd16(&m.s, m.s.pc));
        insns += (op != SH2_OP_NONE && (OPS[op].flags & OPF_DELAYED)) ? 2 : 1;
        m.s.total_cycles += uint64_t(sh2_step(&m.s));
    }
    return insns;
}

// One kit program run to its end `times` times; thread CPU seconds of all runs.
// The registers, results and cycle count of the last run go to *end.
double repeated_run(machine &m, const std::vector<uint8_t> &image, rt_dispatch *d, int times,
                    std::vector<uint8_t> *end) {
    double sum = 0;
    for (int i = 0; i < times; i++) {
        boot(m, image, 0, 0, d);
        sum += timed_run(m);
    }
    end->assign(m.high.begin(), m.high.end());
    const uint8_t *r = reinterpret_cast<const uint8_t *>(m.s.r);
    end->insert(end->end(), r, r + sizeof m.s.r);
    const uint8_t *c = reinterpret_cast<const uint8_t *>(&m.s.total_cycles);
    end->insert(end->end(), c, c + sizeof m.s.total_cycles);
    return sum;
}

// The other programs of the kit, each interpreted and recompiled; false when a
// program ends differently in the two modes.
bool kit_programs(const std::string &dir) {
    static const char *const NAMES[] = {"crc32",  "divide", "memforms", "mul64", "recursion",
                                        "shifts", "sort",   "switch",   "alu",   "addrmodes"};
    std::printf("kit programs run to their end (thread CPU time, best of 3):\n");
    std::printf("  %-10s %12s %8s %12s %12s %7s %s\n", "program", "instructions", "runs",
                "interpreted", "recompiled", "ratio", "calls/1000 insns");
    bool all_same = true;
    machine m;
    for (const char *name : NAMES) {
        sh2kit_image prog;
        char err[256];
        if (!sh2kit_load(name, &prog, err, sizeof err) || prog.bytes.size() > 0x80000) {
            std::printf("  %-10s can't load: %s\n", name, err);
            continue;
        }
        rt_dispatch d;
        rt_dispatch_init(&d);
        cg_stats st;
        double compile_s = 0;
        std::string msg;
        if (!build_module(prog.bytes, dir + "/" + name, name, &d, &st, &compile_s, &msg)) {
            std::printf("  %-10s can't build: %s\n", name, msg.c_str());
            rt_dispatch_free(&d);
            all_same = false;
            continue;
        }
        boot(m, prog.bytes, 0, 0, nullptr);
        uint64_t insns = count_instructions(m);
        // Enough runs for about 20 ms of interpretation at 300 M instructions/s.
        int times = int(std::max<uint64_t>(1, 6000000 / (insns + 1)));
        double interp = 1e30, recomp = 1e30;
        std::vector<uint8_t> end_i, end_r;
        uint64_t calls = 0;
        for (int rep = 0; rep < 3; rep++) {
            interp = std::min(interp, repeated_run(m, prog.bytes, nullptr, times, &end_i));
            d.calls = 0;
            recomp = std::min(recomp, repeated_run(m, prog.bytes, &d, times, &end_r));
            calls = d.calls;
        }
        bool same = end_i == end_r;
        all_same = all_same && same;
        double total = double(insns) * times;
        std::printf("  %-10s %12llu %8d %8.1f M/s %8.1f M/s %6.2fx %8.1f%s\n", name,
                    (unsigned long long)insns, times, total / interp / 1e6, total / recomp / 1e6,
                    interp / recomp, 1000.0 * double(calls) / total,
                    same ? "" : "  RESULTS DIFFER");
        rt_dispatch_free(&d);
    }
    return all_same;
}

// 20,000 functions of 28 bytes: a counted loop, a call of the next function through a
// literal, and a return.
std::vector<uint8_t> synthetic(int count) {
    std::vector<uint8_t> out;
    for (int k = 0; k < count; k++) {
        uint32_t next = LOAD + uint32_t((k + 1) % count) * 28;
        const uint16_t words[] = {0x4F22, 0xE10A, 0x301C, 0x4110, 0x8BFC, 0xD203,
                                  0x422B, 0x0009, 0x4F26, 0x000B, 0x0009, 0x0009};
        for (uint16_t w : words) {
            out.push_back(uint8_t(w >> 8));
            out.push_back(uint8_t(w));
        }
        for (int i = 3; i >= 0; i--) out.push_back(uint8_t(next >> (8 * i)));
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 20000;
    sh2kit_image prog;
    char load_err[256];
    if (!sh2kit_load_from(RT_BENCH_DIR, "bench", &prog, load_err, sizeof load_err) ||
        prog.bytes.size() > 0x80000) {
        std::fprintf(stderr, "%s\n", load_err);
        return 1;
    }
    const std::vector<uint8_t> &image = prog.bytes;
    uint32_t rounds_at = 0, results = 0;
    sh2kit_find(prog, "bench_rounds", &rounds_at);
    sh2kit_find(prog, "results", &results);
    char tmpl[] = "/tmp/vell-rt-bench-XXXXXX";
    if (!rounds_at || !results || !mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    // The module of the program.
    rt_dispatch d;
    rt_dispatch_init(&d);
    cg_stats st;
    double compile_s = 0;
    std::string err;
    if (!build_module(image, dir + "/bench", "bench", &d, &st, &compile_s, &err)) {
        std::fprintf(stderr, "can't build the module: %s\n", err.c_str());
        return 1;
    }
    char msg[512];

    // For comparison only: the same generated C built by the host's optimising C
    // compiler, loaded as a second module under another name.
    rt_dispatch dg;
    rt_dispatch_init(&dg);
    bool have_gcc = false;
    {
        std::string g = dir + "/bench";
        std::string cmd =
            "cd '" + g + "' && sed 's/vell_module_bench/vell_module_benchgcc/' " +
            "gen_bench_table.c > gcc_table.c && cc -O2 -shared -fPIC -nostdlib -w -I'" +
            std::string(VELL_TCC_VELL) + "' -o benchgcc.so gen_bench_0*.c gcc_table.c " +
            "vell_prelude.c 2>/dev/null";
        have_gcc = std::system(cmd.c_str()) == 0 &&
                   rt_load_module(&dg, g.c_str(), "benchgcc", "", msg, sizeof msg);
    }

    // Count the instructions once, step by step.
    machine m;
    boot(m, image, rounds, rounds_at, nullptr);
    const uint64_t insns = count_instructions(m);
    const uint64_t cycles = m.s.total_cycles;
    const uint32_t checksum = sh2_rd32(&m.s, results);

    double interp = 1e30, dispatched = 1e30, recomp = 1e30, optimised = 1e30;
    uint64_t steps = 0, calls = 0;
    bool same = true;
    rt_dispatch empty;
    rt_dispatch_init(&empty);
    for (int rep = 0; rep < 3; rep++) {
        boot(m, image, rounds, rounds_at, nullptr);
        interp = std::min(interp, timed_run(m));
        boot(m, image, rounds, rounds_at, &empty);
        dispatched = std::min(dispatched, timed_run(m));
        boot(m, image, rounds, rounds_at, &d);
        d.steps = d.calls = 0;
        recomp = std::min(recomp, timed_run(m));
        steps = d.steps;
        calls = d.calls;
        same = same && sh2_rd32(&m.s, results) == checksum && m.s.total_cycles == cycles;
        if (have_gcc) {
            boot(m, image, rounds, rounds_at, &dg);
            optimised = std::min(optimised, timed_run(m));
            same = same && sh2_rd32(&m.s, results) == checksum && m.s.total_cycles == cycles;
        }
    }
    std::printf(
        "program: kit bench, %u rounds, %llu instructions, %llu cycles, slices of %d cycles\n",
        rounds, (unsigned long long)insns, (unsigned long long)cycles, LINE);
    std::printf("module: %d functions, %d instructions, %d resume points, built in %.3f s\n",
                st.functions, st.instructions, st.resume_points, compile_s);
    std::printf("interpreted (no dispatch):    %8.1f M instructions/s  (%.3f s)\n",
                insns / interp / 1e6, interp);
    std::printf("interpreted (empty dispatch): %8.1f M instructions/s  (%.3f s)\n",
                insns / dispatched / 1e6, dispatched);
    std::printf("recompiled:                   %8.1f M instructions/s  (%.3f s; %llu calls, %llu "
                "interpreted steps)\n",
                insns / recomp / 1e6, recomp, (unsigned long long)calls, (unsigned long long)steps);
    if (have_gcc)
        std::printf(
            "the same C built by cc -O2:   %8.1f M instructions/s  (%.3f s; for comparison)\n",
            insns / optimised / 1e6, optimised);
    std::printf("ratio recompiled / interpreted: %.2fx (target 4x); against interpreting through "
                "the dispatch: %.2fx%s\n",
                interp / recomp, dispatched / recomp, same ? "" : "  RESULTS DIFFER");

    bool kit_same = kit_programs(dir);

    // The synthetic module.
    const int count = 20000;
    std::vector<uint8_t> syn = synthetic(count);
    img im2;
    img_init(&im2);
    img_add(&im2, "syn", LOAD, syn.data(), uint32_t(syn.size()));
    analysis an2;
    an_init(&an2, &im2);
    an_add_entry(&an2, LOAD, SRC_ENTRY);
    double t0 = wall_seconds();
    an_run(&an2);
    double t_an = wall_seconds() - t0;
    long rss_before = max_rss_kb(RUSAGE_SELF);
    cg_options opt2{"syn", "", 0};
    t0 = wall_seconds();
    bool ok = cg_generate(&an2, &opt2, (dir + "/syn").c_str(), &st);
    double t_cg = wall_seconds() - t0;
    long rss_after = max_rss_kb(RUSAGE_SELF);
    double t_cc = 0;
    if (ok) {
        const std::string folder = dir + "/syn";
        auto sources = std::make_unique<tcc_sources>();
        char msg[512] = "no file list";
        t0 = wall_seconds();
        ok = tcc_read_file_list(folder.c_str(), "syn", sources.get()) &&
             tcc_build_module(sources->ptr, sources->count, (folder + "/syn.so").c_str(),
                              folder.c_str(), (folder + "/syn.log").c_str(), msg, sizeof msg);
        t_cc = wall_seconds() - t0;
        if (!ok) err = msg;
    }
    std::printf(
        "synthetic module: %d functions (%d found by discovery in %.3f s), %d instructions, "
        "%d files\n",
        st.functions, an2.funcs.count, t_an, st.instructions, st.files);
    std::printf("  generate: %.3f s, peak memory of this process %ld KB (before %ld KB)\n", t_cg,
                rss_after, rss_before);
    std::printf("  compile:  %.3f s, peak memory of the compiler %ld KB%s%s\n", t_cc,
                max_rss_kb(RUSAGE_CHILDREN), ok ? "" : "  FAILED: ", ok ? "" : err.c_str());

    std::string rm = "rm -rf '" + dir + "'";
    if (std::getenv("RT_BENCH_KEEP"))
        std::printf("kept %s\n", dir.c_str());
    else if (std::system(rm.c_str()) != 0)
        return 1;
    an_free(&an2);
    img_free(&im2);
    rt_dispatch_free(&d);
    rt_dispatch_free(&dg);
    return ok && same && kit_same ? 0 : 1;
}
