// SH-2 instruction table, decoder and disassembler.
//
// OPS holds one row per instruction, in the order of sh2_insn.inc; a row's index is
// the instruction number that the decoder, the disassembler, the analysis, the code
// generator and the interpreter's operation table all share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// Control-flow and literal flags of a row.
enum : uint16_t {
    OPF_BRANCH = 0x0001,         // any control transfer, trapa included
    OPF_DELAYED = 0x0002,        // has a delay slot
    OPF_COND = 0x0004,           // bt, bf, bt/s, bf/s
    OPF_CALL = 0x0008,           // sets PR: bsr, bsrf, jsr
    OPF_RETURN = 0x0010,         // rte, rts
    OPF_REG_TARGET = 0x0020,     // target from Rn: braf, bsrf, jmp, jsr
    OPF_NO_FALLTHROUGH = 0x0040, // never continues after itself and its slot
    OPF_PC_LOAD = 0x0080,        // mov.w/mov.l @(disp,PC),Rn; target = literal address
    OPF_MOVA = 0x0100,           // mova; target = the address placed in R0
    OPF_TRAP = 0x0200,           // trapa
    OPF_SLOT_ILLEGAL = 0x0400,   // not allowed in a delay slot
};

// How the decoder fills imm, disp or target (b = opcode, A = its address).
enum : uint8_t {
    SH2_FORM_NONE = 0,     // nothing
    SH2_FORM_DISP4 = 1,    // disp = scale * (b & 0xF)
    SH2_FORM_DISP8 = 2,    // disp = scale * (b & 0xFF)
    SH2_FORM_SIMM8 = 3,    // imm = sign-extended b & 0xFF
    SH2_FORM_UIMM8 = 4,    // imm = b & 0xFF
    SH2_FORM_PCW = 5,      // target = A + 4 + 2 * (b & 0xFF)
    SH2_FORM_PCL = 6,      // target = (A & ~3) + 4 + 4 * (b & 0xFF)
    SH2_FORM_BRANCH8 = 7,  // target = A + 4 + 2 * sign-extended (b & 0xFF)
    SH2_FORM_BRANCH12 = 8, // target = A + 4 + 2 * sign-extended (b & 0xFFF)
};

// One row of the instruction table.
struct sh2_op_row {
    uint16_t mask;        // opcode bits that identify the instruction
    uint16_t match;       // value those bits must have
    const char *name;     // mnemonic, lower case
    const char *operands; // operand template, "" when there are none
    uint8_t form;         // SH2_FORM_*
    uint8_t scale;        // access size for memory forms (1, 2, 4), else 0
    uint16_t flags;       // OPF_*
    uint8_t cycles;       // cost when it runs (a branch: when taken), delay slot not included
    uint8_t cycles_nt;    // cost of a conditional branch not taken; else equal to cycles
};

// A delay slot costs this on top of its branch, whatever instruction it holds.
inline constexpr int SH2_SLOT_CYCLES = 1;

inline constexpr int SH2_OP_COUNT = 142;
inline constexpr uint16_t SH2_OP_NONE = 0xFFFF; // sh2_insn::op of an undefined opcode

inline constexpr sh2_op_row OPS[SH2_OP_COUNT] = {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    {mask, match, name, ops, form, scale, flags, cycles, cycles_nt},
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    {mask, match, name, ops, form, scale, flags, cycles, cycles_nt},
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
};

// Operation name of each row (the sh2_x_ suffix), or nullptr for the 13 control
// transfers, which have no operation.
inline constexpr const char *SH2_OP_XNAME[SH2_OP_COUNT] = {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) #x,
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) nullptr,
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
};

// Row numbers by operation name, for code that needs one particular instruction
// (SH2_ROW_MOVL_PC, SH2_ROW_BRA, ...).
enum sh2_row : uint16_t {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) SH2_ROW_##x,
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) SH2_ROW_##x,
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
    SH2_ROW_END
};
static_assert(SH2_ROW_END == SH2_OP_COUNT, "instruction table row count");

// One decoded instruction. Fields not used by the instruction's form are zero.
struct sh2_insn {
    uint16_t raw;     // the opcode
    uint16_t op;      // row in OPS, or SH2_OP_NONE
    uint8_t n;        // bits 11-8, always filled
    uint8_t m;        // bits 7-4, always filled
    int32_t imm;      // forms 3 and 4
    int32_t disp;     // forms 1 and 2, already multiplied by the scale
    uint32_t target;  // forms 5 to 8
    uint8_t size;     // the row's scale
    uint16_t flags;   // the row's flags
    const char *name; // the row's mnemonic, or ".word"
};

// Opcode -> 1 + its row in OPS, 0 for an undefined opcode: the one decoding table,
// built at compile time, that the decoder and the interpreter's dispatch share.
extern const std::array<uint8_t, 65536> SH2_DECODE_LUT;

int sh2_op_count();
const char *sh2_op_name(int op);
uint16_t sh2_op_mask(int op);
uint16_t sh2_op_match(int op);
const char *sh2_op_operands(int op);

// Row of an opcode, or SH2_OP_NONE. The cheap part of sh2_decode, for hot loops
// that only need the instruction number.
uint16_t sh2_op_of(uint16_t opcode);

// Decodes one opcode found at address. False (with raw, n, m, op = SH2_OP_NONE and
// name ".word" filled) when no row matches.
bool sh2_decode(uint16_t opcode, uint32_t address, sh2_insn *out);

// Writes the instruction's text, always NUL-terminated and cut to size.
void sh2_disasm(const sh2_insn *in, char *buf, size_t size);
