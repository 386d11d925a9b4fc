// SCU DSP: ports, decoder, executor and disassembler, all read from scu_dsp_insn.inc.
#include "saturn/scu_dsp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "saturn/scu.h"

// Decode table: a word holds a row when word & mask equals match, and several rows may match one
// word, one per part of the instruction.
const scu_dsp_row SCU_DSP_ROWS[] = {
#define SCU_DSP_OP(x, text, mask, match) {text, mask, match},
#include "saturn/scu_dsp_insn.inc"
};
const int SCU_DSP_ROW_COUNT = int(sizeof SCU_DSP_ROWS / sizeof SCU_DSP_ROWS[0]);

namespace {

// Decoded rows are stored as row index + 1 in a byte, with 0 meaning none, so the table must stay
// under 255 rows.
static_assert(sizeof SCU_DSP_ROWS / sizeof SCU_DSP_ROWS[0] < 255, "row index + 1 fits a byte");

constexpr uint64_t MASK48 = 0xFFFFFFFFFFFFull;
constexpr uint64_t ACH = 0xFFFF00000000ull;
// RA0 and WA0 hold long addresses; dma shifts them left by 2 and masks the result with BUS_MASK.
constexpr uint32_t ADDRESS_MASK = 0x01FFFFFF; // RA0, WA0
constexpr uint32_t BUS_MASK = 0x07FFFFFC;     // the byte address they give
constexpr uint8_t CT_MASK = 0x3F;
constexpr uint16_t LOP_MASK = 0xFFF;

// Built from the same .inc order as SCU_DSP_ROWS and OPS, so a row index is also its op_id and its
// OPS slot.
enum op_id : uint8_t {
#define SCU_DSP_OP(x, text, mask, match) OP_##x,
#include "saturn/scu_dsp_insn.inc"
};

enum field_id : uint8_t {
#define SCU_DSP_FIELD(name, shift, width) F_##name,
#include "saturn/scu_dsp_insn.inc"
};
struct field_def {
    uint8_t shift, width;
};
constexpr field_def FIELDS[] = {
#define SCU_DSP_FIELD(name, shift, width) {shift, width},
#include "saturn/scu_dsp_insn.inc"
};

uint32_t field(uint32_t w, field_id f) {
    return (w >> FIELDS[f].shift) & ((1u << FIELDS[f].width) - 1);
}
// Sign-extends by shifting the field to the top and back arithmetically: an 8-bit field of 0xFF
// gives 0xFF000000 >> 24 = -1.
int32_t sfield(uint32_t w, field_id f) {
    const int unused = 32 - FIELDS[f].width;
    return static_cast<int32_t>(field(w, f) << unused) >> unused;
}

enum src_kind : uint8_t { NONE, RAM, RAM_INC, ALL, ALH };
struct src_def {
    src_kind kind = NONE;
    uint8_t bank = 0;
    const char *name = "?";
};
constexpr std::array<src_def, 16> SOURCES = [] {
    std::array<src_def, 16> t{};
#define SCU_DSP_SRC(code, nm, k, b) t[code] = {k, b, nm};
#include "saturn/scu_dsp_insn.inc"
    return t;
}();

enum target : uint8_t {
    T_NONE,
#define SCU_DSP_DST(t, name, d1, mvi) T_##t,
#include "saturn/scu_dsp_insn.inc"
};
// write_dest takes the bank as t - T_MC0 and t - T_CT0, which needs each group of four in order.
static_assert(T_MC3 == T_MC0 + 3 && T_CT3 == T_CT0 + 3, "banks in order");
struct dst_def {
    target t = T_NONE;
    const char *name = "?";
};
// Destinations by code, of D1 moves (column 0) and MVI (column 1).
constexpr std::array<std::array<dst_def, 16>, 2> DESTS = [] {
    std::array<std::array<dst_def, 16>, 2> t{};
// A negative code marks a destination that this form cannot encode; codes left out stay T_NONE and
// write nothing.
#define SCU_DSP_DST(tg, nm, d1, mvi)                                                               \
    if ((d1) >= 0) t[0][(d1)&15] = {T_##tg, nm};                                                   \
    if ((mvi) >= 0) t[1][(mvi)&15] = {T_##tg, nm};
#include "saturn/scu_dsp_insn.inc"
    return t;
}();

constexpr std::array<const char *, 64> CONDS = [] {
    std::array<const char *, 64> t{};
#define SCU_DSP_COND(code, nm) t[code] = nm;
#include "saturn/scu_dsp_insn.inc"
    return t;
}();

constexpr uint32_t ADD_LONGS[8] = {
#define SCU_DSP_ADD(code, longs) longs,
#include "saturn/scu_dsp_insn.inc"
};

struct ram_def {
    const char *name = nullptr;
    int bank = 0;
};
// A null name marks an unused code; a negative bank means program RAM.
constexpr std::array<ram_def, 8> DMA_RAMS = [] {
    std::array<ram_def, 8> t{};
#define SCU_DSP_RAM(code, nm, b) t[code] = {nm, b};
#include "saturn/scu_dsp_insn.inc"
    return t;
}();

// What one instruction carries between its parts.
struct ctx {
    uint32_t w;
    // Taken before any part runs, so a move into RX or RY in the same instruction does not change
    // what mov mul,p stores.
    uint64_t mul;   // RX x RY before the instruction
    uint8_t inc;    // banks whose CT advances after it
    // A bank set here keeps the CT the move wrote instead of advancing.
    uint8_t ct_set; // banks whose CT a move wrote
    bool ended;
    const scu_dsp_bus *bus;
};

// Sign-extends 32 bits to 48: 0x80000000 gives 0xFFFF80000000.
uint64_t sign48(uint32_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))) & MASK48;
}
uint32_t acl(const scu_dsp *d) {
    return static_cast<uint32_t>(d->a);
}
uint32_t pl(const scu_dsp *d) {
    return static_cast<uint32_t>(d->p);
}

