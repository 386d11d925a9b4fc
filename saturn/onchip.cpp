// SH-2 on-chip peripherals: FRT, WDT, DIVU, DMAC and the interrupt registers.
#include "saturn/onchip.h"

#include "recomp/rt.h"
#include "app/bytes.h"

#include <climits>

#include "app/log.h"
#include "saturn/saturn.h"
#include "sh2/sh2.h"

// Models each SH-2's on-chip registers as a 512-byte image per processor, picked by cpu & 1, with
// the free-running timer and the watchdog counted from rt_now rather than ticked. Bus accesses
// enter through onchip_read and onchip_write, which align and wrap the offset and send watchdog
// and division-unit addresses to their own handlers; everything else goes byte by byte through
// read_byte and write_byte. A long write to a dividend register divides at once, and a write to a
// DMA channel or DMAOR runs a whole enabled transfer inside that write. onchip_line, called once
// per line, raises the FRT, WDT and DMAC interrupts whose IPR levels are nonzero. FRT_DIVS maps
// TCR bits 1-0 to a divider, with the external clock counted as /8.
static constexpr uint32_t FRT_DIVS[4] = {8, 32, 128, 8};
// Indexed by WTCSR bits 2-0; for example, 5 gives one watchdog tick per 1024 cycles.
static constexpr uint32_t WDT_DIVS[8] = {2, 64, 128, 256, 512, 1024, 4096, 8192};

static uint8_t *image(saturn *m, const sh2_state *s) {
    return m->onchip[s->cpu & 1];
}

// ---- FRT -----------------------------------------------------------------------------

static uint64_t frt_ticks(saturn *m, sh2_state *s) {
    // The divider is applied to all cycles so far, so a TCR change alters this value for past time
    // too; write_byte therefore catches up before it changes TCR and restarts frc_last afterwards.
    return rt_now(s) / FRT_DIVS[image(m, s)[ONCHIP_TCR] & 3];
}

uint16_t frt_count(saturn *m, sh2_state *s) {
    const onchip_timers &t = m->timers[s->cpu & 1];
    // Computes the count without storing it, so reads do not disturb compare-match detection; it
    // wraps in 16 bits, so frc_base 0xFFF0 plus 0x20 ticks reads as 0x0010.
    return static_cast<uint16_t>(t.frc_base + (frt_ticks(m, s) - t.frc_last));
}

// Brings frc_base up to date with the current clock select.
static void frt_catch_up(saturn *m, sh2_state *s) {
    onchip_timers &t = m->timers[s->cpu & 1];
    uint64_t now = frt_ticks(m, s);
    t.frc_base = static_cast<uint16_t>(t.frc_base + (now - t.frc_last));
    t.frc_last = now;
}

// The input-capture interrupt, when its flag and enable are set and IPRB gives a level.
static void offer_capture(const uint8_t *im, sh2_state *s) {
    // A VCRC vector of 0 falls back to 100; no interrupt is raised without a level, ICF and ICIE.
    const int level = im[ONCHIP_IPRB] & 0xF;
    if (level && (im[ONCHIP_FTCSR] & ONCHIP_FTCSR_ICF) && (im[ONCHIP_TIER] & ONCHIP_TIER_ICIE)) {
        const int vec = im[ONCHIP_VCRC] & 0x7F;
        sh2_interrupt(s, level, vec ? vec : 100);
    }
}

void frt_capture(saturn *m, sh2_state *s) {
    uint8_t *im = image(m, s);
    im[ONCHIP_FTCSR] |= ONCHIP_FTCSR_ICF;
    offer_capture(im, s);
}

