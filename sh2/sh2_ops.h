/* sh2_ops.h: one SH-2 processor record, its memory fast path and the operations of
 * every instruction that does not transfer control.
 *
 * The program and every recompiled module include this same file, so the record
 * below is a layout contract: never reorder, resize or insert fields without
 * rebuilding every module (the offsets are checked at the end of the record).
 *
 * Plain C that also compiles as C++ and under TinyCC with no C library at all
 * (-nostdinc -nostdlib). TinyCC does not inline, so the operations and the fast
 * path are macros that expand in place; the interpreter expands the same macros, so
 * recompiled and interpreted code cannot disagree.
 *
 * Operation convention: sh2_x_NAME(s, n, m, imm, ea) with
 *   n    opcode bits 11-8, m opcode bits 7-4;
 *   imm  the 8-bit immediate (sign- or zero-extended as the instruction says), or the
 *        displacement already multiplied by the access size, else 0;
 *   ea   the literal address of MOV.W/MOV.L @(disp,PC) and of MOVA, else 0.
 * Operations never touch pc or cycles; the caller advances and charges them.
 * Arguments may be evaluated more than once: pass constants or plain variables. */
#ifndef VELL_SH2_OPS_H
#define VELL_SH2_OPS_H

/* Fixed-width types. The C++ program takes them from the library; a C compiler that
 * predefines the type macros (GCC, Clang) gets the same types the library would
 * give; TinyCC without a library gets them spelled out for its LP64/LLP64 hosts. */
#if defined(__cplusplus)
#include <cstdint>
#elif defined(__UINT32_TYPE__) && defined(__UINT64_TYPE__)
typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
#else
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
#if defined(__LP64__) || defined(_LP64)
typedef long int64_t;
typedef unsigned long uint64_t;
#else
typedef long long int64_t;
typedef unsigned long long uint64_t;
#endif
#endif

/* SR bits: T 0, S 1, I3-I0 7-4, Q 8, M 9. Every load of SR keeps only these. */
#define SR_MASK 0x3F3u
#define SR_T 0x001u
#define SR_S 0x002u
#define SR_I 0x0F0u
#define SR_Q 0x100u
#define SR_M 0x200u

/* Pages of the fast path: one host pointer per 1 MB, indexed by address bits 28-20. */
#define SH2_PAGES 512

typedef struct sh2_state {
    uint32_t r[16];        /* R0-R15; R15 is the stack of exceptions and interrupts */
    uint32_t sr;           /* status register, only SR_MASK bits */
    uint32_t gbr;          /* global base register */
    uint32_t vbr;          /* vector base register */
    uint32_t mach;         /* accumulator, upper half */
    uint32_t macl;         /* accumulator, lower half (right after mach) */
    uint32_t pr;           /* return address of BSR, BSRF, JSR */
    uint32_t pc;           /* next instruction to run; no pipeline offset */
    int32_t cycles;        /* remaining budget; runs stop at zero or below */
    uint64_t total_cycles; /* every cycle run since creation; never reset */
    uint8_t *page[SH2_PAGES];
    uint8_t (*rd8)(struct sh2_state *s, uint32_t a);
    uint16_t (*rd16)(struct sh2_state *s, uint32_t a);
    uint32_t (*rd32)(struct sh2_state *s, uint32_t a);
    void (*wr8)(struct sh2_state *s, uint32_t a, uint8_t v);
    void (*wr16)(struct sh2_state *s, uint32_t a, uint16_t v);
    void (*wr32)(struct sh2_state *s, uint32_t a, uint32_t v);
    void *machine; /* the machine that owns this processor */
    void *rt;      /* run-time dispatch of recompiled code, or null */
    int32_t cpu;   /* 0 master, 1 slave */
    int32_t sleeping;
    /* Observer of illegal (vector 4) and slot-illegal (vector 6) exceptions, or null. */
    void (*on_exception)(struct sh2_state *s, int vector, uint32_t a);
} sh2_state;

/* The layout contract, checked wherever this header is compiled. */
#define SH2_OFF(f) ((unsigned long)__builtin_offsetof(sh2_state, f))
#define SH2_PTR ((unsigned long)sizeof(void *))
#define SH2_FN0 (104ul + SH2_PAGES * SH2_PTR)
#if defined(__cplusplus)
#define SH2_LAYOUT(name, cond) static_assert(cond, "sh2_state layout: " #name)
#else
#define SH2_LAYOUT(name, cond) typedef char sh2_layout_##name[(cond) ? 1 : -1]
#endif
SH2_LAYOUT(r, SH2_OFF(r) == 0);
SH2_LAYOUT(sr, SH2_OFF(sr) == 64);
SH2_LAYOUT(gbr, SH2_OFF(gbr) == 68);
SH2_LAYOUT(vbr, SH2_OFF(vbr) == 72);
SH2_LAYOUT(mach, SH2_OFF(mach) == 76);
SH2_LAYOUT(macl, SH2_OFF(macl) == 80);
SH2_LAYOUT(pr, SH2_OFF(pr) == 84);
SH2_LAYOUT(pc, SH2_OFF(pc) == 88);
SH2_LAYOUT(cycles, SH2_OFF(cycles) == 92);
SH2_LAYOUT(total_cycles, SH2_OFF(total_cycles) == 96);
SH2_LAYOUT(page, SH2_OFF(page) == 104);
SH2_LAYOUT(rd8, SH2_OFF(rd8) == SH2_FN0);
SH2_LAYOUT(rd16, SH2_OFF(rd16) == SH2_FN0 + 1 * SH2_PTR);
SH2_LAYOUT(rd32, SH2_OFF(rd32) == SH2_FN0 + 2 * SH2_PTR);
SH2_LAYOUT(wr8, SH2_OFF(wr8) == SH2_FN0 + 3 * SH2_PTR);
SH2_LAYOUT(wr16, SH2_OFF(wr16) == SH2_FN0 + 4 * SH2_PTR);
SH2_LAYOUT(wr32, SH2_OFF(wr32) == SH2_FN0 + 5 * SH2_PTR);
SH2_LAYOUT(machine, SH2_OFF(machine) == SH2_FN0 + 6 * SH2_PTR);
SH2_LAYOUT(rt, SH2_OFF(rt) == SH2_FN0 + 7 * SH2_PTR);
SH2_LAYOUT(cpu, SH2_OFF(cpu) == SH2_FN0 + 8 * SH2_PTR);
SH2_LAYOUT(sleeping, SH2_OFF(sleeping) == SH2_FN0 + 8 * SH2_PTR + 4);
SH2_LAYOUT(on_exception, SH2_OFF(on_exception) == SH2_FN0 + 8 * SH2_PTR + 8);
SH2_LAYOUT(size, sizeof(sh2_state) == SH2_OFF(on_exception) + SH2_PTR);

