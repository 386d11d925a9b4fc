// A guest can leave anything in VDP1 VRAM and its registers: every draw and frame
// change must end and stay inside VRAM, the framebuffers and the field copy, for
// any command, colour calculation, mesh, MSB on, end code, shrink and shape.
// Input: one byte of wide offset (bits 5-0; bits 7-6 both set keep the input's
// coordinates whole), one byte choosing the drawing window, the five registers a draw
// and a frame change read (TVMR, FBCR, EWDR, EWLR, EWRR: two bytes each), then the
// command table from VRAM address 32 on (commands, textures, lookup and Gouraud
// tables alike). The table comes early so that the short inputs a run starts with
// (libFuzzer lets them grow slowly) already hold a whole command.
//
// Each input is kept cheap so the fuzzer gets through many: the draw starts with a
// system clip of at most WINDOW_DOTS dots (wide and flat or narrow and tall, so
// every framebuffer edge stays reachable), the input's own system clips are held
// inside it, its jumps and calls go forward only (a loop would run to the command
// limit, redrawing its shapes 100,000 times; the unit tests cover that limit), and
// unless the input asks otherwise its coordinates are narrowed. VRAM past the input holds END
// entries, so a jump out of the input ends the draw instead of walking 16,384 empty entries to the
// command limit; only what the previous input wrote is put back. The framebuffers keep whatever
// earlier inputs drew, which gives colour calculation destination dots of every kind.
#include <algorithm>
#include <cstring>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

void fill_with_ends(uint8_t *vram, size_t from, size_t to) {
    memset(vram + from, 0, to - from);
    for (size_t at = (from + CMD_ENTRY_SIZE - 1) & ~size_t(CMD_ENTRY_SIZE - 1); at < to;
         at += CMD_ENTRY_SIZE)
        put_be16(vram + at, CTRL_END);
}

constexpr int32_t WINDOW_DOTS = 8192;

// The window's corner (x, y) for choice w: x from 1 to 511, y as far as the dots allow.
void window_for(uint8_t w, int32_t &x, int32_t &y) {
    x = w * 2 + 1;
    y = std::min<int32_t>(511, WINDOW_DOTS / (x + 1) - 1);
}

void put_clip(uint8_t *e, int32_t x, int32_t y) {
    put_be16(e + CMD_CTRL, KIND_SYSTEM_CLIP);
    put_be16(e + CMD_XC, static_cast<uint16_t>(x));
    put_be16(e + CMD_YC, static_cast<uint16_t>(y));
}

// Jumps and calls sent forward, system clips brought inside the window (the last
// entry too when the input ends inside it: its missing bytes are VRAM's zeros, so a
// short entry's link 0 would jump back to the start until the command limit); with
// `narrow`, every other coordinate brought to -128..127 (a quad draws as many rows
// as its longer edge is long, and they can all cross the window: at the 16-bit
// extremes 65,536 rows).
void hold_entries(uint8_t *vram, size_t from, size_t to, int32_t x, int32_t y, bool narrow) {
    for (size_t at = from; at < to; at += CMD_ENTRY_SIZE) {
        uint8_t *e = vram + at;
        const uint16_t ctrl = be16(e + CMD_CTRL);
        const int jump = (ctrl >> CTRL_JUMP_SHIFT) & 3;
        const uint32_t target = be16(e + CMD_LINK) * 8u & (VDP1_VRAM_SIZE - CMD_ENTRY_SIZE);
        if ((jump == JUMP_TO || jump == JUMP_CALL) && target <= at)
            put_be16(e + CMD_LINK, static_cast<uint16_t>((at + CMD_ENTRY_SIZE) / 8));
        if ((ctrl & CTRL_KIND) == KIND_SYSTEM_CLIP) {
            const int32_t xc = static_cast<int16_t>(be16(e + CMD_XC));
            const int32_t yc = static_cast<int16_t>(be16(e + CMD_YC));
            put_be16(e + CMD_XC, static_cast<uint16_t>(std::min(xc, x)));
            put_be16(e + CMD_YC, static_cast<uint16_t>(std::min(yc, y)));
        } else if (narrow) {
            for (uint32_t off = CMD_XA; off <= CMD_YD; off += 2)
                put_be16(e + off,
                         static_cast<uint16_t>(static_cast<int16_t>(be16(e + off) << 8) >> 8));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static saturn *m = saturn_create();
    static size_t dirty = VDP1_VRAM_SIZE; // VRAM bytes the last input set
    if (!m) return 0;
    fill_with_ends(m->vdp1_vram, 0, dirty);
    memset(&m->vdp1, 0, sizeof m->vdp1);
    vdp1_init(m);
    uint8_t head[2] = {0, 0};
    for (uint8_t &b : head)
        if (size > 0) {
            b = *data++;
            size--;
        }
    for (uint32_t r : {VDP1_TVMR, VDP1_FBCR, VDP1_EWDR, VDP1_EWLR, VDP1_EWRR})
        for (uint32_t i = 0; i < 2 && size > 0; i++, size--) m->vdp1.vdp1_regs[r + i] = *data++;
    m->vdp1.wide_offset = head[0] & 0x3F;
    int32_t wx, wy;
    window_for(head[1], wx, wy);
    put_clip(m->vdp1_vram, wx, wy);
    const size_t end = CMD_ENTRY_SIZE + std::min<size_t>(size, VDP1_VRAM_SIZE - CMD_ENTRY_SIZE);
    memcpy(m->vdp1_vram + CMD_ENTRY_SIZE, data, end - CMD_ENTRY_SIZE);
    hold_entries(m->vdp1_vram, CMD_ENTRY_SIZE, end, wx, wy, (head[0] & 0xC0) != 0xC0);
    dirty = end;
    vdp1_fbcr_write(m);
    vdp1_draw(m);
    vdp1_frame_end(m);
    vdp1_draw(m);
    vdp1_frame_end(m);
    return 0;
}