uint32_t read_source(scu_dsp *d, ctx *c, uint32_t code) {
    const src_def &s = SOURCES[code & 15];
    switch (s.kind) {
    // The bank is only marked; its CT moves after all parts have run, so two parts reading one
    // bank see the same word.
    case RAM_INC: c->inc |= static_cast<uint8_t>(1u << s.bank); [[fallthrough]];
    case RAM: return d->data[s.bank][d->ct[s.bank]];
    case ALL: return static_cast<uint32_t>(d->alu);
    case ALH: return static_cast<uint32_t>(d->alu >> 16);
    case NONE: break;
    }
    return 0;
}

void jump(scu_dsp *d, uint32_t to) {
    // Delayed: step has already set PC to the next word before the parts run, so the word after a
    // jump still runs and PC takes jump_to at the following step.
    d->jump_pending = true;
    d->jump_to = static_cast<uint8_t>(to);
}

void write_dest(scu_dsp *d, ctx *c, target t, uint32_t v) {
    switch (t) {
    case T_MC0:
    case T_MC1:
    case T_MC2:
    case T_MC3: {
        const int n = t - T_MC0;
        // Writes at the bank's current CT and marks the bank to advance after the instruction.
        d->data[n][d->ct[n]] = v;
        c->inc |= static_cast<uint8_t>(1u << n);
        break;
    }
    case T_RX: d->rx = v; break;
    case T_PL: d->p = sign48(v); break;
    case T_RA0: d->ra0 = v & ADDRESS_MASK; break;
    case T_WA0: d->wa0 = v & ADDRESS_MASK; break;
    case T_LOP: d->lop = v & LOP_MASK; break;
    case T_TOP: d->top = static_cast<uint8_t>(v); break;
    case T_CT0:
    case T_CT1:
    case T_CT2:
    case T_CT3: {
        const int n = t - T_CT0;
        d->ct[n] = v & CT_MASK;
        // Cancels this bank's advance for the instruction, so the written value stays.
        c->ct_set |= static_cast<uint8_t>(1u << n);
        break;
    }
    case T_PC: jump(d, v); break;
    case T_NONE: break;
    }
}