void frt_update(saturn *m, sh2_state *s) {
    onchip_timers &t = m->timers[s->cpu & 1];
    uint8_t *im = image(m, s);
    uint64_t now = frt_ticks(m, s);
    // d counts the ticks since the last update, and dist counts the ticks until FRC reaches OCR.
    uint32_t d = static_cast<uint32_t>(now - t.frc_last);
    t.frc_last = now;
    uint16_t ocr = be16(im + ONCHIP_OCR);
    uint32_t dist = static_cast<uint16_t>(ocr - t.frc_base);
    // When FRC already equals OCR, the next match is a full wrap away.
    if (dist == 0) dist = 0x10000;
    if (d < dist) {
        t.frc_base = static_cast<uint16_t>(t.frc_base + d);
    } else {
        im[ONCHIP_FTCSR] |= ONCHIP_FTCSR_OCFA;
        // With CCLRA set, the counter restarts at the match; for example, base 0xF0, OCR 0x100 and
        // d 0x20 give 0x110 - 0x100 = 0x10.
        uint32_t clear = (im[ONCHIP_FTCSR] & ONCHIP_FTCSR_CCLRA) ? ocr : 0;
        t.frc_base = static_cast<uint16_t>(t.frc_base + d - clear);
    }
    int level = im[ONCHIP_IPRB] & 0xF;
    // OCFA is still latched above, but with no IPRB level neither FRT interrupt is offered.
    if (level == 0) return;
    offer_capture(im, s);
    if ((im[ONCHIP_FTCSR] & ONCHIP_FTCSR_OCFA) && (im[ONCHIP_TIER] & ONCHIP_TIER_OCIAE)) {
        int vec = im[ONCHIP_VCRD] & 0x7F;
        sh2_interrupt(s, level, vec ? vec : 101);
    }
}

// ---- WDT -----------------------------------------------------------------------------

static uint64_t wdt_ticks(saturn *m, sh2_state *s) {
    return rt_now(s) / WDT_DIVS[image(m, s)[ONCHIP_WTCSR] & 7];
}

// The counter advances only while TME is set. wdt_last moves on even while it is stopped, so
// stopped time is never counted later; a sum past 255 sets OVF and keeps the low 8 bits.
static void wdt_update(saturn *m, sh2_state *s) {
    onchip_timers &t = m->timers[s->cpu & 1];
    uint8_t *im = image(m, s);
    uint64_t now = wdt_ticks(m, s);
    if (im[ONCHIP_WTCSR] & ONCHIP_WTCSR_TME) {
        uint64_t sum = t.wtcnt + (now - t.wdt_last);
        if (sum > 255) im[ONCHIP_WTCSR] |= ONCHIP_WTCSR_OVF;
        t.wtcnt = static_cast<uint32_t>(sum & 0xFF);
    }
    t.wdt_last = now;
}

void wdt_line(saturn *m, sh2_state *s) {
    wdt_update(m, s);
    const uint8_t *im = image(m, s);
    int level = im[ONCHIP_IPRA_L] >> 4;
    // 0xA0 under mask 0xE0 means OVF and TME set with WT/IT clear (interval mode); the interrupt
    // is offered on every call until software clears OVF.
    if ((im[ONCHIP_WTCSR] & 0xE0) == 0xA0 && level != 0) {
        int vec = im[ONCHIP_VCRWDT] & 0x7F;
        sh2_interrupt(s, level, vec ? vec : 104);
    }
}

static bool is_wdt(uint32_t r) {
    // Clearing bit 3 folds 0x88 and 0x89 onto WTCSR and WTCNT.
    return (r & ~8u) == ONCHIP_WTCSR || (r & ~8u) == ONCHIP_WTCNT;
}

static uint32_t wdt_read(saturn *m, sh2_state *s, uint32_t r, int size) {
    saturn_unstable_read(m);
    wdt_update(m, s);
    // Bits 4-3 always read as 1; a word read gives WTCSR in the high byte and WTCNT in the low
    // byte.
    uint32_t csr = image(m, s)[ONCHIP_WTCSR] | 0x18u;
    uint32_t cnt = m->timers[s->cpu & 1].wtcnt;
    if (size == 2) return csr << 8 | cnt;
    if (size == 1 && (r & 1)) return cnt;
    return csr;
}

