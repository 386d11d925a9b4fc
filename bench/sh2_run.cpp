// Interpreter throughput: sh2_run over a page-mapped work RAM on the kit's CPU-bound
// program, in SH-2 instructions per second (a delayed branch and its slot count as
// two). Prints the figures; the target is 150 million per second on one core.
//
//   sh2_bench_run [rounds]      default 20000 rounds of the program's main loop
#include "sh2/sh2.h"
#include "tools/sh2kit/sh2kit.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct machine {
    std::vector<uint8_t> high = std::vector<uint8_t>(0x100000);
    std::vector<uint8_t> low = std::vector<uint8_t>(0x100000);
    sh2_state s{};
};

// Processor time of this thread: the machine is shared, and time spent waiting for
// a core says nothing about the interpreter.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void boot(machine &m, const sh2kit_image &image, uint32_t rounds, uint32_t rounds_at) {
    std::fill(m.high.begin(), m.high.end(), 0);
    sh2kit_place(image, m.high.data(), image.base & ~0xFFFFFu, m.high.size());
    sh2_state &s = m.s;
    sh2kit_attach(&s, m.low.data(), m.high.data(), SH2KIT_NO_BUS, nullptr);
    s.pc = image.base;
    sh2_wr32(&s, rounds_at, rounds);
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 20000;
    sh2kit_image image;
    char err[256];
    uint32_t rounds_at = 0, results = 0;
    if (!sh2kit_load("bench", &image, err, sizeof err)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (!sh2kit_find(image, "bench_rounds", &rounds_at) ||
        !sh2kit_find(image, "results", &results)) {
        std::fprintf(stderr, "the bench program lacks bench_rounds or results\n");
        return 1;
    }

    // Count the instructions once, step by step.
    machine m;
    boot(m, image, rounds, rounds_at);
    uint64_t insns = 0, cycles = 0;
    while (!m.s.sleeping) {
        const uint16_t w = sh2_rd16(&m.s, m.s.pc);
        const uint16_t op = sh2_op_of(w);
        insns += (op != SH2_OP_NONE && (OPS[op].flags & OPF_DELAYED)) ? 2 : 1;
        cycles += uint64_t(sh2_step(&m.s));
    }
    const uint32_t checksum = sh2_rd32(&m.s, results);

    // Then time sh2_run over the same work, best of five; and, for comparison, a plain
    // loop of sh2_step calls (the way the run-time dispatch interprets).
    double best = 1e30, best_wall = 1e30, best_step = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        boot(m, image, rounds, rounds_at);
        double t0 = cpu_seconds();
        while (!m.s.sleeping) m.s.cycles -= sh2_step(&m.s);
        best_step = std::min(best_step, cpu_seconds() - t0);

        boot(m, image, rounds, rounds_at);
        t0 = cpu_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        while (!m.s.sleeping) {
            m.s.cycles = 1 << 30;
            sh2_run(&m.s);
        }
        const double sec = cpu_seconds() - t0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        if (wall < best_wall) best_wall = wall;
        if (sh2_rd32(&m.s, results) != checksum) {
            std::fprintf(stderr, "sh2_run and sh2_step disagree on the result\n");
            return 1;
        }
        if (sec < best) best = sec;
    }
    std::printf(
        "sh2_run: %llu instructions (%llu cycles) in %.3f s of processor time: %.1f million "
        "instructions/s, %.1f million cycles/s (target 150 million instructions/s)\n",
        static_cast<unsigned long long>(insns), static_cast<unsigned long long>(cycles), best,
        double(insns) / best / 1e6, double(cycles) / best / 1e6);
    std::printf("sh2_run: wall clock %.3f s: %.1f million instructions/s (lower when the "
                "machine is busy)\n",
                best_wall, double(insns) / best_wall / 1e6);
    std::printf("sh2_step loop: %.3f s of processor time: %.1f million instructions/s\n", best_step,
                double(insns) / best_step / 1e6);
    return 0;
}