bool holds(const scu_dsp *d, uint32_t cond) {
    // Flag bits are Z 1, S 2, C 4, and T0 8 while a DSP DMA is still counting down. With bit 5 of
    // the code set, the condition holds when any selected flag is set, otherwise when none is:
    // 0x21 holds when Z is set, 0x01 when it is clear.
    const uint32_t flags =
        uint32_t(d->z) | uint32_t(d->s) << 1 | uint32_t(d->c) << 2 | uint32_t(d->dma_left > 0) << 3;
    const bool any = flags & cond & 0xF;
    return (cond & 0x20) ? any : !any;
}

// The result of a 32-bit ALU operation: A bits 47-32 above it.
void result32(scu_dsp *d, uint32_t r) {
    // Keeps A's bits 47-32 above the 32-bit result; S and Z come from the 32 bits only.
    d->alu = (d->a & ACH) | r;
    d->s = r >> 31;
    d->z = r == 0;
}
void logic(scu_dsp *d, uint32_t r) {
    result32(d, r);
    d->c = false;
}
void shift(scu_dsp *d, uint32_t r, uint32_t out) {
    result32(d, r);
    // C takes bit 0 of out, the bit the shift pushed out.
    d->c = out & 1;
}

// ---- Operations, one per row --------------------------------------------------------

// and
void op_AND(scu_dsp *d, ctx *) {
    logic(d, acl(d) & pl(d));
}
// or
void op_OR(scu_dsp *d, ctx *) {
    logic(d, acl(d) | pl(d));
}
// xor
void op_XOR(scu_dsp *d, ctx *) {
    logic(d, acl(d) ^ pl(d));
}
// add
void op_ADD(scu_dsp *d, ctx *) {
    const uint32_t x = acl(d), y = pl(d), r = x + y;
    result32(d, r);
    // C is set when the sum wraps below x. V is sticky: it is only ORed here and cleared when a
    // program starts.
    d->c = r < x;
    d->v |= ((~(x ^ y) & (x ^ r)) >> 31) != 0;
}
// sub
void op_SUB(scu_dsp *d, ctx *) {
    const uint32_t x = acl(d), y = pl(d), r = x - y;
    result32(d, r);
    // C is the borrow; V is set when x and y differ in sign and r's sign differs from x's.
    d->c = x < y;
    d->v |= (((x ^ y) & (x ^ r)) >> 31) != 0;
}
// ad2
void op_AD2(scu_dsp *d, ctx *) {
    // 48-bit add of A and P: C is bit 48 of the full sum and S is bit 47.
    const uint64_t sum = d->a + d->p, r = sum & MASK48;
    d->alu = r;
    d->s = (r >> 47) & 1;
    d->z = r == 0;
    d->c = (sum >> 48) & 1;
    d->v |= ((~(d->a ^ d->p) & (d->a ^ r)) >> 47) & 1;
}
// sr
void op_SR(scu_dsp *d, ctx *) {
    // Arithmetic shift: bit 31 is kept and the old bit 0 goes to C.
    shift(d, static_cast<uint32_t>(static_cast<int32_t>(acl(d)) >> 1), acl(d));
}
// rr
void op_RR(scu_dsp *d, ctx *) {
    shift(d, acl(d) >> 1 | acl(d) << 31, acl(d));
}
// sl
void op_SL(scu_dsp *d, ctx *) {
    shift(d, acl(d) << 1, acl(d) >> 31);
}
// rl
void op_RL(scu_dsp *d, ctx *) {
    shift(d, acl(d) << 1 | acl(d) >> 31, acl(d) >> 31);
}
// rl8
void op_RL8(scu_dsp *d, ctx *) {
    // 0x12345678 becomes 0x34567812, and C takes the old bit 24, here 0.
    shift(d, acl(d) << 8 | acl(d) >> 24, acl(d) >> 24);
}
// mov [s],x
void op_MOV_X(scu_dsp *d, ctx *c) {
    d->rx = read_source(d, c, field(c->w, F_X_SRC));
}
// mov mul,p
void op_MOV_MUL_P(scu_dsp *d, ctx *c) {
    d->p = c->mul;
}
// mov [s],p
void op_MOV_P(scu_dsp *d, ctx *c) {
    d->p = sign48(read_source(d, c, field(c->w, F_X_SRC)));
}
// mov [s],y
void op_MOV_Y(scu_dsp *d, ctx *c) {
    d->ry = read_source(d, c, field(c->w, F_Y_SRC));
}
// clr a
void op_CLR_A(scu_dsp *d, ctx *) {
    d->a = 0;
}
// mov alu,a
void op_MOV_ALU_A(scu_dsp *d, ctx *) {
    d->a = d->alu;
}
// mov [s],a
void op_MOV_A(scu_dsp *d, ctx *c) {
    d->a = sign48(read_source(d, c, field(c->w, F_Y_SRC)));
}
// mov #imm,[d]
void op_MOV_IMM(scu_dsp *d, ctx *c) {
    write_dest(d, c, DESTS[0][field(c->w, F_D1_DST)].t,
               static_cast<uint32_t>(sfield(c->w, F_D1_IMM)));
}
// mov [s],[d]
void op_MOV_D1(scu_dsp *d, ctx *c) {
    write_dest(d, c, DESTS[0][field(c->w, F_D1_DST)].t, read_source(d, c, field(c->w, F_D1_SRC)));
}
// mvi #imm,[d]
void op_MVI(scu_dsp *d, ctx *c) {
    write_dest(d, c, DESTS[1][field(c->w, F_MVI_DST)].t,
               static_cast<uint32_t>(sfield(c->w, F_MVI_IMM)));
}
// mvi #imm,[d],cond
void op_MVI_IF(scu_dsp *d, ctx *c) {
    if (holds(d, field(c->w, F_COND)))
        write_dest(d, c, DESTS[1][field(c->w, F_MVI_DST)].t,
                   static_cast<uint32_t>(sfield(c->w, F_MVI_IMM_IF)));
}