static void wdt_write(saturn *m, sh2_state *s, uint32_t r, uint32_t v, int size) {
    // Only word writes at the even address count; the high byte is a key, 0xA5 for WTCSR and 0x5A
    // for WTCNT, and any other key is ignored.
    if (size != 2 || (r & 1)) return;
    wdt_update(m, s);
    uint8_t *im = image(m, s);
    uint8_t lo = static_cast<uint8_t>(v);
    switch (v >> 8) {
    case 0xA5:
        // OVF stays set only if it was set and the written byte also has it; bits 6, 5 and 2-0
        // come from the written byte.
        im[ONCHIP_WTCSR] =
            static_cast<uint8_t>((im[ONCHIP_WTCSR] & lo & ONCHIP_WTCSR_OVF) | (lo & 0x67));
        // The old clock was counted by wdt_update above, so the tick reference restarts in units
        // of the newly written clock select.
        m->timers[s->cpu & 1].wdt_last = wdt_ticks(m, s);
        break;
    case 0x5A: m->timers[s->cpu & 1].wtcnt = lo; break;
    default: break;
    }
}

// ---- DIVU ----------------------------------------------------------------------------

// The register a division unit address stands for: the unit's 32 bytes repeat at
// +0x20, and within them 0x18 and 0x1C answer as DVDNTH and DVDNTL again (SGL reads
// its quotients at 0xFFFFFF1C).
static bool is_divu(uint32_t r) {
    return r >= ONCHIP_DVSR && r < ONCHIP_DVSR + 2 * ONCHIP_DIVU_MIRROR;
}

static uint32_t divu_reg(uint32_t r) {
    uint32_t off = (r - ONCHIP_DVSR) % ONCHIP_DIVU_MIRROR;
    // For example, 0x13C gives offset 0x1C, folded by 8 to 0x14, which is DVDNTL at 0x114.
    if (off >= ONCHIP_DVDNTH_AGAIN - ONCHIP_DVSR) off -= ONCHIP_DVDNTH_AGAIN - ONCHIP_DVDNTH;
    return ONCHIP_DVSR + off;
}

// 32 / 32 on a write of ONCHIP_DVDNT.
static void divide32(uint8_t *im) {
    int32_t divisor = static_cast<int32_t>(be32(im + ONCHIP_DVSR));
    int32_t dividend = static_cast<int32_t>(be32(im + ONCHIP_DVDNT));
    // A zero divisor sets DVCR bit 0 and saturates the quotient by the dividend's sign, leaving
    // DVDNTH as it was.
    if (divisor == 0) {
        put_be32(im + ONCHIP_DVCR, be32(im + ONCHIP_DVCR) | 1);
        uint32_t q = dividend >= 0 ? 0x7FFFFFFFu : 0x80000000u;
        put_be32(im + ONCHIP_DVDNT, q);
        put_be32(im + ONCHIP_DVDNTL, q);
    } else if (dividend == INT32_MIN && divisor == -1) {
        put_be32(im + ONCHIP_DVDNT, 0x80000000u);
        put_be32(im + ONCHIP_DVDNTL, 0x80000000u);
        put_be32(im + ONCHIP_DVDNTH, 0);
    } else {
        put_be32(im + ONCHIP_DVDNT, static_cast<uint32_t>(dividend / divisor));
        put_be32(im + ONCHIP_DVDNTL, static_cast<uint32_t>(dividend / divisor));
        put_be32(im + ONCHIP_DVDNTH, static_cast<uint32_t>(dividend % divisor));
    }
}

