/* Words that addrmodes.s writes to its result area, worked out by hand (the
 * comments in addrmodes.s say which instruction gives each). The rest of the
 * result area stays zero. */
#ifndef SH2KIT_ADDRMODES_EXPECT_H
#define SH2KIT_ADDRMODES_EXPECT_H
#include <stdint.h>

static const uint32_t ADDRMODES_EXPECT[] = {
    0xFFFFFF80, 0xFFFF8001, 0x80017FFF,                         /* @Rm */
    0xFFFF8001, 0x0000007F, 0xFFFFFFFF, 0x12345678, 0x00000008, /* @Rm+ */
    0xFFFFFFBC, 0x00005678, 0xFEDCBA98,                         /* @(disp,Rm) */
    0x0000007F, 0xFFFFDEF0, 0x00112233,                         /* @(R0,Rm) */
    0xFFFFFFDC, 0x00004455, 0x8899AABB,                         /* @(disp,GBR) */
    0xFFFF8765, 0xA5A55A5A, 0xA5A55A5A, 0x00000000,             /* @(disp,PC), MOVA */
    0x12345678,                                                 /* mov.l @r3+,r3 */
    0x00000008,                                                 /* mov.l @-Rn */
    0x00000001, 0x00000000,                                     /* tst.b @(R0,GBR) */
    0x00000001, 0x00000000,                                     /* tas.b */
    0x00000028,                                                 /* mov.l r3,@-r3 */
    0x44553344, 0x11223344, 0x11223344, 0xBEEF4477, 0x33443344, /* stores */
    0x11223344, 0xCAFEF00D, 0x990C1234, 0x0BADCAFE, 0x80000000,
};

#endif
