// The sound generator at full load: all 32 slots sounding with FM and both LFOs,
// a 128-step DSP program, and the sound CPU in a busy loop that reads the SCSP;
// then the same with every slot off. Prints emulated seconds of sound per second
// of CPU time (10 means sound takes a tenth of a core), the best of three runs.
//
//   sound_bench [seconds]     emulated seconds per run, default 10
//   sound_bench busy [seconds]  only the full-load run (for a profiler)
//   sound_bench digest        a hash of the output and state of several random DSP
//                             programs, voices, key-ons and CD audio: equal before
//                             and after a change that must not change the sound
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ctime>

#include "app/bytes.h"
#include "saturn/cdblock.h"
#include "saturn/saturn.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void wr(saturn *m, uint32_t r, uint16_t v) {
    scsp_write16(m, r, v, 0xFFFF);
}

// The busy driver: read the monitor register, count, multiply, loop.
const uint16_t DRIVER[] = {
    0x3039, 0x0010, 0x0408, // move.w 0x100408,%d0
    0x5241,                 // addq.w #1,%d1
    0xC4C1,                 // mulu %d1,%d2
    0x60F4,                 // bra.s back to the move
};

void load(saturn *m, bool slots_on) {
    uint8_t *ram = m->sound_ram;
    put_be16(ram + 0, 0x0007);
    put_be16(ram + 2, 0xF000);
    put_be16(ram + 4, 0x0000);
    put_be16(ram + 6, 0x0400);
    for (size_t i = 0; i < sizeof DRIVER / sizeof DRIVER[0]; i++) put_be16(ram + 0x400 + 2 * i, DRIVER[i]);
    for (int i = 0; i < 1024; i++)
        put_be16(ram + 0x10000 + 2 * i, static_cast<uint16_t>(std::lround(12000 * std::sin(2 * M_PI * i / 1024))));
    uint32_t seed = 12345;
    for (uint32_t r = SCSP_MPRO; r < SCSP_MPRO_END; r += 2) {
        seed = seed * 1103515245u + 12345u;
        wr(m, r, static_cast<uint16_t>(seed >> 16) | 1);
    }
    wr(m, SCSP_RBL_RBP, 0x0020);
    for (int s = 0; s < SCSP_SLOTS; s++) {
        uint32_t b = static_cast<uint32_t>(s) * SCSP_SLOT_BYTES;
        wr(m, b + 0x00, 0x0021);                                  // forward loop, SA 0x10000
        wr(m, b + 0x02, 0x0000);
        wr(m, b + 0x04, 0);
        wr(m, b + 0x06, 1024);
        wr(m, b + 0x08, 0x0010);                                  // AR 16
        wr(m, b + 0x0A, 0x0000 | 4 << 10);                        // KRS 4
        wr(m, b + 0x0C, 0x0010);                                  // TL
        wr(m, b + 0x0E, static_cast<uint16_t>(8 << 12 | 63 << 6 | 62)); // FM from the last two
        wr(m, b + 0x10, static_cast<uint16_t>((s & 3) << 11 | s * 40));
        wr(m, b + 0x12, static_cast<uint16_t>(10 << 10 | 2 << 8 | 3 << 5 | 1 << 3 | 2));
        wr(m, b + 0x14, static_cast<uint16_t>((s & 15) << 3 | 3));
        wr(m, b + 0x16, static_cast<uint16_t>(5 << 13 | (s & 31) << 8 | 3 << 5 | (s & 15)));
    }
    if (slots_on) {
        for (int s = 0; s < SCSP_SLOTS; s++) wr(m, static_cast<uint32_t>(s) * SCSP_SLOT_BYTES, 0x0821);
        wr(m, 0, 0x1821);
    }
    scsp_sound_cpu(m, true);
}

// The CPU time of one run of the case, from a fresh machine.
double time_run(bool slots_on, int seconds, saturn **keep) {
    saturn *m = saturn_create();
    if (!m) {
        std::fprintf(stderr, "saturn_create failed\n");
        std::exit(1);
    }
    load(m, slots_on);
    const double rate = 60.0 * 263;
    int lines = static_cast<int>(rate) * seconds;
    double t0 = cpu_seconds();
    for (int i = 0; i < lines; i++) {
        scsp_run_line(m, rate);
        scsp_audio_drop(m); // the play loop would take it
    }
    double t = cpu_seconds() - t0;
    if (*keep) saturn_destroy(*keep);
    *keep = m;
    return t;
}

// Best of three runs: this machine's other work only ever adds time.
void run(const char *name, bool slots_on, int seconds) {
    saturn *m = nullptr;
    double t = 1e9;
    for (int r = 0; r < 3; r++) t = std::min(t, time_run(slots_on, seconds, &m));
    std::printf("%-34s %5d s emulated in %7.3f s: %7.1fx real time (%5.1f%% of a core), %u sounding, "
                "68000 %.1f Mcycles/s\n",
                name, seconds, t, seconds / t, 100.0 * t / seconds, m->scsp.stats.slots_sounding,
                static_cast<double>(m->scsp.m68k.total_cycles) / seconds / 1e6);
    saturn_destroy(m);
}