/* ---- Memory fast path --------------------------------------------------------
 * Addresses up to 0x3FFFFFFF whose page (bits 28-20) is mapped are read and written
 * in host memory, big-endian; everything else goes to the record's bus functions
 * with the address unchanged. A misaligned 16- or 32-bit fast access is aligned
 * down, as the bus does, so it never leaves its page. The SH2_LD and SH2_ST macros
 * take an address that is a plain variable (it is evaluated several times).
 *
 * The page entry is read before the address is tested: its index is masked to the
 * table, and the one test of both conditions is what TinyCC compiles best. */

#define SH2_PAGE_OF(s, a) ((s)->page[((a) >> 20) & 0x1FFu])
#define SH2_FAST(p, a) ((p) && (a) <= 0x3FFFFFFFu)

/* Big-endian 16- and 32-bit values in host memory at p (a byte pointer), as one
 * access and a byte swap where the compiler allows: GCC and Clang through memcpy and
 * their swap builtins, TinyCC on x86 through one bswap instruction (it would
 * otherwise compute the swap shift by shift), any other compiler byte by byte. */
#if !defined(__TINYC__) && defined(__GNUC__) && defined(__BYTE_ORDER__) &&                         \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SH2_GET16(p, out)                                                                          \
    do {                                                                                           \
        uint16_t bw_;                                                                              \
        __builtin_memcpy(&bw_, (p), 2);                                                            \
        (out) = __builtin_bswap16(bw_);                                                            \
    } while (0)
#define SH2_GET32(p, out)                                                                          \
    do {                                                                                           \
        uint32_t bw_;                                                                              \
        __builtin_memcpy(&bw_, (p), 4);                                                            \
        (out) = __builtin_bswap32(bw_);                                                            \
    } while (0)
#define SH2_PUT16(p, v)                                                                            \
    do {                                                                                           \
        uint16_t bw_ = __builtin_bswap16((uint16_t)(v));                                           \
        __builtin_memcpy((p), &bw_, 2);                                                            \
    } while (0)
#define SH2_PUT32(p, v)                                                                            \
    do {                                                                                           \
        uint32_t bw_ = __builtin_bswap32((uint32_t)(v));                                           \
        __builtin_memcpy((p), &bw_, 4);                                                            \
    } while (0)
#elif defined(__TINYC__) && (defined(__x86_64__) || defined(__i386__))
#define SH2_GET16(p, out)                                                                          \
    do {                                                                                           \
        uint32_t bw_ = *(const uint16_t *)(p);                                                     \
        (out) = (uint16_t)((bw_ << 8) | (bw_ >> 8));                                               \
    } while (0)
#define SH2_GET32(p, out) __asm__("bswap %0" : "=r"(out) : "0"(*(const uint32_t *)(p)))
#define SH2_PUT16(p, v)                                                                            \
    do {                                                                                           \
        uint32_t bw_ = (v);                                                                        \
        *(uint16_t *)(p) = (uint16_t)((bw_ << 8) | ((bw_ >> 8) & 0xFFu));                          \
    } while (0)
#define SH2_PUT32(p, v)                                                                            \
    do {                                                                                           \
        uint32_t bw_ = (v);                                                                        \
        __asm__("bswap %0" : "+r"(bw_));                                                           \
        *(uint32_t *)(p) = bw_;                                                                    \
    } while (0)
#else
#define SH2_GET16(p, out) ((out) = (uint16_t)(((p)[0] << 8) | (p)[1]))
#define SH2_GET32(p, out)                                                                          \
    ((out) = ((uint32_t)(p)[0] << 24) | ((uint32_t)(p)[1] << 16) | ((uint32_t)(p)[2] << 8) |       \
             (uint32_t)(p)[3])
#define SH2_PUT16(p, v)                                                                            \
    do {                                                                                           \
        uint32_t bw_ = (v);                                                                        \
        (p)[0] = (uint8_t)(bw_ >> 8);                                                              \
        (p)[1] = (uint8_t)bw_;                                                                     \
    } while (0)
#define SH2_PUT32(p, v)                                                                            \
    do {                                                                                           \
        uint32_t bw_ = (v);                                                                        \
        (p)[0] = (uint8_t)(bw_ >> 24);                                                             \
        (p)[1] = (uint8_t)(bw_ >> 16);                                                             \
        (p)[2] = (uint8_t)(bw_ >> 8);                                                              \
        (p)[3] = (uint8_t)bw_;                                                                     \
    } while (0)
#endif

#define SH2_LD8(s, a, out)                                                                         \
    do {                                                                                           \
        const uint8_t *p_ = SH2_PAGE_OF(s, a);                                                     \
        if (SH2_FAST(p_, a))                                                                       \
            (out) = p_[(a)&0xFFFFFu];                                                              \
        else                                                                                       \
            (out) = (s)->rd8((s), (a));                                                            \
    } while (0)

#define SH2_LD16(s, a, out)                                                                        \
    do {                                                                                           \
        const uint8_t *p_ = SH2_PAGE_OF(s, a);                                                     \
        if (SH2_FAST(p_, a))                                                                       \
            SH2_GET16(p_ + ((a)&0xFFFFEu), out);                                                   \
        else                                                                                       \
            (out) = (s)->rd16((s), (a));                                                           \
    } while (0)

