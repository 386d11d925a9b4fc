/* Switch tables of every type, calls through literals, registers, tables of function
 * pointers and bsrf, recursion, a trap, and a compiler-made switch. */
#include "kit.h"

int32_t sw0(int32_t), sw1(int32_t), sw2(int32_t), sw3(int32_t), sw4(int32_t), sw5(int32_t);
int32_t call_lit(int32_t), via_bsrf(int32_t), via_bsr(int32_t), slot_label(int32_t),
    trap_test(int32_t), square(int32_t);

/* main reaches every switch routine through this table, so each call goes through a pointer loaded
   from memory. */
static int32_t (*const SW[6])(int32_t) = {sw0, sw1, sw2, sw3, sw4, sw5};

__attribute__((noinline)) static int32_t fib(int32_t n) {
    /* This recursion is deep enough to exercise return addresses: fib(15) is 610, the value the
       differential test expects. */
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

__attribute__((noinline)) static uint32_t mixer(uint32_t h, int i) {
    /* Here i runs 0..199, so i % 11 lies in 0..10, and remainder 10 takes the default case. */
    switch (i % 11) {
    case 0: h += 3; break;
    case 1: h ^= 0x55u; break;
    case 2: h = h * 7u; break;
    case 3: h -= 11u; break;
    /* This rotates left by 3 bits. */
    case 4: h = (h << 3) | (h >> 29); break;
    case 5: h += (uint32_t)i; break;
    case 6: h ^= h >> 7; break;
    case 7: h = ~h; break;
    case 8: h += 0x1234u; break;
    case 9: h *= 3u; break;
    default: h ^= 0xA5A5u; break;
    }
    return h;
}

KIT_MAIN(calls) {
    for (int k = 0; k < 6; k++) {
        int32_t (*f)(int32_t) = SW[k];
        KIT_OPAQUE(f);
        uint32_t acc = 0;
        /* There are nine inputs, -1 through 7, which cover values below and above any small case
           range. The sum is acc*31 plus each result, wrapping mod 2^32. */
        for (int32_t i = -1; i < 8; i++) acc = acc * 31u + (uint32_t)f(i);
        results[k] = acc;
    }
    results[6] = (uint32_t)fib(15);
    results[7] = (uint32_t)call_lit(7);
    results[8] = (uint32_t)via_bsrf(9);
    results[9] = (uint32_t)trap_test(5);
    results[11] = (uint32_t)via_bsr(6);
    /* Two calls are folded into one word; the test expects 501. */
    results[12] = (uint32_t)(slot_label(5) * 100 + slot_label(0));
    uint32_t h = 1;
    for (int i = 0; i < 200; i++) h = mixer(h, i);
    results[10] = h;
}