uint32_t next(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// A random program of a given density: each field bit survives with chance
// keep/8, and a step is left all-zero with chance zero/8.
void random_program(saturn *m, uint32_t &seed, int keep, int zero) {
    for (int step = 0; step < 128; step++) {
        bool empty = static_cast<int>(next(seed) & 7) < zero;
        for (uint32_t w = 0; w < 4; w++) {
            uint16_t v = static_cast<uint16_t>(next(seed));
            for (int k = keep; k < 8; k++) v &= static_cast<uint16_t>(next(seed));
            wr(m, SCSP_MPRO + 8u * static_cast<uint32_t>(step) + 2 * w, empty ? 0 : v);
        }
    }
    for (uint32_t r = SCSP_COEF; r < SCSP_MPRO; r += 2) wr(m, r, static_cast<uint16_t>(next(seed)));
    wr(m, SCSP_RBL_RBP, static_cast<uint16_t>(next(seed) & 0x1FF));
}

uint64_t fnv(uint64_t h, const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

// Random slot registers (KYONEX aside), then key-ons and key-offs of random slots,
// CD audio, timers and interrupt enables at random, as the machine runs.
void random_voices(saturn *m, uint32_t &seed) {
    for (int v = 0; v < SCSP_SLOTS; v++)
        for (uint32_t w = 0; w < SCSP_SLOT_BYTES / 2; w++) {
            uint16_t x = static_cast<uint16_t>(next(seed));
            if (w == 0) x = static_cast<uint16_t>((x & 0x07FF) | 0x0001); // sample data near 0x10000
            wr(m, static_cast<uint32_t>(v) * SCSP_SLOT_BYTES + 2 * w, x);
        }
    wr(m, SCSP_TIMER_A, static_cast<uint16_t>(next(seed) & 0x07FF));
    wr(m, SCSP_TIMER_B, static_cast<uint16_t>(next(seed) & 0x07FF));
    wr(m, SCSP_SCIEB, static_cast<uint16_t>(next(seed) & 0x7FF));
    wr(m, SCSP_SCILV0, static_cast<uint16_t>(next(seed) & 0xFF));
    wr(m, SCSP_SCILV1, static_cast<uint16_t>(next(seed) & 0xFF));
    wr(m, SCSP_SCILV2, static_cast<uint16_t>(next(seed) & 0xFF));
    wr(m, SCSP_MCIEB, static_cast<uint16_t>(next(seed) & 0x7FF));
}
void random_keys(saturn *m, uint32_t &seed) {
    for (int v = 0; v < SCSP_SLOTS; v++) {
        if (next(seed) % 3) continue;
        const uint32_t r = static_cast<uint32_t>(v) * SCSP_SLOT_BYTES;
        const uint16_t w = m->scsp.scsp_regs[r / 2];
        wr(m, r, static_cast<uint16_t>(next(seed) & 1 ? w | SCSP_KYONB : w & ~SCSP_KYONB));
    }
    wr(m, 0, static_cast<uint16_t>(m->scsp.scsp_regs[0] | SCSP_KYONEX));
}
void feed_cd(saturn *m, uint32_t &seed, int frames) {
    for (int i = 0; i < frames; i++) {
        const uint32_t k = static_cast<uint32_t>(m->cd.cdda_write) % CDDA_RING_FRAMES;
        m->cd.cdda_ring[k * 2] = static_cast<int16_t>(next(seed));
        m->cd.cdda_ring[k * 2 + 1] = static_cast<int16_t>(next(seed));
        m->cd.cdda_write++;
    }
}

int digest() {
    const int densities[][2] = {{8, 0}, {4, 0}, {2, 2}, {6, 5}, {1, 6}, {8, 7}};
    uint64_t all = 0xCBF29CE484222325ull;
    for (size_t c = 0; c < 2 * std::size(densities); c++) {
        // The first half: the benchmark's voices; the second: random ones.
        const bool voices = c >= std::size(densities);
        const int *d = densities[c % std::size(densities)];
        saturn *m = saturn_create();
        if (!m) return 1;
        load(m, true);
        uint32_t seed = 777u + static_cast<uint32_t>(c);
        random_program(m, seed, d[0], d[1]);
        if (voices) random_voices(m, seed);
        uint64_t h = 0xCBF29CE484222325ull;
        int16_t frames[2 * 64];
        for (int line = 0; line < 6000; line++) {
            // Half-way, a new program while the old one runs.
            if (line == 3000) random_program(m, seed, d[1] + 1, 8 - d[0]);
            if (voices && line % 500 == 0) random_keys(m, seed);
            if (voices && line % 1000 == 0) feed_cd(m, seed, 700);
            scsp_run_line(m, 44100.0);
            uint32_t n = scsp_audio_take(m, frames, 64);
            h = fnv(h, frames, 4 * n);
        }
        const scsp_state &s = m->scsp;
        h = fnv(h, s.temp, sizeof s.temp);
        h = fnv(h, s.mems, sizeof s.mems);
        h = fnv(h, s.efreg, sizeof s.efreg);
        h = fnv(h, &s.scipd, sizeof s.scipd);
        h = fnv(h, &s.mcipd, sizeof s.mcipd);
        h = fnv(h, s.m68k.d, sizeof s.m68k.d);
        h = fnv(h, s.m68k.a, sizeof s.m68k.a);
        h = fnv(h, &s.m68k.pc, sizeof s.m68k.pc);
        h = fnv(h, &s.m68k.total_cycles, sizeof s.m68k.total_cycles);
        h = fnv(h, m->sound_ram, SOUND_RAM_SIZE);
        std::printf("program %zu: %016llx\n", c, static_cast<unsigned long long>(h));
        all = fnv(all, &h, sizeof h);
        saturn_destroy(m);
    }
    std::printf("all: %016llx\n", static_cast<unsigned long long>(all));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "digest") == 0) return digest();
    const bool busy_only = argc > 1 && std::strcmp(argv[1], "busy") == 0;
    const int arg = busy_only ? 2 : 1;
    int seconds = argc > arg ? std::atoi(argv[arg]) : 10;
    if (seconds < 1) seconds = 1;
    run("32 slots, FM, LFOs, 128-step DSP", true, seconds);
    if (!busy_only) run("every slot off, DSP and 68000 on", false, seconds);
    return 0;
}