#define SH2_LD32(s, a, out)                                                                        \
    do {                                                                                           \
        const uint8_t *p_ = SH2_PAGE_OF(s, a);                                                     \
        if (SH2_FAST(p_, a))                                                                       \
            SH2_GET32(p_ + ((a)&0xFFFFCu), out);                                                   \
        else                                                                                       \
            (out) = (s)->rd32((s), (a));                                                           \
    } while (0)

#define SH2_ST8(s, a, v)                                                                           \
    do {                                                                                           \
        uint8_t *p_ = SH2_PAGE_OF(s, a);                                                           \
        if (SH2_FAST(p_, a))                                                                       \
            p_[(a)&0xFFFFFu] = (uint8_t)(v);                                                       \
        else                                                                                       \
            (s)->wr8((s), (a), (uint8_t)(v));                                                      \
    } while (0)

#define SH2_ST16(s, a, v)                                                                          \
    do {                                                                                           \
        uint8_t *p_ = SH2_PAGE_OF(s, a);                                                           \
        if (SH2_FAST(p_, a))                                                                       \
            SH2_PUT16(p_ + ((a)&0xFFFFEu), (v));                                                   \
        else                                                                                       \
            (s)->wr16((s), (a), (uint16_t)(v));                                                    \
    } while (0)

#define SH2_ST32(s, a, v)                                                                          \
    do {                                                                                           \
        uint8_t *p_ = SH2_PAGE_OF(s, a);                                                           \
        if (SH2_FAST(p_, a))                                                                       \
            SH2_PUT32(p_ + ((a)&0xFFFFCu), (v));                                                   \
        else                                                                                       \
            (s)->wr32((s), (a), (uint32_t)(v));                                                    \
    } while (0)

/* The six helpers as functions, for callers that want an expression (RTE in generated
 * code, DMA engines, the BIOS emulation). */
static inline uint8_t sh2_rd8(sh2_state *s, uint32_t a) {
    uint8_t v;
    SH2_LD8(s, a, v);
    return v;
}
static inline uint16_t sh2_rd16(sh2_state *s, uint32_t a) {
    uint16_t v;
    SH2_LD16(s, a, v);
    return v;
}
static inline uint32_t sh2_rd32(sh2_state *s, uint32_t a) {
    uint32_t v;
    SH2_LD32(s, a, v);
    return v;
}
static inline void sh2_wr8(sh2_state *s, uint32_t a, uint8_t v) {
    SH2_ST8(s, a, v);
}
static inline void sh2_wr16(sh2_state *s, uint32_t a, uint16_t v) {
    SH2_ST16(s, a, v);
}
static inline void sh2_wr32(sh2_state *s, uint32_t a, uint32_t v) {
    SH2_ST32(s, a, v);
}

/* Registers to zero, all interrupts masked, awake; the budget's history, the page
 * map, the bus, the owner and the observer stay. Reset vectors are the caller's. */
static inline void sh2_reset_state(sh2_state *s) {
    int i;
    for (i = 0; i < 16; i++) s->r[i] = 0;
    s->gbr = s->vbr = s->mach = s->macl = s->pr = s->pc = 0;
    s->cycles = 0;
    s->sr = 0xF0u;
    s->sleeping = 0;
}

/* ---- Operations ---------------------------------------------------------------- */

/* Where the operations find R0-R15, SR, MACH and MACL. Recompiled code keeps them in
 * C locals while a function runs (the compiler then keeps each in one stack slot
 * instead of reaching through s on every access) and defines these four before
 * including this header; everything else uses the record. */
#ifndef SH2_R
#define SH2_R(s, x) ((s)->r[(x)])
#endif
#ifndef SH2_SR
#define SH2_SR(s) ((s)->sr)
#endif
#ifndef SH2_MACH
#define SH2_MACH(s) ((s)->mach)
#endif
#ifndef SH2_MACL
#define SH2_MACL(s) ((s)->macl)
#endif
#define SH2_T(s) (SH2_SR(s) & 1u)
/* c is 0 or 1 (a comparison or a single bit): no branch to turn it into one. */
#define SH2_SET_T(s, c) (SH2_SR(s) = (SH2_SR(s) & ~1u) | (uint32_t)(c))
#define SH2_IMMU(imm) ((uint32_t)(int32_t)(imm))

/* Sign extension of the low 8 or 16 bits, spelled out so no compiler needs to know
 * how it converts out-of-range values to signed types. */
#define SH2_SX8(v) ((uint32_t)(((uint32_t)(v)&0xFFu) ^ 0x80u) - 0x80u)
#define SH2_SX16(v) ((uint32_t)(((uint32_t)(v)&0xFFFFu) ^ 0x8000u) - 0x8000u)

/* clrt / sett */
#define sh2_x_CLRT(s, n, m, imm, ea) (SH2_SR(s) &= ~1u)
#define sh2_x_SETT(s, n, m, imm, ea) (SH2_SR(s) |= 1u)
/* clrmac */
#define sh2_x_CLRMAC(s, n, m, imm, ea) (SH2_MACH(s) = 0, SH2_MACL(s) = 0)
/* nop */
#define sh2_x_NOP(s, n, m, imm, ea) ((void)0)
/* sleep: the step still moves pc past it */
#define sh2_x_SLEEP(s, n, m, imm, ea) ((s)->sleeping = 1)
/* movt Rn */
#define sh2_x_MOVT(s, n, m, imm, ea) (SH2_R(s, n) = SH2_T(s))

/* stc sr|gbr|vbr,Rn ; sts mach|macl|pr,Rn */
#define sh2_x_STC_SR(s, n, m, imm, ea) (SH2_R(s, n) = SH2_SR(s))
#define sh2_x_STC_GBR(s, n, m, imm, ea) (SH2_R(s, n) = (s)->gbr)
#define sh2_x_STC_VBR(s, n, m, imm, ea) (SH2_R(s, n) = (s)->vbr)
#define sh2_x_STS_MACH(s, n, m, imm, ea) (SH2_R(s, n) = SH2_MACH(s))
#define sh2_x_STS_MACL(s, n, m, imm, ea) (SH2_R(s, n) = SH2_MACL(s))
#define sh2_x_STS_PR(s, n, m, imm, ea) (SH2_R(s, n) = (s)->pr)

