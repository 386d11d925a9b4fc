/* Words that alu.s writes to its result area: one hash per operation, in the
 * order of its OPS_TABLE, then the number of operations (31).
 *
 * They are what alu_model.py prints, a model of the program written from the
 * manual's instruction definitions. QEMU 7.2's user-mode SH-4 gives the same on
 * all words but four: ADDV (3) and SUBV (4), which it writes to Rm, the rotates
 * (16), where its ROTL and ROTR leave T clear, and DIV0S with DIV1 (19), where
 * its DIV1 differs once the partial remainder overflows. */
#ifndef SH2KIT_ALU_EXPECT_H
#define SH2KIT_ALU_EXPECT_H
#include <stdint.h>

static const uint32_t ALU_EXPECT[] = {
    0xf7b6bdde, 0x5777f2bb, 0x2659c123, 0xdde631ba, 0xc14af9d6, /* addc subc negc addv subv */
    0x824d0115, 0x68e6b519, 0x973cddc3, 0x736761db, 0xbc32a624, /* cmp/eq hs ge hi gt */
    0x94befbe5, 0x52affab8, 0x4fea08c1, 0xaa89f1cb, 0x312b86cc, /* cmp/pz pl str, tst, xtrct */
    0xdbd8b36b, 0xede85ac4, 0x73367739, 0x224f221b, 0x90914d12, /* swap rot shift shiftn div0s */
    0x99216aec, 0xd78b7fe3, 0x53e70763, 0x1f37b5a8, 0xff392f1e, /* div0u mul.l muls mulu dmuls */
    0x11d8f48b, 0x09402d50, 0x63cd012f, 0xb043f0eb, 0x2fef107b, /* dmulu mac.l dt unary logic */
    0xec347224,                                                 /* movt */
    31,
};

/* Words where QEMU 7.2 differs (see above). */
static const int ALU_QEMU_WRONG[] = {3, 4, 16, 19};

#endif
