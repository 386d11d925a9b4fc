// A 16-plane map of 16-colour 8 x 8 characters whose dots all differ, for the
// scroll, zoom and rotation scenes: the planes, the colour of every map dot as
// the cell rules give it, and the register settings that show the map as NBG0
// or as RBG0.
#pragma once
#include "tests/video/vdp2_rig.h"

namespace vmap {

using namespace vrig;

constexpr uint32_t PLANES = 0x20000; // plane q's names at PLANES + q * PLANE_BYTES
constexpr uint32_t PLANE_BYTES = 0x2000;
constexpr uint32_t FIRST_FIELD = PLANES / PLANE_BYTES; // map register field of plane 0
constexpr uint32_t CHARS = 0x100;                      // characters 0x100-0x107

// Dot (i, j) of character c (0-7): 0 (transparent) at a few places.
inline int chr_dot(int c, int i, int j) {
    return (i + 2 * j + 3 * c) % 16;
}
// The character of map cell (col, row) on plane q.
inline int tile(int q, int col, int row) {
    return (col + 2 * row + 5 * q) % 8;
}

inline void put_map(rig &r) {
    for (int c = 0; c < 8; c++)
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) r.nib((CHARS + c) * 32, i, j, uint8_t(chr_dot(c, i, j)));
    for (int q = 0; q < 16; q++)
        for (int row = 0; row < 64; row++)
            for (int col = 0; col < 64; col++)
                r.v16(PLANES + q * PLANE_BYTES + (row * 64 + col) * 2,
                      uint16_t(q << 12 | (CHARS + tile(q, col, row))));
}

// Dot (px, py) of plane q (both 0-511): its colour, or BACK_C when transparent.
inline uint32_t plane_colour(int q, int px, int py) {
    const int d = chr_dot(tile(q, px / 8, py / 8), px % 8, py % 8);
    return d ? pal(uint32_t(d + 16 * q)) : BACK_C;
}
// Map dot (X, Y) of the 4 x 4 plane rotation map (2048 x 2048), wrapped.
inline uint32_t rot_map(int64_t X, int64_t Y) {
    const int x = int(X & 2047), y = int(Y & 2047);
    return plane_colour(x / 512 + 4 * (y / 512), x % 512, y % 512);
}
// Map dot (X, Y) of NBG0's 2 x 2 plane map, which shows planes 0, 1, 4 and 5:
// the top-left 1024 x 1024 of the rotation map.
inline uint32_t nbg_map(int64_t X, int64_t Y) {
    return rot_map(X & 1023, Y & 1023);
}

// NBG0 showing the map: 16 colours, one-word names, 1 x 1 planes, priority 4.
inline void show_nbg0(rig &r) {
    put_map(r);
    r.reg(0x020, r.reg(0x020) | 0x0001);
    r.reg(0x030, 0x8000);
    r.reg(0x040, uint16_t((FIRST_FIELD + 1) << 8 | FIRST_FIELD));
    r.reg(0x042, uint16_t((FIRST_FIELD + 5) << 8 | (FIRST_FIELD + 4)));
    r.reg(0x0F8, 4);
}

// RBG0 showing the map through parameter set A (and B reading the same map),
// with the parameter tables at TABLE; screen-over mode `over` for both.
constexpr uint32_t TABLE = 0x60000;
inline void show_rbg0(rig &r, int over) {
    put_map(r);
    r.reg(0x020, r.reg(0x020) | 0x0010);
    r.reg(0x038, 0x8000);                            // PNCR: one-word names
    r.reg(0x03A, uint16_t(over << 10 | over << 14)); // PLSZ: 1 x 1, screen-over
    for (uint32_t q = 0; q < 16; q += 2) {
        const uint16_t v = uint16_t((FIRST_FIELD + q + 1) << 8 | (FIRST_FIELD + q));
        r.reg(0x050 + q, v); // MPABRA-MPOPRA
        r.reg(0x060 + q, v); // MPABRB-MPOPRB
    }
    r.reg(0x0FC, 4);                         // PRIR
    r.reg(0x0BC, uint16_t(TABLE / 2 >> 16)); // RPTA (words)
    r.reg(0x0BE, uint16_t(TABLE / 2 & 0xFFFF));
}