/* ldc Rn,sr|gbr|vbr ; lds Rn,mach|macl|pr */
#define sh2_x_LDC_SR(s, n, m, imm, ea) (SH2_SR(s) = SH2_R(s, n) & SR_MASK)
#define sh2_x_LDC_GBR(s, n, m, imm, ea) ((s)->gbr = SH2_R(s, n))
#define sh2_x_LDC_VBR(s, n, m, imm, ea) ((s)->vbr = SH2_R(s, n))
#define sh2_x_LDS_MACH(s, n, m, imm, ea) (SH2_MACH(s) = SH2_R(s, n))
#define sh2_x_LDS_MACL(s, n, m, imm, ea) (SH2_MACL(s) = SH2_R(s, n))
#define sh2_x_LDS_PR(s, n, m, imm, ea) ((s)->pr = SH2_R(s, n))

/* ldc.l @Rn+,x ; lds.l @Rn+,x: read, then step the register */
#define SH2_POP(s, n, dst, keep)                                                                   \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n), v_;                                                             \
        SH2_LD32(s, a_, v_);                                                                       \
        (dst) = v_ & (keep);                                                                       \
        SH2_R(s, n) = a_ + 4u;                                                                     \
    } while (0)
#define sh2_x_LDCL_SR(s, n, m, imm, ea) SH2_POP(s, n, SH2_SR(s), SR_MASK)
#define sh2_x_LDCL_GBR(s, n, m, imm, ea) SH2_POP(s, n, (s)->gbr, 0xFFFFFFFFu)
#define sh2_x_LDCL_VBR(s, n, m, imm, ea) SH2_POP(s, n, (s)->vbr, 0xFFFFFFFFu)
#define sh2_x_LDSL_MACH(s, n, m, imm, ea) SH2_POP(s, n, SH2_MACH(s), 0xFFFFFFFFu)
#define sh2_x_LDSL_MACL(s, n, m, imm, ea) SH2_POP(s, n, SH2_MACL(s), 0xFFFFFFFFu)
#define sh2_x_LDSL_PR(s, n, m, imm, ea) SH2_POP(s, n, (s)->pr, 0xFFFFFFFFu)

/* stc.l x,@-Rn ; sts.l x,@-Rn: step the register, then write */
#define SH2_PUSH(s, n, src)                                                                        \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n) - 4u;                                                            \
        SH2_R(s, n) = a_;                                                                          \
        SH2_ST32(s, a_, (src));                                                                    \
    } while (0)
#define sh2_x_STCL_SR(s, n, m, imm, ea) SH2_PUSH(s, n, SH2_SR(s))
#define sh2_x_STCL_GBR(s, n, m, imm, ea) SH2_PUSH(s, n, (s)->gbr)
#define sh2_x_STCL_VBR(s, n, m, imm, ea) SH2_PUSH(s, n, (s)->vbr)
#define sh2_x_STSL_MACH(s, n, m, imm, ea) SH2_PUSH(s, n, SH2_MACH(s))
#define sh2_x_STSL_MACL(s, n, m, imm, ea) SH2_PUSH(s, n, SH2_MACL(s))
#define sh2_x_STSL_PR(s, n, m, imm, ea) SH2_PUSH(s, n, (s)->pr)

/* cmp/eq, cmp/hs, cmp/ge, cmp/hi, cmp/gt Rm,Rn: Rn compared with Rm */
#define sh2_x_CMP_EQ(s, n, m, imm, ea) SH2_SET_T(s, SH2_R(s, n) == SH2_R(s, m))
#define sh2_x_CMP_HS(s, n, m, imm, ea) SH2_SET_T(s, SH2_R(s, n) >= SH2_R(s, m))
#define sh2_x_CMP_GE(s, n, m, imm, ea) SH2_SET_T(s, (int32_t)SH2_R(s, n) >= (int32_t)SH2_R(s, m))
#define sh2_x_CMP_HI(s, n, m, imm, ea) SH2_SET_T(s, SH2_R(s, n) > SH2_R(s, m))
#define sh2_x_CMP_GT(s, n, m, imm, ea) SH2_SET_T(s, (int32_t)SH2_R(s, n) > (int32_t)SH2_R(s, m))
/* cmp/pz Rn ; cmp/pl Rn */
#define sh2_x_CMP_PZ(s, n, m, imm, ea) SH2_SET_T(s, (int32_t)SH2_R(s, n) >= 0)
#define sh2_x_CMP_PL(s, n, m, imm, ea) SH2_SET_T(s, (int32_t)SH2_R(s, n) > 0)
/* cmp/eq #imm,R0 */
#define sh2_x_CMP_EQI(s, n, m, imm, ea) SH2_SET_T(s, SH2_R(s, 0) == SH2_IMMU(imm))
/* cmp/str Rm,Rn: some byte position holds equal bytes */
#define sh2_x_CMP_STR(s, n, m, imm, ea)                                                            \
    do {                                                                                           \
        uint32_t x_ = SH2_R(s, n) ^ SH2_R(s, m);                                                   \
        SH2_SET_T(s,                                                                               \
                  !(x_ & 0xFF000000u) || !(x_ & 0xFF0000u) || !(x_ & 0xFF00u) || !(x_ & 0xFFu));   \
    } while (0)

/* tst Rm,Rn ; tst #imm,R0 */
#define sh2_x_TST(s, n, m, imm, ea) SH2_SET_T(s, (SH2_R(s, n) & SH2_R(s, m)) == 0)
#define sh2_x_TSTI(s, n, m, imm, ea) SH2_SET_T(s, (SH2_R(s, 0) & SH2_IMMU(imm)) == 0)
/* dt Rn */
#define sh2_x_DT(s, n, m, imm, ea) SH2_SET_T(s, --SH2_R(s, n) == 0)