void ram_in(scu_dsp *d, uint32_t ram, uint32_t i, uint32_t v) {
    const ram_def &r = DMA_RAMS[ram];
    // Unused codes drop the word. Program RAM is loaded at index i, counting from 0 in each
    // transfer, through scu_dsp_load so its rows are decoded; a data bank takes the word at CT,
    // which then advances and wraps at 64.
    if (!r.name) return;
    if (r.bank < 0) {
        scu_dsp_load(d, static_cast<uint8_t>(i), v);
        return;
    }
    uint8_t &ct = d->ct[r.bank];
    d->data[r.bank][ct] = v;
    ct = (ct + 1) & CT_MASK;
}
uint32_t ram_out(scu_dsp *d, uint32_t ram) {
    const ram_def &r = DMA_RAMS[ram];
    // Program RAM and unused codes give 0; a data bank gives the word at CT and advances it.
    if (!r.name || r.bank < 0) return 0;
    uint8_t &ct = d->ct[r.bank];
    const uint32_t v = d->data[r.bank][ct];
    ct = (ct + 1) & CT_MASK;
    return v;
}

void dma(scu_dsp *d, ctx *c, bool to_bus) {
    const uint32_t w = c->w;
    // The count comes from a data-RAM source (its low 8 bits) or from the immediate; a source with
    // increment marks its bank through c->inc.
    const uint32_t count = field(w, F_DMA_COUNT_IN_RAM)
                               ? read_source(d, c, field(w, F_DMA_COUNT_SRC)) & 0xFF
                               : field(w, F_DMA_COUNT);
    const uint32_t add = 4 * ADD_LONGS[field(w, F_DMA_ADD)];
    const uint32_t ram = field(w, F_DMA_RAM);
    uint32_t &reg = to_bus ? d->wa0 : d->ra0;
    uint32_t address = reg << 2;
    const scu_dsp_bus *bus = c->bus;
    // The whole copy happens now. For example, with RA0 0x100, count 4 and a step of 1 long, it
    // reads 0x400, 0x404, 0x408 and 0x40C, and without hold RA0 becomes 0x104.
    for (uint32_t i = 0; i < count; i++, address += add) {
        if (to_bus)
            bus->write32(bus->ctx, address & BUS_MASK, ram_out(d, ram));
        else
            ram_in(d, ram, i, bus->read32(bus->ctx, address & BUS_MASK));
    }
    if (!field(w, F_DMA_HOLD)) reg = (address >> 2) & ADDRESS_MASK;
    // dma_left keeps T0 up and makes a later DMA word stall until count cycles have passed.
    d->dma_left = static_cast<int32_t>(count);
}

