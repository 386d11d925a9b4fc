#!/usr/bin/env python3
"""A model of alu.s written from the SH-2 manual's instruction definitions,
independent of the emulator and the interpreter: prints the words the program
leaves in its result area, one per line ("%08X"), as alu_expect.h records them."""

M = 0xFFFFFFFF
VALUES = [0x00000000, 0x00000001, 0xFFFFFFFF, 0x7FFFFFFF,
          0x80000000, 0x12345678, 0xFEDCBA98, 0x0000FFFF]


def s32(x):
    x &= M
    return x - (1 << 32) if x >> 31 else x


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x >> 15 else x


def s8(x):
    x &= 0xFF
    return x - 0x100 if x >> 7 else x


def div1(n, m, Q, Mb, T):
    """One DIV1 Rm,Rn step: returns the new Rn, Q and T."""
    old_q = Q
    top = n >> 31
    n = ((n << 1) | T) & M
    if old_q == Mb:
        c = 1 if n < m else 0
        n = (n - m) & M
    else:
        t = n + m
        c = t >> 32
        n = t & M
    Q = top ^ c ^ Mb
    return n, Q, 1 if Q == Mb else 0


# Each operation: (a, b, T) -> (result, T, MACH, MACL); MACH and MACL start at 0.
def op_addc(a, b, T):
    t = a + b + T
    return t & M, t >> 32, 0, 0


def op_subc(a, b, T):
    return (a - b - T) & M, 1 if a < b or (a - b) < T else 0, 0, 0


def op_negc(a, b, T):
    return (0 - b - T) & M, 1 if b != 0 or T else 0, 0, 0


def op_addv(a, b, T):
    r = (a + b) & M
    return r, 1 if s32(a) + s32(b) != s32(r) else 0, 0, 0


def op_subv(a, b, T):
    r = (a - b) & M
    return r, 1 if s32(a) - s32(b) != s32(r) else 0, 0, 0


def cmp(pred):
    return lambda a, b, T: (a, 1 if pred(a, b) else 0, 0, 0)


def op_cmpstr(a, b, T):
    x = a ^ b
    hit = any(((x >> s) & 0xFF) == 0 for s in (0, 8, 16, 24))
    return a, 1 if hit else 0, 0, 0


def op_xtrct(a, b, T):
    return ((b << 16) | (a >> 16)) & M, T, 0, 0


def op_swap(a, b, T):
    r1 = (b & 0xFFFF0000) | ((b & 0xFF) << 8) | ((b >> 8) & 0xFF)
    r2 = ((a >> 16) | (a << 16)) & M
    return r2 ^ r1, T, 0, 0


def op_rot(a, b, T):
    a, T = ((a << 1) | T) & M, a >> 31          # rotcl r2
    b, T = (b >> 1) | (T << 31), b & 1          # rotcr r3
    a, T = ((a << 1) | (a >> 31)) & M, a >> 31  # rotl r2
    a ^= b
    a, T = (a >> 1) | ((a & 1) << 31), a & 1    # rotr r2
    return a, T, 0, 0


def op_shift(a, b, T):
    a, T = (a << 1) & M, a >> 31                # shll r2
    b, T = (b >> 1) | (b & 0x80000000), b & 1   # shar r3
    a, T = (a << 1) & M, a >> 31                # shal r2
    a = (a + b) & M
    a, T = a >> 1, a & 1                        # shlr r2
    return a, T, 0, 0


def op_shiftn(a, b, T):
    a = (a << 2) & M
    b >>= 8
    a = (a << 16) & M
    b >>= 2
    b = (b << 8) & M
    a >>= 16
    return a ^ b, T, 0, 0


def op_div0s(a, b, T):
    Q, Mb = a >> 31, b >> 31
    T = Q ^ Mb
    for _ in range(8):
        a, Q, T = div1(a, b, Q, Mb, T)
    return a, T, 0, 0


def op_div0u(a, b, T):
    lo, hi = a, a >> 1
    b |= 0x80000000
    Q = Mb = T = 0
    for _ in range(32):
        lo, T = ((lo << 1) | T) & M, lo >> 31   # rotcl r5
        hi, Q, T = div1(hi, b, Q, Mb, T)
    lo, T = ((lo << 1) | T) & M, lo >> 31
    return lo ^ hi, T, 0, 0


def op_mull(a, b, T):
    return a, T, 0, (a * b) & M


def op_muls(a, b, T):
    return a, T, 0, (s16(a) * s16(b)) & M


def op_mulu(a, b, T):
    return a, T, 0, ((a & 0xFFFF) * (b & 0xFFFF)) & M


def op_dmuls(a, b, T):
    p = (s32(a) * s32(b)) & 0xFFFFFFFFFFFFFFFF
    return a, T, p >> 32, p & M


def op_dmulu(a, b, T):
    p = a * b
    return a, T, p >> 32, p & M


def op_macl(a, b, T):
    acc = (a << 32) | b                      # MACH = a, MACL = b
    acc += s32(b) * s32(a)                   # @r6 (b) times @r5 (a)
    acc += s32(b) * s32(b)                   # then b times b
    acc &= 0xFFFFFFFFFFFFFFFF
    return a, T, acc >> 32, acc & M


def op_dt(a, b, T):
    return (a - 1) & M, 1 if b == 1 else 0, 0, 0


def op_unary(a, b, T):
    r1 = (0 - a) & M
    r5 = ~b & M
    r7 = (s8(b) + (a & 0xFF)) & M
    r7 = (r7 + (b & 0xFFFF)) & M
    r7 = (r7 + s16(a)) & M
    return ((r1 ^ r5) + r7) & M, T, 0, 0


def op_logic(a, b, T):
    r1 = a & b
    r2 = (a | b) ^ r1
    r0 = (((r2 & 0x5A) | 0x81) ^ 0xC3) & M
    T = 1 if (r0 & 0x24) == 0 else 0
    return (r2 + r0) & M, T, 0, 0


def op_movt(a, b, T):
    r1 = 1 if b > a else 0
    T = 1 if s32(b) >= s32(a) else 0
    r1 = (r1 + T) * 2
    return (a + r1) & M, T, 0, 0


OPS = [op_addc, op_subc, op_negc, op_addv, op_subv,
       cmp(lambda a, b: a == b), cmp(lambda a, b: a >= b),
       cmp(lambda a, b: s32(a) >= s32(b)), cmp(lambda a, b: a > b),
       cmp(lambda a, b: s32(a) > s32(b)),
       cmp(lambda a, b: s32(a) >= 0), cmp(lambda a, b: s32(a) > 0),
       op_cmpstr, cmp(lambda a, b: (a & b) == 0), op_xtrct,
       op_swap, op_rot, op_shift, op_shiftn, op_div0s,
       op_div0u, op_mull, op_muls, op_mulu, op_dmuls,
       op_dmulu, op_macl, op_dt, op_unary, op_logic, op_movt]


def swap(x):
    return ((x >> 16) | (x << 16)) & M


def run(op):
    h = 0
    for i in range(8, 0, -1):
        for j in range(8, 0, -1):
            r, t, mach, macl = op(VALUES[8 - i], VALUES[8 - j], (i + j) & 1)
            h = (swap(h) * 33 + r) & M
            h = (swap(h) * 33 + t) & M
            h = (h + (macl ^ mach)) & M
    return h


if __name__ == "__main__":
    for op in OPS:
        print("%08X" % run(op))
    print("%08X" % len(OPS))