/* and, or, xor Rm,Rn ; not Rm,Rn */
#define sh2_x_AND(s, n, m, imm, ea) (SH2_R(s, n) &= SH2_R(s, m))
#define sh2_x_OR(s, n, m, imm, ea) (SH2_R(s, n) |= SH2_R(s, m))
#define sh2_x_XOR(s, n, m, imm, ea) (SH2_R(s, n) ^= SH2_R(s, m))
#define sh2_x_NOT(s, n, m, imm, ea) (SH2_R(s, n) = ~SH2_R(s, m))
/* and, or, xor #imm,R0 (imm zero-extended) */
#define sh2_x_ANDI(s, n, m, imm, ea) (SH2_R(s, 0) &= SH2_IMMU(imm))
#define sh2_x_ORI(s, n, m, imm, ea) (SH2_R(s, 0) |= SH2_IMMU(imm))
#define sh2_x_XORI(s, n, m, imm, ea) (SH2_R(s, 0) ^= SH2_IMMU(imm))

/* The shifts and rotates below read Rn again instead of keeping it in a temporary:
 * in TinyCC's code a temporary is one more trip through memory on the register's
 * dependency chain, while a second read of Rn runs beside the first. T is set first,
 * from the old value. */
/* shll, shal Rn: T = bit 31 */
#define sh2_x_SHLL(s, n, m, imm, ea) (SH2_SET_T(s, SH2_R(s, n) >> 31), SH2_R(s, n) <<= 1)
#define sh2_x_SHAL(s, n, m, imm, ea) sh2_x_SHLL(s, n, m, imm, ea)
/* shlr, shar Rn: T = bit 0 */
#define sh2_x_SHLR(s, n, m, imm, ea) (SH2_SET_T(s, SH2_R(s, n) & 1u), SH2_R(s, n) >>= 1)
#define sh2_x_SHAR(s, n, m, imm, ea)                                                               \
    (SH2_SET_T(s, SH2_R(s, n) & 1u), SH2_R(s, n) = (SH2_R(s, n) >> 1) | (SH2_R(s, n) & 0x80000000u))
/* rotl, rotr Rn */
#define sh2_x_ROTL(s, n, m, imm, ea)                                                               \
    (SH2_SET_T(s, SH2_R(s, n) >> 31), SH2_R(s, n) = (SH2_R(s, n) << 1) | (SH2_R(s, n) >> 31))
#define sh2_x_ROTR(s, n, m, imm, ea)                                                               \
    (SH2_SET_T(s, SH2_R(s, n) & 1u), SH2_R(s, n) = (SH2_R(s, n) >> 1) | (SH2_R(s, n) << 31))
/* rotcl, rotcr Rn: through T; only the new T goes through a temporary */
#define sh2_x_ROTCL(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint32_t t_ = SH2_R(s, n) >> 31;                                                           \
        SH2_R(s, n) = (SH2_R(s, n) << 1) | SH2_T(s);                                               \
        SH2_SET_T(s, t_);                                                                          \
    } while (0)
#define sh2_x_ROTCR(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint32_t t_ = SH2_R(s, n) & 1u;                                                            \
        SH2_R(s, n) = (SH2_R(s, n) >> 1) | (SH2_T(s) << 31);                                       \
        SH2_SET_T(s, t_);                                                                          \
    } while (0)
/* shll2/8/16, shlr2/8/16 Rn: T unchanged */
#define sh2_x_SHLL2(s, n, m, imm, ea) (SH2_R(s, n) <<= 2)
#define sh2_x_SHLR2(s, n, m, imm, ea) (SH2_R(s, n) >>= 2)
#define sh2_x_SHLL8(s, n, m, imm, ea) (SH2_R(s, n) <<= 8)
#define sh2_x_SHLR8(s, n, m, imm, ea) (SH2_R(s, n) >>= 8)
#define sh2_x_SHLL16(s, n, m, imm, ea) (SH2_R(s, n) <<= 16)
#define sh2_x_SHLR16(s, n, m, imm, ea) (SH2_R(s, n) >>= 16)

/* add, sub Rm,Rn ; add #imm,Rn ; neg Rm,Rn */
#define sh2_x_ADD(s, n, m, imm, ea) (SH2_R(s, n) += SH2_R(s, m))
#define sh2_x_SUB(s, n, m, imm, ea) (SH2_R(s, n) -= SH2_R(s, m))
#define sh2_x_ADDI(s, n, m, imm, ea) (SH2_R(s, n) += SH2_IMMU(imm))
#define sh2_x_NEG(s, n, m, imm, ea) (SH2_R(s, n) = 0u - SH2_R(s, m))
/* addc Rm,Rn: T = carry out of either addition */
#define sh2_x_ADDC(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n), b_ = SH2_R(s, m), t_ = SH2_T(s);                                \
        uint32_t u_ = a_ + b_, r_ = u_ + t_;                                                       \
        SH2_R(s, n) = r_;                                                                          \
        SH2_SET_T(s, (u_ < a_) | (r_ < u_));                                                       \
    } while (0)
/* subc Rm,Rn: T = borrow out of either subtraction */
#define sh2_x_SUBC(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n), b_ = SH2_R(s, m), t_ = SH2_T(s);                                \
        uint32_t d_ = a_ - b_;                                                                     \
        SH2_R(s, n) = d_ - t_;                                                                     \
        SH2_SET_T(s, (a_ < b_) | (d_ < t_));                                                       \
    } while (0)
/* negc Rm,Rn: T = borrow of 0 - Rm - T */
#define sh2_x_NEGC(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t b_ = SH2_R(s, m), t_ = SH2_T(s);                                                  \
        SH2_R(s, n) = 0u - b_ - t_;                                                                \
        SH2_SET_T(s, (b_ != 0) | t_);                                                              \
    } while (0)
