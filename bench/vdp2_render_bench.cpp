// Composition cost of one picture: 352 x 240 with four cell layers, the sprite
// layer, both windows and colour calculation on; then the same with the wide
// margin at its largest (704 columns) and with the margin fill turned off; then
// RBG0 (a turned map scaled per line from a coefficient table) in place of NBG3,
// plain and with the wide margin; then the busy scene with the colour features
// (shadows, a line window, extended and special colour calculation, offsets A
// and B), plain and with the wide margin, and once more with gradation of NBG0
// in place of extended colour calculation. Prints pictures per second and the
// share of a 60 Hz frame one picture takes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

void reg(saturn *m, uint32_t r, uint16_t v) {
    put_be16(m->vdp2.vdp2_regs + r, v);
}

// A busy scene: every NBG a 16- or 256-colour cell layer with varied tiles and
// transparent holes, different scrolls and priorities; sprites over a third of
// the framebuffer; window 0 on NBG1, window 1 on the sprite, colour calculation
// on NBG0 and the sprite with the line colour screen; a colour offset.
saturn *busy_machine(int wide) {
    saturn *m = saturn_create();
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (uint32_t a = 0; a < VDP2_VRAM_SIZE; a++) m->vdp2_vram[a] = uint8_t(rnd());
    for (uint32_t a = 0; a < VDP2_CRAM_SIZE; a++) m->vdp2_cram[a] = uint8_t(rnd());
    reg(m, 0x000, 0x8011); // 352 x 240
    reg(m, 0x020, 0x000F); // NBG0-3
    reg(m, 0x028, 0x1010); // NBG0 256 colours, NBG1 256 colours 8x8
    reg(m, 0x02A, 0x0002); // NBG2 256 colours, NBG3 16
    for (int k = 0; k < 4; k++) {
        reg(m, 0x030 + 2 * k, k & 1 ? 0x0000 : 0x8000); // one- and two-word names
        reg(m, 0x040 + 4 * k, uint16_t((4 * k + 1) << 8 | 4 * k));
        reg(m, 0x042 + 4 * k, uint16_t((4 * k + 3) << 8 | (4 * k + 2)));
    }
    reg(m, 0x03A, 0x00E4); // plane sizes 1x1, 2x1, 1x2, 2x2
    reg(m, 0x070, 13), reg(m, 0x074, 7), reg(m, 0x080, 100), reg(m, 0x090, 301);
    reg(m, 0x0F8, 0x0304), reg(m, 0x0FA, 0x0102);
    reg(m, 0x0F0, 0x0305), reg(m, 0x0F2, 0x0604);
    reg(m, 0x0C0, 40), reg(m, 0x0C2, 20), reg(m, 0x0C4, 500), reg(m, 0x0C6, 200);
    reg(m, 0x0C8, 200), reg(m, 0x0CA, 50), reg(m, 0x0CC, 650), reg(m, 0x0CE, 230);
    reg(m, 0x0D0, 0x0300); // NBG1 outside window 0
    reg(m, 0x0D4, 0x0800); // sprite inside window 1
    reg(m, 0x0EC, 0x0041); // colour calculation: NBG0 and sprite
    reg(m, 0x108, 0x0A0C);
    reg(m, 0x0E8, 0x0001); // line colour for NBG0
    reg(m, 0x110, 0x0001), reg(m, 0x114, 0x0010);
    uint8_t *fb = vdp1_display_fb(m);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++)
            put_be16(fb + (y * 512 + x) * 2,
                     (x / 16 + y / 16) % 3 == 0 ? uint16_t(rnd() & 0x7FFF) : 0);
    m->vdp1.wide_offset = wide;
    m->vdp1.fb_wide[(m->vdp1.fb_draw & 1) ^ 1] = wide;
    return m;
}

void put32(saturn *m, uint32_t a, uint32_t v) {
    put_be32(m->vdp2_vram + a, v);
}

// RBG0 instead of NBG3: 256-colour cells over 2 x 2 page planes, parameter set A
// turned by 30 degrees about the centre, one coefficient per line (a floor).
void add_rotation(saturn *m) {
    constexpr uint32_t TABLE = 0x7C000, COEFS = 0x7D000;
    reg(m, 0x020, 0x0017); // NBG0-2, RBG0
    reg(m, 0x02A, 0x1002); // CHCTLB: RBG0 256 colours, 8 x 8 cells
    reg(m, 0x038, 0x8000); // PNCR: one-word names
    reg(m, 0x03A, 0x03E4); // PLSZ: RA planes 2 x 2, repeat
    for (uint32_t q = 0; q < 16; q += 2) reg(m, 0x050 + q, uint16_t((q + 9) << 8 | (q + 8)));
    reg(m, 0x0FC, 3);                         // PRIR
    reg(m, 0x0BC, uint16_t(TABLE / 2 >> 16)); // RPTA
    reg(m, 0x0BE, uint16_t(TABLE / 2 & 0xFFFF));
    reg(m, 0x0B4, 0x0001); // KTCTL: A's table, scales kx and ky
    reg(m, 0x0B6, 0x0001); // KTAOF: entries from 0x10000
    reg(m, 0x0D4, 0x0003); // WCTLC: RBG0 outside window 0
    reg(m, 0x0EC, 0x0051); // colour calculation adds RBG0
    reg(m, 0x10C, 0x0008); // CCRR
    for (uint32_t off = 0; off < 0x60; off += 4) put32(m, TABLE + off, 0);
    put32(m, TABLE + 0x10, 1024u << 6); // dYst 1
    put32(m, TABLE + 0x14, 1024u << 6); // dX 1
    const int32_t cs = 887, sn = 512;   // cos, sin 30 degrees (x 1024)
    put32(m, TABLE + 0x1C, uint32_t(cs) << 6);
    put32(m, TABLE + 0x20, uint32_t(-sn) << 6 & 0xFFFC0u);
    put32(m, TABLE + 0x28, uint32_t(sn) << 6);
    put32(m, TABLE + 0x2C, uint32_t(cs) << 6);
    put_be16(m->vdp2_vram + TABLE + 0x34, 176), put_be16(m->vdp2_vram + TABLE + 0x36, 120);
    put_be16(m->vdp2_vram + TABLE + 0x3C, 176), put_be16(m->vdp2_vram + TABLE + 0x3E, 120);
    put32(m, TABLE + 0x4C, 65536), put32(m, TABLE + 0x50, 65536);
    put32(m, TABLE + 0x54, uint32_t(0xF400) << 16); // KAst: entry 0x1F400 = COEFS
    put32(m, TABLE + 0x58, 1024u << 6);             // dKAst: one entry per line
    for (uint32_t y = 0; y < 240; y++)
        put32(m, COEFS + 4 * y, y < 8 ? 0x80000000u : 65536u * 40 / (y + 4));
}

