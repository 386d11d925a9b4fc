/* Saturn hardware for the machine tests' SH-2 programs: register addresses and the
 * few helpers C cannot express (SR, SLEEP), in irq.s. On the host the same
 * sources compute the expected results instead, so nothing here is used there. */
#ifndef SATURN_TEST_HW_H
#define SATURN_TEST_HW_H
#include <stdint.h>

#include "kit_io.h"

#define REG8(a) (*(volatile uint8_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))

/* On-chip registers. */
#define TIER REG8(0xFFFFFE10)
#define FTCSR REG8(0xFFFFFE11)
#define FRC_H REG8(0xFFFFFE12)
#define FRC_L REG8(0xFFFFFE13)
#define OCR REG16(0xFFFFFE14)
#define TCR REG8(0xFFFFFE16)
#define IPRB REG16(0xFFFFFE60)
#define VCRC REG16(0xFFFFFE66)
#define VCRD REG16(0xFFFFFE68)
#define WTCSR_W REG16(0xFFFFFE80)
#define WTCSR_R REG8(0xFFFFFE80)
#define WTCNT_R REG8(0xFFFFFE81)
#define IPRA REG16(0xFFFFFEE2)
#define VCRWDT REG16(0xFFFFFEE4)
#define DVSR REG32(0xFFFFFF00)
#define DVDNT REG32(0xFFFFFF04)
#define DVCR REG32(0xFFFFFF08)
#define DVDNTH REG32(0xFFFFFF10)
#define DVDNTL REG32(0xFFFFFF14)
#define DVDNT_M REG32(0xFFFFFF24)
#define DVDNTH_M REG32(0xFFFFFF30)
#define DVDNTL_M REG32(0xFFFFFF34)
#define SAR(c) REG32(0xFFFFFF80 + 0x10 * (c))
#define DAR(c) REG32(0xFFFFFF84 + 0x10 * (c))
#define TCR_DMA(c) REG32(0xFFFFFF88 + 0x10 * (c))
#define CHCR(c) REG32(0xFFFFFF8C + 0x10 * (c))
#define VCRDMA(c) REG32(0xFFFFFFA0 + 0x8 * (c))
#define DMAOR REG32(0xFFFFFFB0)

/* SCU. */
#define SCU(off) REG32(0x25FE0000 + (off))
#define SCU_IMS SCU(0xA0)
#define SCU_IST SCU(0xA4)
#define SCU_T0C SCU(0x90)
#define SCU_T1S SCU(0x94)
#define SCU_T1MD SCU(0x98)

/* VDP2. */
#define VDP2_VCNT REG16(0x25F8000A)

/* SMPC (odd bytes). */
#define SMPC_IREG(i) REG8(0x20100001 + 2 * (i))
#define SMPC_COMREG REG8(0x2010001F)
#define SMPC_OREG(i) REG8(0x20100021 + 2 * (i))
#define SMPC_SR REG8(0x20100061)
#define SMPC_SF REG8(0x20100063)

#define MINIT REG16(0x21000000)
#define SINIT REG16(0x21800000)

#define VECTORS ((volatile uint32_t *)0x06000000)

/* irq.s */
void set_sr(uint32_t sr);
uint32_t get_sr(void);
void cpu_sleep(void);
/* Entry stubs: save the scratch registers, call kit_irq(vector), restore, RTE. */
void kit_irq(uint32_t vector);
#define IRQ_STUB(v) irq_##v
extern void irq_0x40(void), irq_0x41(void), irq_0x42(void), irq_0x43(void), irq_0x44(void),
    irq_0x45(void), irq_0x47(void), irq_0x49(void), irq_0x4A(void), irq_0x4B(void), irq_0x4D(void),
    irq_0x64(void), irq_0x68(void), irq_0x70(void), irq_0x71(void), irq_0x72(void);
#define INSTALL(v) (VECTORS[v] = (uint32_t)(uintptr_t)irq_##v)

#endif
