// Interpreter throughput: sh2_run over a page-mapped work RAM on the kit's CPU-bound
// program, in SH-2 instructions per second (a delayed branch and its slot count as
// two). Prints the figures; the target is 150 million per second on one core.
//
//   sh2_bench_run [rounds]      default 20000 rounds of the program's main loop
#include "sh2/sh2.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t LOAD = 0x06004000;

struct machine {
    std::vector<uint8_t> high = std::vector<uint8_t>(0x100000);
    std::vector<uint8_t> low = std::vector<uint8_t>(0x100000);
    sh2_state s{};
};

uint8_t no_rd8(sh2_state *, uint32_t) {
    return 0;
}
uint16_t no_rd16(sh2_state *, uint32_t) {
    return 0;
}
uint32_t no_rd32(sh2_state *, uint32_t) {
    return 0;
}
void no_wr8(sh2_state *, uint32_t, uint8_t) {}
void no_wr16(sh2_state *, uint32_t, uint16_t) {}
void no_wr32(sh2_state *, uint32_t, uint32_t) {}

bool read_file(const char *path, std::vector<uint8_t> &out) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Address of a symbol in the kit's "%08X name" list, or 0.
uint32_t symbol(const char *path, const char *name) {
    FILE *f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256], sym[200];
    unsigned addr = 0, found = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "%x %199s", &addr, sym) == 2 && std::strcmp(sym, name) == 0) {
            found = addr;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// Processor time of this thread: the machine is shared, and time spent waiting for
// a core says nothing about the interpreter.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void boot(machine &m, const std::vector<uint8_t> &image, uint32_t rounds, uint32_t rounds_at) {
    std::fill(m.high.begin(), m.high.end(), 0);
    std::memcpy(&m.high[LOAD & 0xFFFFF], image.data(), image.size());
    sh2_state &s = m.s;
    s.page[0x002] = s.page[0x003] = m.low.data();
    for (int k = 0x060; k <= 0x07F; k++) s.page[k] = m.high.data();
    s.rd8 = no_rd8;
    s.rd16 = no_rd16;
    s.rd32 = no_rd32;
    s.wr8 = no_wr8;
    s.wr16 = no_wr16;
    s.wr32 = no_wr32;
    sh2_reset_state(&s);
    s.pc = LOAD;
    sh2_wr32(&s, rounds_at, rounds);
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 20000;
    std::vector<uint8_t> image;
    if (!read_file(SH2_BENCH_BIN, image) || image.size() > 0x80000) {
        std::fprintf(stderr, "can't read %s\n", SH2_BENCH_BIN);
        return 1;
    }
    const uint32_t rounds_at = symbol(SH2_BENCH_SYM, "bench_rounds");
    const uint32_t results = symbol(SH2_BENCH_SYM, "results");
    if (!rounds_at || !results) {
        std::fprintf(stderr, "%s lacks bench_rounds or results\n", SH2_BENCH_SYM);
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