// 64 / 32 on a write of ONCHIP_DVDNTL.
static void divide64(uint8_t *im) {
    int32_t divisor = static_cast<int32_t>(be32(im + ONCHIP_DVSR));
    int64_t dividend = static_cast<int64_t>(static_cast<uint64_t>(be32(im + ONCHIP_DVDNTH)) << 32 |
                                            be32(im + ONCHIP_DVDNTL));
    bool overflow = divisor == 0 || (dividend == INT64_MIN && divisor == -1);
    int64_t q = 0;
    if (!overflow) {
        q = dividend / divisor;
        // A quotient outside 32 bits also overflows; for example, 0x100000000 divided by 1.
        overflow = q < INT32_MIN || q > INT32_MAX;
    }
    if (overflow) {
        put_be32(im + ONCHIP_DVCR, be32(im + ONCHIP_DVCR) | 1);
        uint32_t v = dividend >= 0 ? 0x7FFFFFFFu : 0x80000000u;
        put_be32(im + ONCHIP_DVDNT, v);
        put_be32(im + ONCHIP_DVDNTL, v);
    } else {
        put_be32(im + ONCHIP_DVDNT, static_cast<uint32_t>(q));
        put_be32(im + ONCHIP_DVDNTL, static_cast<uint32_t>(q));
        put_be32(im + ONCHIP_DVDNTH, static_cast<uint32_t>(dividend % divisor));
    }
}

// ---- DMAC ----------------------------------------------------------------------------

static void dmac_try(saturn *m, sh2_state *s, int c) {
    uint8_t *im = image(m, s);
    uint8_t *ch = im + ONCHIP_SAR0 + 0x10 * c;
    uint32_t chcr = be32(ch + 0xC);
    // Starts only with DE set and TE clear and DMAOR reading DME without NMIF or AE. dmac_active
    // stops writes made by the copy itself from starting a nested transfer.
    if ((chcr & 3) != 1 || (be32(im + ONCHIP_DMAOR) & 7) != 1 || m->dmac_active) return;
    uint32_t count = be32(ch + 8) & 0xFFFFFF;
    // A transfer count of 0 means 2^24 units.
    if (count == 0) count = 0x1000000;
    static constexpr uint32_t UNIT[4] = {1, 2, 4, 4};
    // TS values 2 and 3 both copy longwords.
    uint32_t size = UNIT[(chcr >> 10) & 3];
    uint32_t sar = be32(ch), dar = be32(ch + 4);
    const uint32_t start_dar = dar;
    auto step = [size](uint32_t mode, uint32_t &addr) {
        if (mode == 1) addr += size;
        if (mode == 2) addr -= size;
    };
    m->dmac_active = true;
    for (uint32_t i = 0; i < count; i++) {
        switch (size) {
        case 1: sh2_wr8(s, dar, sh2_rd8(s, sar)); break;
        case 2: sh2_wr16(s, dar, sh2_rd16(s, sar)); break;
        default: sh2_wr32(s, dar, sh2_rd32(s, sar)); break;
        }
        // Modes 0 and 3 leave the address fixed.
        step((chcr >> 14) & 3, dar);
        step((chcr >> 12) & 3, sar);
    }
    m->dmac_active = false;
    // The copy may have written the channel's own registers; the final state wins.
    put_be32(ch, sar);
    put_be32(ch + 4, dar);
    put_be32(ch + 8, 0);
    // TE is set once the whole copy is done; the processor is stalled for one cycle per unit
    // copied.
    put_be32(ch + 0xC, be32(ch + 0xC) | 2);
    rt_bump_epoch();
    rt_stall(s, static_cast<int32_t>(count));
    if (log_trace_on(SUB_IO))
        log_msg(LOG_TRACE, SUB_IO, "%s DMAC%d: %u x %u bytes to %08X", s->cpu ? "slave" : "master",
                c, count, size, start_dar);
}

void dmac_line(saturn *m, sh2_state *s) {
    const uint8_t *im = image(m, s);
    int level = im[ONCHIP_IPRA_H] & 0xF;
    if (level == 0) return;
    for (int c = 0; c < 2; c++) {
        uint32_t chcr = be32(im + ONCHIP_SAR0 + 0x10 * c + 0xC);
        // A channel interrupts while both IE and TE are set, on every line until TE is cleared;
        // its vector is the low byte of its VCRDMA long.
        if ((chcr & 6) == 6) sh2_interrupt(s, level, im[ONCHIP_VCRDMA0 + 8 * c + 3] & 0x7F);
    }
}