// A rotation parameter set in the table's own units: coordinates and matrix
// entries with 10 fraction bits, k values with 16, P and C whole dots.
struct rot_set {
    int64_t xst = 0, yst = 0, zst = 0, dxst = 0, dyst = 1024, dx = 1024, dy = 0;
    int64_t a = 1024, b = 0, c = 0, d = 0, e = 1024, f = 0;
    int64_t px = 0, py = 0, pz = 0, cx = 0, cy = 0, cz = 0;
    int64_t mx = 0, my = 0, kx = 65536, ky = 65536;
    int64_t kast = 0, dkast = 0, dkax = 0;
};

// Writes set p at byte address at, each field in its bits (hi..lo).
inline void put_set(rig &r, uint32_t at, const rot_set &p) {
    auto put = [&](uint32_t off, int64_t v, int hi, int lo) {
        const uint64_t mask = (uint64_t(1) << (hi - lo + 1)) - 1;
        r.v32(at + off, uint32_t((uint64_t(v) & mask) << lo));
    };
    put(0x00, p.xst, 28, 6), put(0x04, p.yst, 28, 6), put(0x08, p.zst, 28, 6);
    put(0x0C, p.dxst, 18, 6), put(0x10, p.dyst, 18, 6);
    put(0x14, p.dx, 18, 6), put(0x18, p.dy, 18, 6);
    const int64_t m[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
    for (int i = 0; i < 6; i++) put(0x1C + 4 * i, m[i], 19, 6);
    const int64_t w[6] = {p.px, p.py, p.pz, 0, p.cx, p.cy};
    for (int i = 0; i < 6; i++) r.v16(at + 0x34 + 2 * i, uint16_t(w[i] & 0x3FFF));
    r.v16(at + 0x40, uint16_t(p.cz & 0x3FFF));
    put(0x44, p.mx, 29, 6), put(0x48, p.my, 29, 6);
    put(0x4C, p.kx, 23, 0), put(0x50, p.ky, 23, 0);
    put(0x54, p.kast, 31, 6), put(0x58, p.dkast, 25, 6), put(0x5C, p.dkax, 25, 6);
}

// The map dot screen dot (x, y) lands on, by the rotation formulas with every
// product cut to 10 fraction bits (floor):
//   Xsp = A (Xst + dXst y - Px) + B (Yst + dYst y - Py) + C (Zst - Pz), Ysp with D E F
//   Xp = A (Px - Cx) + B (Py - Cy) + C (Pz - Cz) + Cx + Mx, Yp with D E F, Cy, My
//   X = kx (Xsp + (A dX + B dY) x) + Xp,  Y = ky (Ysp + (D dX + E dY) x) + Yp
struct map_dot {
    int64_t X, Y;
};
inline int64_t floor_shift(int64_t v, int n) {
    return v >= 0 ? v >> n : -((-v + (int64_t(1) << n) - 1) >> n);
}
inline map_dot rotate(const rot_set &p, int x, int y, int64_t kx, int64_t ky) {
    const int64_t xs = p.xst + p.dxst * y - p.px * 1024, ys = p.yst + p.dyst * y - p.py * 1024,
                  zs = p.zst - p.pz * 1024;
    const int64_t xsp = floor_shift(p.a * xs + p.b * ys + p.c * zs, 10);
    const int64_t ysp = floor_shift(p.d * xs + p.e * ys + p.f * zs, 10);
    const int64_t xp =
        p.a * (p.px - p.cx) + p.b * (p.py - p.cy) + p.c * (p.pz - p.cz) + p.cx * 1024 + p.mx;
    const int64_t yp =
        p.d * (p.px - p.cx) + p.e * (p.py - p.cy) + p.f * (p.pz - p.cz) + p.cy * 1024 + p.my;
    const int64_t hx = floor_shift(p.a * p.dx + p.b * p.dy, 10);
    const int64_t hy = floor_shift(p.d * p.dx + p.e * p.dy, 10);
    const int64_t X = floor_shift(kx * (xsp + hx * x), 16) + xp;
    const int64_t Y = floor_shift(ky * (ysp + hy * x), 16) + yp;
    return {floor_shift(X, 10), floor_shift(Y, 10)};
}
inline map_dot rotate(const rot_set &p, int x, int y) {
    return rotate(p, x, y, p.kx, p.ky);
}

} // namespace vmap