// dma d0,[ram],count
void op_DMA_IN(scu_dsp *d, ctx *c) {
    dma(d, c, false);
}
// dma [ram],d0,count
void op_DMA_OUT(scu_dsp *d, ctx *c) {
    dma(d, c, true);
}
// jmp target
void op_JMP(scu_dsp *d, ctx *c) {
    jump(d, field(c->w, F_TARGET));
}
// jmp cond,target
void op_JMP_IF(scu_dsp *d, ctx *c) {
    if (holds(d, field(c->w, F_COND))) jump(d, field(c->w, F_TARGET));
}
// btm
void op_BTM(scu_dsp *d, ctx *) {
    // With LOP 0 it falls through; otherwise it decrements LOP and takes a delayed jump to TOP.
    if (!d->lop) return;
    d->lop = (d->lop - 1) & LOP_MASK;
    jump(d, d->top);
}
// lps
void op_LPS(scu_dsp *d, ctx *) {
    // Makes the next instruction repeat in step while LOP is non-zero.
    d->repeat = true;
}

void stop(scu_dsp *d, ctx *c) {
    d->running = false;
    d->end = true;
    d->jump_pending = false;
    d->dma_left = 0; // the copy was made whole at its start
    c->ended = true;
}
// end
void op_END(scu_dsp *d, ctx *c) {
    stop(d, c);
}
// endi
void op_ENDI(scu_dsp *d, ctx *c) {
    stop(d, c);
    // Consumed by the SCU's dsp_after, which raises SCU_DSP_END.
    d->end_interrupt = true;
    d->end_interrupts++;
}

using op_fn = void (*)(scu_dsp *, ctx *);
constexpr op_fn OPS[] = {
#define SCU_DSP_OP(x, text, mask, match) op_##x,
#include "saturn/scu_dsp_insn.inc"
};

// ---- Running --------------------------------------------------------------------------

bool starts_dma(const uint8_t *rows) {
    // Only the first part is checked; an empty word gives -1 and matches neither.
    const int op = rows[0] - 1;
    return op == OP_DMA_IN || op == OP_DMA_OUT;
}

// One cycle: the instruction at PC, or a wait when it is a DMA and one is in progress.
void step(scu_dsp *d, const scu_dsp_bus *bus) {
    const uint8_t at = d->pc;
    // A copy: a DMA into program RAM may overwrite this very word while it runs.
    uint8_t rows[SCU_DSP_PARTS];
    memcpy(rows, d->rows[at], sizeof rows);
    // A DMA word met while another transfer is still counting stalls: PC stays, nothing runs, and
    // the count drops by one.
    if (d->dma_left > 0 && starts_dma(rows)) {
        d->dma_left--;
        return;
    }
    // Taken before the parts run, so a DMA that this word starts is not counted down in its own
    // cycle.
    const bool transferring = d->dma_left > 0;
    const bool repeating = d->repeat;
    d->repeat = false;
    d->pc = static_cast<uint8_t>(at + 1);
    if (d->jump_pending) {
        d->pc = d->jump_to;
        d->jump_pending = false;
    }
    const uint32_t w = d->program[at];
    // Signed 32 x 32 product of RX and RY, truncated to 48 bits.
    const uint64_t mul = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(d->rx)) *
                                               static_cast<int32_t>(d->ry)) &
                         MASK48;
    ctx c{w, mul, 0, 0, false, bus};
    // Runs each decoded part in table order, stopping at the first empty slot.
    for (int k = 0; k < SCU_DSP_PARTS && rows[k]; k++) OPS[rows[k] - 1](d, &c);
    const uint8_t inc = c.inc & ~c.ct_set;
    for (int n = 0; n < SCU_DSP_BANKS; n++)
        if ((inc >> n) & 1) d->ct[n] = (d->ct[n] + 1) & CT_MASK;
    // LPS repeat: LOP 2 runs the word three times, with LOP going 2, 1, 0, since the run that
    // finds LOP at 0 does not repeat.
    if (repeating && !c.ended && d->lop) {
        d->lop = (d->lop - 1) & LOP_MASK;
        d->pc = at;
        d->repeat = true;
    }
    if (transferring && d->dma_left > 0) d->dma_left--;
    d->last_pc = at;
    d->steps++;
}