/* addv Rm,Rn: T = signed overflow */
#define sh2_x_ADDV(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n), b_ = SH2_R(s, m), r_ = a_ + b_;                                 \
        SH2_R(s, n) = r_;                                                                          \
        SH2_SET_T(s, (~(a_ ^ b_) & (a_ ^ r_)) >> 31);                                              \
    } while (0)
/* subv Rm,Rn: T = signed underflow */
#define sh2_x_SUBV(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n), b_ = SH2_R(s, m), r_ = a_ - b_;                                 \
        SH2_R(s, n) = r_;                                                                          \
        SH2_SET_T(s, ((a_ ^ b_) & (a_ ^ r_)) >> 31);                                               \
    } while (0)

/* extu.b, extu.w, exts.b, exts.w Rm,Rn */
#define sh2_x_EXTUB(s, n, m, imm, ea) (SH2_R(s, n) = SH2_R(s, m) & 0xFFu)
#define sh2_x_EXTUW(s, n, m, imm, ea) (SH2_R(s, n) = SH2_R(s, m) & 0xFFFFu)
#define sh2_x_EXTSB(s, n, m, imm, ea) (SH2_R(s, n) = SH2_SX8(SH2_R(s, m)))
#define sh2_x_EXTSW(s, n, m, imm, ea) (SH2_R(s, n) = SH2_SX16(SH2_R(s, m)))
/* swap.b, swap.w Rm,Rn */
#define sh2_x_SWAPB(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint32_t v_ = SH2_R(s, m);                                                                 \
        SH2_R(s, n) = (v_ & 0xFFFF0000u) | ((v_ & 0xFFu) << 8) | ((v_ >> 8) & 0xFFu);              \
    } while (0)
#define sh2_x_SWAPW(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint32_t v_ = SH2_R(s, m);                                                                 \
        SH2_R(s, n) = (v_ << 16) | (v_ >> 16);                                                     \
    } while (0)
/* xtrct Rm,Rn: middle 32 bits of Rm:Rn */
#define sh2_x_XTRCT(s, n, m, imm, ea) (SH2_R(s, n) = (SH2_R(s, m) << 16) | (SH2_R(s, n) >> 16))

/* mul.l, muls.w, mulu.w Rm,Rn: MACL only */
#define sh2_x_MULL(s, n, m, imm, ea) (SH2_MACL(s) = SH2_R(s, n) * SH2_R(s, m))
#define sh2_x_MULS(s, n, m, imm, ea) (SH2_MACL(s) = SH2_SX16(SH2_R(s, n)) * SH2_SX16(SH2_R(s, m)))
#define sh2_x_MULU(s, n, m, imm, ea) (SH2_MACL(s) = (SH2_R(s, n) & 0xFFFFu) * (SH2_R(s, m) & 0xFFFFu))
/* dmuls.l, dmulu.l Rm,Rn: 64-bit product into MACH:MACL */
#define sh2_x_DMULS(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint64_t p_ = (uint64_t)((int64_t)(int32_t)SH2_R(s, n) * (int64_t)(int32_t)SH2_R(s, m));   \
        SH2_MACH(s) = (uint32_t)(p_ >> 32);                                                          \
        SH2_MACL(s) = (uint32_t)p_;                                                                  \
    } while (0)
#define sh2_x_DMULU(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint64_t p_ = (uint64_t)SH2_R(s, n) * (uint64_t)SH2_R(s, m);                               \
        SH2_MACH(s) = (uint32_t)(p_ >> 32);                                                          \
        SH2_MACL(s) = (uint32_t)p_;                                                                  \
    } while (0)

/* mac.w @Rm+,@Rn+: @Rn is read first; with S set MACL saturates at 32 bits and
 * MACH bit 0 records the overflow */
#define sh2_x_MACW(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t an_ = SH2_R(s, n), am_, a_, b_;                                                   \
        int64_t p_;                                                                                \
        SH2_LD16(s, an_, a_);                                                                      \
        SH2_R(s, n) = an_ + 2u;                                                                    \
        am_ = SH2_R(s, m);                                                                         \
        SH2_LD16(s, am_, b_);                                                                      \
        SH2_R(s, m) = am_ + 2u;                                                                    \
        p_ = (int64_t)(int32_t)SH2_SX16(a_) * (int64_t)(int32_t)SH2_SX16(b_);                      \
        if (SH2_SR(s) & SR_S) {                                                                      \
            int64_t t_ = (int64_t)(int32_t)SH2_MACL(s) + p_;                                         \
            if (t_ > 0x7FFFFFFF) {                                                                 \
                SH2_MACL(s) = 0x7FFFFFFFu;                                                           \
                SH2_MACH(s) |= 1u;                                                                   \
            } else if (t_ < -(int64_t)0x80000000u) {                                               \
                SH2_MACL(s) = 0x80000000u;                                                           \
                SH2_MACH(s) |= 1u;                                                                   \
            } else                                                                                 \
                SH2_MACL(s) = (uint32_t)t_;                                                          \
        } else {                                                                                   \
            uint64_t t_ = (((uint64_t)SH2_MACH(s) << 32) | SH2_MACL(s)) + (uint64_t)p_;                \
            SH2_MACH(s) = (uint32_t)(t_ >> 32);                                                      \
            SH2_MACL(s) = (uint32_t)t_;                                                              \
        }                                                                                          \
    } while (0)

/* mac.l @Rm+,@Rn+: @Rn is read first; with S set the sum saturates at 48 bits */
#define sh2_x_MACL(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t an_ = SH2_R(s, n), am_, a_, b_;                                                   \
        uint64_t t_;                                                                               \
        SH2_LD32(s, an_, a_);                                                                      \
        SH2_R(s, n) = an_ + 4u;                                                                    \
        am_ = SH2_R(s, m);                                                                         \
        SH2_LD32(s, am_, b_);                                                                      \
        SH2_R(s, m) = am_ + 4u;                                                                    \
        t_ = (((uint64_t)SH2_MACH(s) << 32) | SH2_MACL(s)) +                                           \
             (uint64_t)((int64_t)(int32_t)a_ * (int64_t)(int32_t)b_);                              \
        if (SH2_SR(s) & SR_S) {                                                                      \
            if (!(t_ >> 63) && t_ > 0x00007FFFFFFFFFFFull)                                         \
                t_ = 0x00007FFFFFFFFFFFull;                                                        \
            else if ((t_ >> 63) && t_ < 0xFFFF800000000000ull)                                     \
                t_ = 0xFFFF800000000000ull;                                                        \
        }                                                                                          \
        SH2_MACH(s) = (uint32_t)(t_ >> 32);                                                          \
        SH2_MACL(s) = (uint32_t)t_;                                                                  \
    } while (0)

