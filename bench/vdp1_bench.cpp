// VDP1 drawing speed on a game-like command table: 2,000 textured 16 x 16 sprites
// (4-bit colour bank, scattered over a 320 x 224 screen, a few flipped) and 200
// Gouraud-shaded half-transparent polygons that tile the screen, in the 16-bit
// framebuffer. Prints draws per
// second and one draw as a share of a 60 Hz frame, without and with the wide shift.
//
//   vdp1_bench [seconds]      default 2 seconds of drawing (processor time)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

// Processor time of this thread: the machine is often shared, and wall time would
// count the other processes' turns.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void put_entry(uint8_t *e, const uint16_t (&w)[15]) {
    for (int i = 0; i < 15; i++) put_be16(e + 2 * i, w[i]);
}

constexpr uint32_t GOURAUD_AT = 0x7F000; // one Gouraud table per polygon, 8 bytes each

void build_table(saturn *m) {
    std::mt19937 rng(7);
    // One 16 x 16 texture of 4-bit texels (some transparent) at 0x40000.
    for (uint32_t i = 0; i < 16 * 8; i++) m->vdp1_vram[0x40000 + i] = uint8_t(rng());
    uint32_t at = 0;
    // The polygons first: 20 x 10 tiles of 16 x 23 dots.
    for (int ty = 0; ty < 10; ty++)
        for (int tx = 0; tx < 20; tx++) {
            const uint16_t x1 = uint16_t(tx * 16), y1 = uint16_t(ty * 23);
            const uint16_t x2 = uint16_t(x1 + 15), y2 = uint16_t(y1 + 22);
            const uint32_t grd = GOURAUD_AT + uint32_t(ty * 20 + tx) * 8;
            for (int k = 0; k < 4; k++) put_be16(m->vdp1_vram + grd + 2 * k, uint16_t(rng()));
            put_entry(m->vdp1_vram + at,
                      {KIND_POLYGON, 0, CC_GOURAUD | CC_HALF_TRANS, uint16_t(0x8000 | rng()), 0, 0,
                       x1, y1, x2, y1, x2, y2, x1, y2, uint16_t(grd / 8)});
            at += 32;
        }
    for (int k = 0; k < 2000; k++) {
        const uint16_t flips = uint16_t(k % 7 == 0 ? CTRL_HFLIP : k % 11 == 0 ? CTRL_VFLIP : 0);
        const uint16_t x = uint16_t(int(rng() % 320) - 8), y = uint16_t(int(rng() % 224) - 8);
        put_entry(m->vdp1_vram + at,
                  {uint16_t(KIND_NORMAL | flips), 0, 0, uint16_t(0x100 * (k % 64)), 0x40000 / 8,
                   2 << 8 | 16, x, y, 0, 0, 0, 0, 0, 0, 0});
        at += 32;
    }
    put_be16(m->vdp1_vram + at, CTRL_END);
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    saturn *m = saturn_create();
    if (!m) return 1;
    build_table(m);
    // Plain, then with the wide shift the play window uses for wider screens.
    for (int wide : {0, 16}) {
        m->vdp1.wide_offset = wide;
        vdp1_draw(m); // warm up
        const double start = cpu_seconds();
        long draws = 0;
        double took = 0;
        do {
            for (int i = 0; i < 10; i++) vdp1_draw(m);
            draws += 10;
            took = cpu_seconds() - start;
        } while (took < seconds);
        const double per_draw = took / double(draws);
        if (wide == 0)
            printf("vdp1: %d commands a draw (2000 sprites 16x16, 200 Gouraud half-transparent "
                   "polygons tiling 320x224)\n",
                   m->vdp1.draw_commands);
        printf("vdp1: wide offset %2d: %ld draws in %.2f s: %.0f draws/s, %.3f ms a draw, "
               "%.1f%% of a 60 Hz frame\n",
               wide, draws, took, double(draws) / took, per_draw * 1e3, per_draw * 60.0 * 100.0);
    }
    saturn_destroy(m);
    return 0;
}