void start(scu_dsp *d) {
    d->running = true;
    d->end = false;
    d->v = false;
    // Starts from the current PC; V and the end flag are cleared and no old budget carries in.
    d->budget = 0;
    d->programs_started++;
}

void control(scu_dsp *d, uint32_t v, const scu_dsp_bus *bus) {
    // A pause or resume write does only that: PR resumes and EP alone pauses.
    if (v & (SCU_PPAF_EP | SCU_PPAF_PR)) {
        d->paused = !(v & SCU_PPAF_PR);
        return;
    }
    // Loads PC and cancels a delayed jump and an LPS repeat.
    if (v & SCU_PPAF_LE) {
        d->pc = static_cast<uint8_t>(v & SCU_PPAF_PC);
        d->jump_pending = false;
        d->repeat = false;
    }
    if (v & SCU_PPAF_EX) {
        if (!d->running) start(d);
        return;
    }
    // Any other write stops the program; ES then runs exactly one step, with busy set so port
    // writes that arrive while it runs are ignored.
    d->running = false;
    d->budget = 0;
    d->dma_left = 0;
    if (v & SCU_PPAF_ES) {
        d->busy = true;
        step(d, bus);
        d->busy = false;
    }
}

uint32_t ppaf(const scu_dsp *d) {
    auto bit = [](bool on, uint32_t b) { return on ? b : 0u; };
    return d->pc | bit(d->running, SCU_PPAF_EX) | bit(d->end, SCU_PPAF_E) | bit(d->v, SCU_PPAF_V) |
           bit(d->c, SCU_PPAF_C) | bit(d->z, SCU_PPAF_Z) | bit(d->s, SCU_PPAF_S) |
           bit(d->dma_left > 0, SCU_PPAF_T0);
}

// ---- Disassembly --------------------------------------------------------------------

struct text_out {
    char *out;
    size_t size, len;
    void put(const char *s) {
        const int n = snprintf(out + len, size - len, "%s", s);
        // len stops at size - 1, so a full buffer stays terminated and later puts add nothing.
        if (n > 0) len += std::min(static_cast<size_t>(n), size - len - 1);
    }
};

// Fills buf with the operand that a format letter stands for; unknown letters give ?.
void operand(char f, uint32_t w, char *buf, size_t size) {
    const char *name = nullptr;
    switch (f) {
    case 'X': name = SOURCES[field(w, F_X_SRC)].name; break;
    case 'Y': name = SOURCES[field(w, F_Y_SRC)].name; break;
    case 'S': name = SOURCES[field(w, F_D1_SRC)].name; break;
    case 'D': name = DESTS[0][field(w, F_D1_DST)].name; break;
    case 'M': name = DESTS[1][field(w, F_MVI_DST)].name; break;
    case 'C': name = CONDS[field(w, F_COND)] ? CONDS[field(w, F_COND)] : "?"; break;
    case 'H': name = field(w, F_DMA_HOLD) ? "h" : ""; break;
    case 'R':
        name = DMA_RAMS[field(w, F_DMA_RAM)].name ? DMA_RAMS[field(w, F_DMA_RAM)].name : "?";
        break;
    case 'i': snprintf(buf, size, "%d", sfield(w, F_D1_IMM)); return;
    case 'T': snprintf(buf, size, "0x%02X", field(w, F_TARGET)); return;
    case 'A': snprintf(buf, size, "%u", ADD_LONGS[field(w, F_DMA_ADD)]); return;
    case 'I':
    case 'J': {
        const int32_t v = sfield(w, f == 'I' ? F_MVI_IMM : F_MVI_IMM_IF);
        snprintf(buf, size, "%s0x%X", v < 0 ? "-" : "", v < 0 ? 0u - uint32_t(v) : uint32_t(v));
        return;
    }
    case 'N':
        if (field(w, F_DMA_COUNT_IN_RAM))
            name = SOURCES[field(w, F_DMA_COUNT_SRC)].name;
        else
            snprintf(buf, size, "#%u", field(w, F_DMA_COUNT));
        if (!name) return;
        break;
    default: name = "?"; break;
    }
    snprintf(buf, size, "%s", name);
}

} // namespace