/* div0u: Q = M = T = 0 */
#define sh2_x_DIV0U(s, n, m, imm, ea) (SH2_SR(s) &= ~(SR_M | SR_Q | SR_T))
/* div0s Rm,Rn: Q = sign of Rn, M = sign of Rm, T = Q ^ M */
#define sh2_x_DIV0S(s, n, m, imm, ea)                                                              \
    do {                                                                                           \
        uint32_t q_ = SH2_R(s, n) >> 31, m_ = SH2_R(s, m) >> 31;                                   \
        SH2_SR(s) = (SH2_SR(s) & ~(SR_M | SR_Q | SR_T)) | (m_ << 9) | (q_ << 8) | (q_ ^ m_);           \
    } while (0)
/* div1 Rm,Rn: one step of non-restoring division. Rn shifts before the divisor is
 * read, so div1 Rn,Rn divides by the shifted value (as the manual's reference code
 * does). */
#define sh2_x_DIV1(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t sr_ = SH2_SR(s), v_ = SH2_R(s, n), top_ = v_ >> 31, c_, d_;                      \
        uint32_t oq_ = (sr_ >> 8) & 1u, m_ = (sr_ >> 9) & 1u, q_;                                  \
        SH2_R(s, n) = (v_ << 1) | (sr_ & 1u);                                                      \
        v_ = SH2_R(s, n);                                                                          \
        d_ = SH2_R(s, m);                                                                          \
        if (oq_ == m_) {                                                                           \
            c_ = v_ < d_;                                                                          \
            v_ -= d_;                                                                              \
        } else {                                                                                   \
            v_ += d_;                                                                              \
            c_ = v_ < d_;                                                                          \
        }                                                                                          \
        SH2_R(s, n) = v_;                                                                          \
        q_ = top_ ^ c_ ^ m_;                                                                       \
        SH2_SR(s) = (sr_ & ~(SR_Q | SR_T)) | (q_ << 8) | (q_ == m_ ? 1u : 0u);                       \
    } while (0)

/* mov Rm,Rn ; mov #imm,Rn ; mova @(disp,PC),R0 */
#define sh2_x_MOV(s, n, m, imm, ea) (SH2_R(s, n) = SH2_R(s, m))
#define sh2_x_MOVI(s, n, m, imm, ea) (SH2_R(s, n) = SH2_IMMU(imm))
#define sh2_x_MOVA(s, n, m, imm, ea) (SH2_R(s, 0) = (uint32_t)(ea))

/* Loads: reg = read(addr) with bytes and words sign-extended. */
#define SH2_LOADB(s, addr, reg)                                                                    \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        uint8_t v_;                                                                                \
        SH2_LD8(s, a_, v_);                                                                        \
        (reg) = SH2_SX8(v_);                                                                       \
    } while (0)
#define SH2_LOADW(s, addr, reg)                                                                    \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        uint16_t v_;                                                                               \
        SH2_LD16(s, a_, v_);                                                                       \
        (reg) = SH2_SX16(v_);                                                                      \
    } while (0)
#define SH2_LOADL(s, addr, reg)                                                                    \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        SH2_LD32(s, a_, reg);                                                                      \
    } while (0)
/* Stores of the low 8, 16 or 32 bits of a value. */
#define SH2_STOREB(s, addr, val)                                                                   \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        SH2_ST8(s, a_, (val));                                                                     \
    } while (0)
#define SH2_STOREW(s, addr, val)                                                                   \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        SH2_ST16(s, a_, (val));                                                                    \
    } while (0)
#define SH2_STOREL(s, addr, val)                                                                   \
    do {                                                                                           \
        uint32_t a_ = (addr);                                                                      \
        SH2_ST32(s, a_, (val));                                                                    \
    } while (0)

/* mov.x @Rm,Rn */
#define sh2_x_MOVB_L(s, n, m, imm, ea) SH2_LOADB(s, SH2_R(s, m), SH2_R(s, n))
#define sh2_x_MOVW_L(s, n, m, imm, ea) SH2_LOADW(s, SH2_R(s, m), SH2_R(s, n))
#define sh2_x_MOVL_L(s, n, m, imm, ea) SH2_LOADL(s, SH2_R(s, m), SH2_R(s, n))
/* mov.x @Rm+,Rn: no increment when n == m (the load wins) */
#define SH2_LOADP(s, n, m, kind, size)                                                             \
    do {                                                                                           \
        uint32_t am_ = SH2_R(s, m), w_;                                                            \
        SH2_LOAD##kind(s, am_, w_);                                                                \
        if ((n) != (m)) SH2_R(s, m) = am_ + (size);                                                \
        SH2_R(s, n) = w_;                                                                          \
    } while (0)
