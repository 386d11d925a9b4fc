/* Code discovery's test program: the ways compiled C reaches its functions.
 *
 * Direct calls, calls through a function pointer and through a table of them,
 * switch statements the compiler lowers to jump tables (with case bodies large
 * enough for 16-bit offsets, and small ones), tail calls, and functions reached
 * only through a pointer stored in data. Every function here is reachable. */
#include "kit.h"

typedef uint32_t (*op_fn)(uint32_t a, uint32_t b);

/* The operations call a shared helper, so that each starts by saving PR as
 * compiled non-leaf functions do: the sign by which code discovery recognises a
 * function that only a pointer in data leads to. */
__attribute__((noinline)) static uint32_t scramble(uint32_t x) {
    return (x ^ (x >> 7)) * 0x2545F491u;
}
__attribute__((noinline)) static uint32_t op_add(uint32_t a, uint32_t b) {
    return scramble(a + b) + a;
}
__attribute__((noinline)) static uint32_t op_sub(uint32_t a, uint32_t b) {
    return scramble(a - b) + b;
}
__attribute__((noinline)) static uint32_t op_xor(uint32_t a, uint32_t b) {
    return scramble(a ^ b) - a;
}
__attribute__((noinline)) static uint32_t op_mix(uint32_t a, uint32_t b) {
    return scramble((a << 3) ^ (b >> 2)) ^ b;
}
__attribute__((noinline)) static uint32_t op_hidden(uint32_t a, uint32_t b) {
    return scramble(a * 31u + b) + 1u;
}
__attribute__((noinline)) static uint32_t op_stored(uint32_t a, uint32_t b) {
    return scramble((a | b) - (a & b)) + 2u;
}

/* A table of function pointers, indexed at run time. */
static const op_fn OPS_TABLE[4] = {op_add, op_sub, op_xor, op_mix};
/* A pointer that only data holds: the code reads it from memory at run time. */
static op_fn volatile g_hidden = op_hidden;
/* A pointer the code stores (from a literal) and reads back. */
static op_fn volatile g_stored;

__attribute__((noinline)) static uint32_t through_table(uint32_t k, uint32_t a, uint32_t b) {
    KIT_OPAQUE(k);
    return OPS_TABLE[k & 3](a, b);
}

__attribute__((noinline)) static uint32_t through_pointer(op_fn f, uint32_t a, uint32_t b) {
    KIT_OPAQUE(f);
    return f(a, b);
}

__attribute__((noinline)) static uint32_t leaf_a(uint32_t x) {
    return x * 3u + 1u;
}
__attribute__((noinline)) static uint32_t leaf_b(uint32_t x) {
    return (x >> 1) ^ 0x55u;
}
__attribute__((noinline)) static uint32_t leaf_c(uint32_t x) {
    return x + leaf_a(x);
}

/* Ends in a call whose result it returns: a tail call where the compiler makes one. */
__attribute__((noinline, optimize("optimize-sibling-calls"))) static uint32_t tail(uint32_t x) {
    return leaf_b(x + 7u);
}

/* Dense switch with small bodies. */
__attribute__((noinline)) static uint32_t small_switch(uint32_t x) {
    switch (x) {
    case 0: return leaf_a(x);
    case 1: return leaf_b(x);
    case 2: return 17;
    case 3: return leaf_c(x);
    case 4: return tail(x);
    case 5: return 99;
    case 6: return x * 5u;
    default: return 0;
    }
}

static volatile uint32_t g_sink;

/* Dense switch whose bodies are long enough that the offsets need 16 bits. */
__attribute__((noinline)) static uint32_t big_switch(uint32_t x, uint32_t y) {
    uint32_t r = 0;
    switch (x) {
#define BODY(n)                                                                                    \
    case n:                                                                                        \
        g_sink = y + n;                                                                            \
        g_sink = g_sink * (n + 3u);                                                                \
        g_sink = g_sink ^ (y << (n % 7));                                                          \
        g_sink = g_sink + leaf_a(y + n);                                                           \
        g_sink = g_sink - (y >> (n % 5));                                                          \
        g_sink = g_sink ^ 0x1234u;                                                                 \
        r = g_sink + n;                                                                            \
        break;
        BODY(0)
        BODY(1)
        BODY(2)
        BODY(3)
        BODY(4)
        BODY(5)
        BODY(6)
        BODY(7)
        BODY(8)
        BODY(9)
#undef BODY
    default: r = leaf_c(y); break;
    }
    return r;
}

KIT_MAIN(calls) {
    uint32_t acc = 0;
    g_stored = op_stored;
    for (uint32_t i = 0; i < 12; i++) {
        uint32_t k = i;
        KIT_OPAQUE(k);
        acc += through_table(k, acc, i);
        acc ^= small_switch(k % 8u);
        acc += big_switch(k, acc);
    }
    results[0] = acc;
    results[1] = through_pointer(g_hidden, 3, 4);
    results[2] = through_pointer(g_stored, 10, 6);
    results[3] = tail(5);
}