void scu_dsp_load(scu_dsp *d, uint8_t index, uint32_t word) {
    // Keeps the word and its decoded rows as index + 1, padded with 0, so step never decodes.
    d->program[index] = word;
    uint8_t rows[SCU_DSP_PARTS];
    const int n = scu_dsp_decode(word, rows);
    for (int k = 0; k < SCU_DSP_PARTS; k++)
        d->rows[index][k] = k < n ? static_cast<uint8_t>(rows[k] + 1) : 0;
}

int scu_dsp_decode(uint32_t word, uint8_t rows[SCU_DSP_PARTS]) {
    // Collects matching rows in table order, at most SCU_DSP_PARTS of them; 0 means the word
    // matches no row.
    int n = 0;
    for (int i = 0; i < SCU_DSP_ROW_COUNT && n < SCU_DSP_PARTS; i++)
        if ((word & SCU_DSP_ROWS[i].mask) == SCU_DSP_ROWS[i].match)
            rows[n++] = static_cast<uint8_t>(i);
    return n;
}

uint32_t scu_dsp_read(scu_dsp *d, uint32_t reg) {
    switch (reg) {
    case SCU_PPAF: return ppaf(d);
    case SCU_PDD: {
        // data_addr auto-increments and wraps at 256; bits 7-6 pick the bank and bits 5-0 the
        // word, so 0x85 is bank 2, word 5.
        const uint8_t a = d->data_addr++;
        return d->data[a >> 6][a & 63];
    }
    default: return 0; // PPD and PDA are write-only
    }
}

void scu_dsp_write(scu_dsp *d, uint32_t reg, uint32_t value, const scu_dsp_bus *bus) {
    // Writes that arrive while the DSP is stepping are dropped, so a step cannot re-enter control
    // or reload its own program.
    if (d->busy) return;
    switch (reg) {
    case SCU_PPAF: control(d, value, bus); break;
    // Upload uses PC as the pointer and advances it, so after an upload PC points past the last
    // word loaded.
    case SCU_PPD: scu_dsp_load(d, d->pc++, value); break;
    case SCU_PDA: d->data_addr = static_cast<uint8_t>(value); break;
    case SCU_PDD: {
        const uint8_t a = d->data_addr++;
        d->data[a >> 6][a & 63] = value;
        break;
    }
    default: break;
    }
}

void scu_dsp_run(scu_dsp *d, int32_t cycles, const scu_dsp_bus *bus) {
    if (!d->running || d->paused) return;
    // The budget carries over between calls; each step, a stall included, costs one cycle, and a
    // stopped program's leftover is dropped.
    d->budget += cycles;
    d->busy = true;
    while (d->budget > 0 && d->running) {
        step(d, bus);
        d->budget--;
    }
    d->busy = false;
    if (!d->running) d->budget = 0;
}

void scu_dsp_disasm(uint32_t word, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    uint8_t rows[SCU_DSP_PARTS];
    const int n = scu_dsp_decode(word, rows);
    if (n == 0) {
        // A word with no row prints nop when its top two bits are 0, and as raw data otherwise.
        snprintf(out, size, (word >> 30) == 0 ? "nop" : ".long 0x%08X", word);
        return;
    }
    text_out t{out, size, 0};
    for (int k = 0; k < n; k++) {
        if (k) t.put("  ");
        for (const char *p = SCU_DSP_ROWS[rows[k]].text; *p; p++) {
            char buf[24] = {*p, 0};
            // A % and the letter after it become an operand; parts are separated by two spaces.
            if (*p == '%' && p[1]) operand(*++p, word, buf, sizeof buf);
            t.put(buf);
        }
    }
}