#define sh2_x_MOVB_P(s, n, m, imm, ea) SH2_LOADP(s, n, m, B, 1u)
#define sh2_x_MOVW_P(s, n, m, imm, ea) SH2_LOADP(s, n, m, W, 2u)
#define sh2_x_MOVL_P(s, n, m, imm, ea) SH2_LOADP(s, n, m, L, 4u)
/* mov.x @(R0,Rm),Rn */
#define sh2_x_MOVB_L0(s, n, m, imm, ea) SH2_LOADB(s, SH2_R(s, 0) + SH2_R(s, m), SH2_R(s, n))
#define sh2_x_MOVW_L0(s, n, m, imm, ea) SH2_LOADW(s, SH2_R(s, 0) + SH2_R(s, m), SH2_R(s, n))
#define sh2_x_MOVL_L0(s, n, m, imm, ea) SH2_LOADL(s, SH2_R(s, 0) + SH2_R(s, m), SH2_R(s, n))
/* mov.l @(disp,Rm),Rn ; mov.b/w @(disp,Rm),R0 */
#define sh2_x_MOVL_L4(s, n, m, imm, ea) SH2_LOADL(s, SH2_R(s, m) + SH2_IMMU(imm), SH2_R(s, n))
#define sh2_x_MOVB_L4(s, n, m, imm, ea) SH2_LOADB(s, SH2_R(s, m) + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVW_L4(s, n, m, imm, ea) SH2_LOADW(s, SH2_R(s, m) + SH2_IMMU(imm), SH2_R(s, 0))
/* mov.x @(disp,GBR),R0 */
#define sh2_x_MOVB_LG(s, n, m, imm, ea) SH2_LOADB(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVW_LG(s, n, m, imm, ea) SH2_LOADW(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVL_LG(s, n, m, imm, ea) SH2_LOADL(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))
/* mov.w @(disp,PC),Rn ; mov.l @(disp,PC),Rn */
#define sh2_x_MOVW_PC(s, n, m, imm, ea) SH2_LOADW(s, (uint32_t)(ea), SH2_R(s, n))
#define sh2_x_MOVL_PC(s, n, m, imm, ea) SH2_LOADL(s, (uint32_t)(ea), SH2_R(s, n))

/* mov.x Rm,@Rn */
#define sh2_x_MOVB_S(s, n, m, imm, ea) SH2_STOREB(s, SH2_R(s, n), SH2_R(s, m))
#define sh2_x_MOVW_S(s, n, m, imm, ea) SH2_STOREW(s, SH2_R(s, n), SH2_R(s, m))
#define sh2_x_MOVL_S(s, n, m, imm, ea) SH2_STOREL(s, SH2_R(s, n), SH2_R(s, m))
/* mov.x Rm,@-Rn: Rm is read after the decrement (mov.l r3,@-r3 stores the new r3) */
#define SH2_STOREM(s, n, m, kind, size)                                                            \
    do {                                                                                           \
        uint32_t an_ = SH2_R(s, n) - (size);                                                       \
        SH2_R(s, n) = an_;                                                                         \
        SH2_STORE##kind(s, an_, SH2_R(s, m));                                                      \
    } while (0)
#define sh2_x_MOVB_M(s, n, m, imm, ea) SH2_STOREM(s, n, m, B, 1u)
#define sh2_x_MOVW_M(s, n, m, imm, ea) SH2_STOREM(s, n, m, W, 2u)
#define sh2_x_MOVL_M(s, n, m, imm, ea) SH2_STOREM(s, n, m, L, 4u)
/* mov.x Rm,@(R0,Rn) */
#define sh2_x_MOVB_S0(s, n, m, imm, ea) SH2_STOREB(s, SH2_R(s, 0) + SH2_R(s, n), SH2_R(s, m))
#define sh2_x_MOVW_S0(s, n, m, imm, ea) SH2_STOREW(s, SH2_R(s, 0) + SH2_R(s, n), SH2_R(s, m))
#define sh2_x_MOVL_S0(s, n, m, imm, ea) SH2_STOREL(s, SH2_R(s, 0) + SH2_R(s, n), SH2_R(s, m))
/* mov.l Rm,@(disp,Rn) ; mov.b/w R0,@(disp,Rm) (that register field is bits 7-4) */
#define sh2_x_MOVL_S4(s, n, m, imm, ea) SH2_STOREL(s, SH2_R(s, n) + SH2_IMMU(imm), SH2_R(s, m))
#define sh2_x_MOVB_S4(s, n, m, imm, ea) SH2_STOREB(s, SH2_R(s, m) + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVW_S4(s, n, m, imm, ea) SH2_STOREW(s, SH2_R(s, m) + SH2_IMMU(imm), SH2_R(s, 0))
/* mov.x R0,@(disp,GBR) */
#define sh2_x_MOVB_SG(s, n, m, imm, ea) SH2_STOREB(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVW_SG(s, n, m, imm, ea) SH2_STOREW(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))
#define sh2_x_MOVL_SG(s, n, m, imm, ea) SH2_STOREL(s, (s)->gbr + SH2_IMMU(imm), SH2_R(s, 0))

/* tas.b @Rn: read, then write back with bit 7 set; two separate accesses */
#define sh2_x_TAS(s, n, m, imm, ea)                                                                \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, n);                                                                 \
        uint8_t b_;                                                                                \
        SH2_LD8(s, a_, b_);                                                                        \
        SH2_SET_T(s, b_ == 0);                                                                     \
        SH2_ST8(s, a_, b_ | 0x80u);                                                                \
    } while (0)
/* tst.b #imm,@(R0,GBR) */
#define sh2_x_TSTB(s, n, m, imm, ea)                                                               \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, 0) + (s)->gbr;                                                      \
        uint8_t b_;                                                                                \
        SH2_LD8(s, a_, b_);                                                                        \
        SH2_SET_T(s, (b_ & SH2_IMMU(imm)) == 0);                                                   \
    } while (0)
/* and.b, or.b, xor.b #imm,@(R0,GBR): read, then write */
#define SH2_BYTEOP(s, imm, op)                                                                     \
    do {                                                                                           \
        uint32_t a_ = SH2_R(s, 0) + (s)->gbr;                                                      \
        uint8_t b_;                                                                                \
        SH2_LD8(s, a_, b_);                                                                        \
        SH2_ST8(s, a_, b_ op SH2_IMMU(imm));                                                       \
    } while (0)
#define sh2_x_ANDB(s, n, m, imm, ea) SH2_BYTEOP(s, imm, &)
#define sh2_x_ORB(s, n, m, imm, ea) SH2_BYTEOP(s, imm, |)
#define sh2_x_XORB(s, n, m, imm, ea) SH2_BYTEOP(s, imm, ^)

#endif /* VELL_SH2_OPS_H */