void onchip_line(saturn *m, sh2_state *s) {
    frt_update(m, s);
    wdt_line(m, s);
    dmac_line(m, s);
}

// ---- Register access -----------------------------------------------------------------

static uint8_t read_byte(saturn *m, sh2_state *s, uint32_t r) {
    switch (r) {
    // FRC is computed from the clock; other bytes come from the image, with division-unit
    // addresses folded onto their registers.
    case ONCHIP_FRC_H: saturn_unstable_read(m); return static_cast<uint8_t>(frt_count(m, s) >> 8);
    case ONCHIP_FRC_L: saturn_unstable_read(m); return static_cast<uint8_t>(frt_count(m, s));
    default: return image(m, s)[is_divu(r) ? divu_reg(r) : r];
    }
}

uint32_t onchip_read(saturn *m, sh2_state *s, uint32_t r, int size) {
    // Aligns the offset down to the access size and wraps it into the image; for example, a long
    // read at 0x113 reads from 0x110.
    r &= 0x1FF & ~static_cast<uint32_t>(size - 1);
    if (is_wdt(r)) return wdt_read(m, s, r, size);
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | read_byte(m, s, r + i);
    return v;
}

static void write_byte(saturn *m, sh2_state *s, uint32_t r, uint8_t b) {
    uint8_t *im = image(m, s);
    onchip_timers &t = m->timers[s->cpu & 1];
    switch (r) {
    case ONCHIP_FTCSR:
        // Bits 7, 3, 2 and 1 can only be cleared, bit 0 is written directly, and the rest read as
        // 0.
        im[ONCHIP_FTCSR] = static_cast<uint8_t>((im[ONCHIP_FTCSR] & b & 0x8E) | (b & 0x01));
        break;
    case ONCHIP_FRC_H:
        // Catching up first counts the ticks since frc_last before half the counter is replaced,
        // so the new value counts from this moment.
        frt_catch_up(m, s);
        t.frc_base = static_cast<uint16_t>((t.frc_base & 0x00FF) | b << 8);
        break;
    case ONCHIP_FRC_L:
        frt_catch_up(m, s);
        t.frc_base = static_cast<uint16_t>((t.frc_base & 0xFF00) | b);
        break;
    case ONCHIP_TCR:
        frt_catch_up(m, s);
        im[ONCHIP_TCR] = b;
        t.frc_last = frt_ticks(m, s);
        break;
    case ONCHIP_SAR0 + 0xF:
    case ONCHIP_SAR0 + 0x1F:
        // TE (CHCR bit 1) can only be cleared.
        im[r] = static_cast<uint8_t>((b & ~2u) | (im[r] & b & 2u));
        break;
    default: im[r] = b; break;
    }
}

void onchip_write(saturn *m, sh2_state *s, uint32_t r, uint32_t v, int size) {
    r &= 0x1FF & ~static_cast<uint32_t>(size - 1);
    if (is_wdt(r)) {
        wdt_write(m, s, r, v, size);
        return;
    }
    uint8_t *im = image(m, s);
    if (is_divu(r)) {
        // Any access size is stored through the fold, but only a long write to DVDNT or DVDNTL
        // divides.
        for (int i = 0; i < size; i++)
            im[divu_reg(r + i)] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
        if (size == 4 && divu_reg(r) == ONCHIP_DVDNT) divide32(im);
        if (size == 4 && divu_reg(r) == ONCHIP_DVDNTL) divide64(im);
        return;
    }
    for (int i = 0; i < size; i++)
        write_byte(m, s, r + i, static_cast<uint8_t>(v >> (8 * (size - 1 - i))));
    // Both channels are tried, since a DMAOR write can enable either one.
    if ((r >= ONCHIP_SAR0 && r < ONCHIP_SAR0 + 0x20) ||
        (r >= ONCHIP_DMAOR && r < ONCHIP_DMAOR + 4)) {
        dmac_try(m, s, 0);
        dmac_try(m, s, 1);
    }
}
