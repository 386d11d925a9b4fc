// SH-2 decoder and disassembler over the instruction table.
#include "recomp/sh2_insn.h"

#include <array>
#include <cstdio>

namespace {

// Opcode -> 1 + row, 0 for undefined opcodes. Built by the compiler: each row only
// visits the opcodes it matches (its free bits), so this costs a few hundred
// thousand steps of constant evaluation and nothing at run time, and no thread ever
// sees it half-built.
using decode_lut = std::array<uint8_t, 65536>;

constexpr decode_lut build_lut() {
    decode_lut lut{};
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        const uint16_t mask = OPS[row].mask, match = OPS[row].match;
        const uint16_t free_bits = static_cast<uint16_t>(~mask);
        // Walk every subset of the free bits.
        uint16_t sub = 0;
        do {
            const uint16_t v = static_cast<uint16_t>(match | sub);
            if (lut[v] == 0) lut[v] = static_cast<uint8_t>(row + 1); // first row wins
            sub = static_cast<uint16_t>((sub - free_bits) & free_bits);
        } while (sub != 0);
    }
    return lut;
}

} // namespace

// Declared extern in the header, so there is one copy that the interpreter shares.
constexpr decode_lut SH2_DECODE_LUT = build_lut();

namespace {

constexpr const decode_lut &LUT = SH2_DECODE_LUT;

static_assert(SH2_OP_COUNT < 255, "rows must fit the decode table's bytes");

constexpr int count_defined() {
    int c = 0;
    for (uint8_t e : LUT) c += e != 0;
    return c;
}
static_assert(count_defined() == 53752, "defined SH-2 opcodes");

// The rows without an operation are exactly the control transfers, all of them are
// banned from delay slots, and no match sets a bit outside its mask.
constexpr bool flags_consistent() {
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        const uint16_t f = OPS[row].flags;
        const bool branch = f & OPF_BRANCH;
        if (branch != (SH2_OP_XNAME[row] == nullptr)) return false;
        if (branch != bool(f & OPF_SLOT_ILLEGAL)) return false;
        if ((OPS[row].match & ~OPS[row].mask) != 0) return false;
        if (!(f & OPF_COND) && OPS[row].cycles != OPS[row].cycles_nt) return false;
        if (OPS[row].cycles == 0 || OPS[row].cycles_nt == 0) return false;
    }
    return true;
}
static_assert(flags_consistent(),
              "control transfers are exactly the rows without operation, and only "
              "conditional branches cost differently when not taken");

int32_t sext8(uint32_t v) {
    return static_cast<int32_t>(static_cast<int8_t>(v & 0xFF));
}

int32_t sext12(uint32_t v) {
    v &= 0xFFF;
    return (v & 0x800) ? static_cast<int32_t>(v) - 0x1000 : static_cast<int32_t>(v);
}

// Bounded text writer: keeps the terminating NUL inside the buffer whatever happens.
struct out_text {
    char *buf;
    size_t size;
    size_t len = 0;

    void put(char c) {
        if (len + 1 < size) {
            buf[len++] = c;
            buf[len] = '\0';
        }
    }
    void puts(const char *s) {
        while (*s) put(*s++);
    }
    template <typename... A> void fmt(const char *f, A... a) {
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, f, a...);
        puts(tmp);
    }
};

} // namespace

int sh2_op_count() {
    return SH2_OP_COUNT;
}
const char *sh2_op_name(int op) {
    return OPS[op].name;
}
uint16_t sh2_op_mask(int op) {
    return OPS[op].mask;
}
uint16_t sh2_op_match(int op) {
    return OPS[op].match;
}
const char *sh2_op_operands(int op) {
    return OPS[op].operands;
}

uint16_t sh2_op_of(uint16_t opcode) {
    const uint8_t e = LUT[opcode];
    return e ? static_cast<uint16_t>(e - 1) : SH2_OP_NONE;
}

bool sh2_decode(uint16_t opcode, uint32_t address, sh2_insn *out) {
    *out = sh2_insn{};
    out->raw = opcode;
    out->n = static_cast<uint8_t>((opcode >> 8) & 0xF);
    out->m = static_cast<uint8_t>((opcode >> 4) & 0xF);
    const uint8_t e = LUT[opcode];
    if (e == 0) {
        out->op = SH2_OP_NONE;
        out->name = ".word";
        return false;
    }
    const sh2_op_row &row = OPS[e - 1];
    out->op = static_cast<uint16_t>(e - 1);
    out->name = row.name;
    out->flags = row.flags;
    out->size = row.scale;
    const uint32_t b = opcode;
    switch (row.form) {
    case SH2_FORM_DISP4: out->disp = static_cast<int32_t>(row.scale * (b & 0xF)); break;
    case SH2_FORM_DISP8: out->disp = static_cast<int32_t>(row.scale * (b & 0xFF)); break;
    case SH2_FORM_SIMM8: out->imm = sext8(b); break;
    case SH2_FORM_UIMM8: out->imm = static_cast<int32_t>(b & 0xFF); break;
    case SH2_FORM_PCW: out->target = address + 4 + 2 * (b & 0xFF); break;
    case SH2_FORM_PCL: out->target = (address & ~3u) + 4 + 4 * (b & 0xFF); break;
    case SH2_FORM_BRANCH8: out->target = address + 4 + 2 * static_cast<uint32_t>(sext8(b)); break;
    case SH2_FORM_BRANCH12: out->target = address + 4 + 2 * static_cast<uint32_t>(sext12(b)); break;
    default: break;
    }
    return true;
}

void sh2_disasm(const sh2_insn *in, char *buf, size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    out_text o{buf, size};
    if (in->op >= SH2_OP_COUNT) {
        o.fmt(".word 0x%04X", static_cast<unsigned>(in->raw));
        return;
    }
    const sh2_op_row &row = OPS[in->op];
    o.puts(row.name);
    if (row.operands[0] == '\0') return;
    o.put(' ');
    for (const char *p = row.operands; *p; p++) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        if (p[1] == '\0') break; // a lone trailing percent sign is dropped
        switch (*++p) {
        case 'n': o.fmt("%u", static_cast<unsigned>(in->n)); break;
        case 'm': o.fmt("%u", static_cast<unsigned>(in->m)); break;
        case 'd': o.fmt("%d", static_cast<int>(in->disp)); break;
        case 's': o.fmt("%d", static_cast<int>(in->imm)); break;
        case 'u': o.fmt("0x%02X", static_cast<unsigned>(in->imm)); break;
        case 't': o.fmt("0x%08X", static_cast<unsigned>(in->target)); break;
        default: break; // unknown placeholder: dropped with its character
        }
    }
}
