// VDP1 drawing speed on a game-like command table: 2,000 textured 16 x 16 sprites
// (4-bit colour bank, scattered over a 320 x 224 screen, a few flipped) and 200
// Gouraud-shaded half-transparent polygons that tile the screen, in the 16-bit
// framebuffer. Prints draws per second and one draw as a share of a 60 Hz frame,
// without and with the wide shift; then the sprites and the polygons alone, and
// 2,000 rotated (distorted) sprites, whose rows step diagonally.
//
//   vdp1_bench [seconds [part]]   default 2 seconds of drawing (processor time) a
//                                 line; part (sprites, polygons, rotated) draws only
//                                 that part, for profiling
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr uint32_t TEXTURE_AT = 0x40000;
constexpr uint32_t GOURAUD_AT = 0x7F000; // one Gouraud table per polygon, 8 bytes each

enum parts : unsigned { SPRITES = 1, POLYGONS = 2, ROTATED = 4 };

// 20 x 10 tiles of 16 x 23 dots.
uint32_t put_polygons(saturn *m, std::mt19937 &rng, uint32_t at) {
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
    return at;
}

uint32_t put_sprites(saturn *m, std::mt19937 &rng, uint32_t at) {
    for (int k = 0; k < 2000; k++) {
        const uint16_t flips = uint16_t(k % 7 == 0 ? CTRL_HFLIP : k % 11 == 0 ? CTRL_VFLIP : 0);
        const uint16_t x = uint16_t(int(rng() % 320) - 8), y = uint16_t(int(rng() % 224) - 8);
        put_entry(m->vdp1_vram + at,
                  {uint16_t(KIND_NORMAL | flips), 0, 0, uint16_t(0x100 * (k % 64)), TEXTURE_AT / 8,
                   2 << 8 | 16, x, y, 0, 0, 0, 0, 0, 0, 0});
        at += 32;
    }
    return at;
}

// The 16 x 16 texture turned by a different angle each, about its centre.
uint32_t put_rotated(saturn *m, std::mt19937 &rng, uint32_t at) {
    for (int k = 0; k < 2000; k++) {
        const double a = k * 0.37, c = std::cos(a) * 8, s = std::sin(a) * 8;
        const int cx = int(rng() % 320), cy = int(rng() % 224);
        const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        uint16_t xy[8];
        for (int i = 0; i < 4; i++) {
            xy[2 * i] = uint16_t(cx + std::lround(corner[i][0] * c - corner[i][1] * s));
            xy[2 * i + 1] = uint16_t(cy + std::lround(corner[i][0] * s + corner[i][1] * c));
        }
        put_entry(m->vdp1_vram + at,
                  {KIND_DISTORTED, 0, 0, uint16_t(0x100 * (k % 64)), TEXTURE_AT / 8, 2 << 8 | 16,
                   xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[6], xy[7], 0});
        at += 32;
    }
    return at;
}

void build_table(saturn *m, unsigned parts) {
    std::mt19937 rng(7);
    // One 16 x 16 texture of 4-bit texels (some transparent).
    for (uint32_t i = 0; i < 16 * 8; i++) m->vdp1_vram[TEXTURE_AT + i] = uint8_t(rng());
    uint32_t at = 0;
    if (parts & POLYGONS) at = put_polygons(m, rng, at);
    if (parts & SPRITES) at = put_sprites(m, rng, at);
    if (parts & ROTATED) at = put_rotated(m, rng, at);
    put_be16(m->vdp1_vram + at, CTRL_END);
}

void measure(saturn *m, const char *what, double seconds) {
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
    printf("vdp1: %-34s %5ld draws in %.2f s: %6.0f draws/s, %.3f ms a draw, %5.1f%% of a 60 Hz "
           "frame\n",
           what, draws, took, double(draws) / took, per_draw * 1e3, per_draw * 60.0 * 100.0);
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    saturn *m = saturn_create();
    if (!m) return 1;
    if (argc > 2) {
        const char *names[] = {"sprites", "polygons", "rotated"};
        for (unsigned k = 0; k < 3; k++)
            if (!strcmp(argv[2], names[k])) {
                build_table(m, 1u << k);
                measure(m, names[k], seconds);
            }
        saturn_destroy(m);
        return 0;
    }
    build_table(m, SPRITES | POLYGONS);
    printf("vdp1: the game-like table: 2000 sprites 16x16, 200 Gouraud half-transparent "
           "polygons tiling 320x224 (%d commands)\n",
           (vdp1_draw(m), m->vdp1.draw_commands));
    measure(m, "game-like table", seconds);
    // With the wide shift the play window uses for wider screens.
    m->vdp1.wide_offset = 16;
    measure(m, "game-like table, wide offset 16", seconds);
    m->vdp1.wide_offset = 0;
    const struct {
        unsigned parts;
        const char *what;
    } alone[] = {{SPRITES, "2000 sprites alone"},
                 {POLYGONS, "200 polygons alone"},
                 {ROTATED, "2000 rotated sprites"}};
    for (const auto &a : alone) {
        build_table(m, a.parts);
        measure(m, a.what, seconds / 2);
    }
    saturn_destroy(m);
    return 0;
}
