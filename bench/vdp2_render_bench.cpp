// Composition cost of one picture: 352 x 240 with four cell layers, the sprite
// layer, both windows and colour calculation on; then the same with the wide
// margin at its largest (704 columns) and with the margin fill turned off.
// Prints pictures per second and the share of a 60 Hz frame one picture takes.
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

void run(benchmark::State &state, int wide, bool plain) {
    if (plain)
        setenv("VELL_WIDE_PLAIN", "1", 1);
    else
        unsetenv("VELL_WIDE_PLAIN");
    vdp2_reload_env();
    saturn *m = busy_machine(wide);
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

BENCHMARK(BM_Render352)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWideMargin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWidePlain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