// The busy scene's colour features: a diamond line window in place of window 0,
// shadow on every layer under a band of shadow dots and under MSB-on dots,
// extended colour calculation with NBG1 mixing too, special colour calculation
// by dot on NBG2, and offsets A and B on different layers.
void add_colour(saturn *m) {
    constexpr uint32_t LINES = 0x7E800;
    reg(m, 0x0D8, uint16_t(0x8000 | LINES / 2 >> 16)); // LWTA0
    reg(m, 0x0DA, uint16_t(LINES / 2 & 0xFFFF));
    for (int y = 0; y < 240; y++) {
        const int hw = 150 - (y < 120 ? 120 - y : y - 120);
        put_be16(m->vdp2_vram + LINES + 4 * y, uint16_t(2 * (176 - hw)));
        put_be16(m->vdp2_vram + LINES + 4 * y + 2, uint16_t(2 * (176 + hw)));
    }
    reg(m, 0x0E0, 0x0003);     // SPCTL: type 3, bit 15 an MSB shadow flag
    reg(m, 0x0E2, 0x013F);     // SDCTL: every layer, transparent shadow
    reg(m, 0x0EC, 0x0447);     // NBG0-2 and the sprite, extended
    reg(m, 0x0EE, 0x0020);     // SFCCMD: NBG2 by dot
    reg(m, 0x026, 0x00AA);     // SFCODE
    reg(m, 0x030 + 4, 0x8100); // NBG2's special colour bit
    reg(m, 0x110, 0x007F);     // offsets on everywhere,
    reg(m, 0x112, 0x0052);     // B on NBG1, RBG0 and the sprite
    reg(m, 0x11A, 0x0020);
    uint8_t *fb = vdp1_display_fb(m);
    for (int y = 100; y < 140; y++)
        for (int x = 0; x < 512; x++) put_be16(fb + (y * 512 + x) * 2, 0x6000 | 0x7FE);
    for (int y = 140; y < 160; y++)
        for (int x = 0; x < 512; x++) put_be16(fb + (y * 512 + x) * 2, uint16_t(0xA000 | x));
}

// Gradation of NBG0 instead of extended colour calculation (the two exclude
// each other).
void add_gradation(saturn *m) {
    reg(m, 0x0EC, 0xA047); // NBG0-2 and the sprite, NBG0 blurred
}

void run(benchmark::State &state, int wide, bool plain, bool rotation = false, bool colour = false,
         bool gradation = false) {
    if (plain)
        setenv("VELL_WIDE_PLAIN", "1", 1);
    else
        unsetenv("VELL_WIDE_PLAIN");
    vdp2_reload_env();
    saturn *m = busy_machine(wide);
    if (rotation) add_rotation(m);
    if (colour) add_colour(m);
    if (gradation) add_gradation(m);
    std::vector<uint32_t> px(VDP2_PICTURE_PIXELS);
    int w = 0, h = 0;
    for (auto _ : state) {
        saturn_render(m, px.data(), &w, &h);
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["pictures/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per picture over a 60 Hz frame, in percent.
    state.counters["frame_%"] =
        benchmark::Counter(double(state.iterations()) / 6000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
    saturn_destroy(m);
}

void BM_Render352(benchmark::State &state) {
    run(state, 0, false);
}
void BM_RenderWideMargin(benchmark::State &state) {
    run(state, VDP2_MARGIN_MAX, false);
}
void BM_RenderWidePlain(benchmark::State &state) {
    run(state, VDP2_MARGIN_MAX, true);
}

void BM_Render352Rotation(benchmark::State &state) {
    run(state, 0, false, true);
}
void BM_RenderWideRotation(benchmark::State &state) {
    run(state, VDP2_MARGIN_MAX, false, true);
}

void BM_Render352Colour(benchmark::State &state) {
    run(state, 0, false, false, true);
}
void BM_RenderWideColour(benchmark::State &state) {
    run(state, VDP2_MARGIN_MAX, false, false, true);
}
void BM_Render352Gradation(benchmark::State &state) {
    run(state, 0, false, false, true, true);
}

BENCHMARK(BM_Render352)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render352Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWideColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render352Gradation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWideMargin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWidePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render352Rotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWideRotation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
