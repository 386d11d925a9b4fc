/* Switch statements: a dense one with distinct case bodies (a small stack-machine
 * interpreter, which the compiler lowers to a jump table reached through BRAF), a
 * second dense one on a byte with ranges, and a sparse one (compare chains).
 * results: [0..7] machine outputs, [8] classifier histogram checksum, [9..24]
 * classifier counts, [25] sparse checksum. */
#include "kit.h"

/* The opcodes are consecutive from 0 to 15, which gives run_machine a dense switch. */
enum {
    OP_PUSH,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DUP,
    OP_SWAP,
    OP_DROP,
    OP_NEG,
    OP_SHL,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_JNZ,
    OP_DEC,
    OP_OUT,
    OP_HALT
};

/* The stack is shared by every run and is reset only by setting sp to 0. Programs must stay within
   64 entries, because no bounds are checked. */
static int32_t stack_[64];

/* The machine returns the count of outputs on HALT, -1 on an unknown opcode, and -2 after 10000
   steps. Each run starts with 0 beneath n0, so a program sees [0, n0]. */
static int run_machine(const int32_t *code, int32_t n0, uint32_t *out, int max_out) {
    int sp = 0, pc = 0, outs = 0;
    stack_[sp++] = 0;
    stack_[sp++] = n0;
    for (int steps = 0; steps < 10000; steps++) {
        int32_t op = code[pc++];
        int32_t a, b;
        switch (op) {
        /* The operand follows the opcode inline, so pc advances twice. */
        case OP_PUSH: stack_[sp++] = code[pc++]; break;
        case OP_ADD:
            b = stack_[--sp];
            stack_[sp - 1] += b;
            break;
        case OP_SUB:
            b = stack_[--sp];
            stack_[sp - 1] -= b;
            break;
        case OP_MUL:
            b = stack_[--sp];
            stack_[sp - 1] *= b;
            break;
        case OP_DUP:
            stack_[sp] = stack_[sp - 1];
            sp++;
            break;
        case OP_SWAP:
            a = stack_[sp - 1];
            stack_[sp - 1] = stack_[sp - 2];
            stack_[sp - 2] = a;
            break;
        case OP_DROP: sp--; break;
        case OP_NEG: stack_[sp - 1] = -stack_[sp - 1]; break;
        /* The shift is done on the unsigned value, so a set top bit is shifted out without signed
           overflow. */
        case OP_SHL: stack_[sp - 1] = (int32_t)((uint32_t)stack_[sp - 1] << 1); break;
        case OP_AND:
            b = stack_[--sp];
            stack_[sp - 1] &= b;
            break;
        case OP_OR:
            b = stack_[--sp];
            stack_[sp - 1] |= b;
            break;
        case OP_XOR:
            b = stack_[--sp];
            stack_[sp - 1] ^= b;
            break;
        /* The jump target is an absolute index into code. The tested value stays on the stack. */
        case OP_JNZ:
            a = code[pc++];
            if (stack_[sp - 1] != 0) pc = a;
            break;
        case OP_DEC: stack_[sp - 1] -= 1; break;
        case OP_OUT:
            /* Outputs past max_out are dropped, but execution continues. */
            if (outs < max_out) out[outs++] = (uint32_t)stack_[sp - 1];
            break;
        case OP_HALT: return outs;
        default: return -1;
        }
    }
    return -2;
}

/* Every result is in 0..15, which is why counts in main has 16 entries. Unlisted bytes such as
   uppercase letters and '=' fall to 15. */
static int classify(uint8_t c) {
    switch (c) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return 0;
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u': return 1;
    case ' ':
    case '\t':
    case '\n': return 2;
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}': return 3;
    case '+':
    case '-':
    case '*':
    case '/': return 4;
    case '.':
    case ',':
    case ';':
    case ':': return 5;
    case 'x': return 6;
    case 'y': return 7;
    case 'z': return 8;
    case 'b':
    case 'c':
    case 'd': return 9;
    case 'f':
    case 'g': return 10;
    case 'h': return 11;
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'n': return 12;
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't': return 13;
    case 'v':
    case 'w': return 14;
    default: return 15;
    }
}

/* These case values are too far apart for a table. Any other value maps to v & 7, for example 101
   gives 5. */
static uint32_t sparse(uint32_t v) {
    switch (v) {
    case 1: return 11;
    case 100: return 22;
    case 1000: return 33;
    case 4096: return 44;
    case 65535: return 55;
    case 0x80000000u: return 66;
    case 0xFFFFFFFFu: return 77;
    default: return v & 7;
    }
}

KIT_MAIN(switch) {
    uint32_t out[8] = {0};
    /* straight-line: 3n^2, its negation, masks, a shift and a subtraction */
    static const int32_t p1[] = {OP_DUP, OP_DUP, OP_MUL,  OP_PUSH, 3,      OP_MUL,  OP_OUT,
                                 OP_NEG, OP_OUT, OP_PUSH, 0x0F0F,  OP_AND, OP_OUT,  OP_PUSH,
                                 0x7000, OP_XOR, OP_OUT,  OP_SHL,  OP_OUT, OP_DROP, OP_PUSH,
                                 5,      OP_SUB, OP_OUT,  OP_HALT};
    /* a few stack shuffles */
    static const int32_t p2[] = {/* 0 */ OP_DEC, OP_DUP,  OP_SHL,
                                 OP_SWAP,        OP_DROP, /* [acc 2n'] */
                                 /* 5 */ OP_DUP, OP_OUT,  OP_HALT};
    /* For n0 = 1234, p1 outputs 3*1234*1234 = 4568268, then its negation, three more derived
       values, and finally 1234 - 5 = 1229. It returns exactly 6, which matches max_out. */
    int n1 = run_machine(p1, 1234, out, 6);
    /* For 77, p2 goes [0,77] to [0,76] to [0,76,152], then through SWAP and DROP to [0,152]. It
       outputs 152 once and returns 1. */
    int n2 = run_machine(p2, 77, out + 6, 2);
    for (int i = 0; i < 8; i++) results[i] = out[i];
    /* p2 writes only out[6], so results[7] becomes 0 ^ (6*16 + 1) = 97. */
    results[7] ^= (uint32_t)(n1 * 16 + n2);

    static const char text[] =
        "int main(void) { return x*y + (z - 42) / 7; } // kit: switch test, 0123456789\n\t[ok]";
    uint32_t counts[16] = {0};
    /* The loop stops at the terminating NUL, which is not counted. */
    for (const char *p = text; *p; p++) counts[classify((uint8_t)*p)]++;
    uint32_t h = 0;
    for (int i = 0; i < 16; i++) {
        results[9 + i] = counts[i];
        h = h * 33 + counts[i];
    }
    results[8] = h;
    static const uint32_t sv[] = {0,    1,    2,     100,         101,         1000,
                                  4096, 4095, 65535, 0x80000000u, 0xFFFFFFFFu, 12345};
    uint32_t s = 0;
    /* The first three values give s = 0, then 11, then 11*7 + 2 = 79. The multiply by 7 makes the
       result depend on order. */
    for (int i = 0; i < 12; i++) s = s * 7 + sparse(sv[i]);
    results[25] = s;
}
