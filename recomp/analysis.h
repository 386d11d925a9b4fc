// Code discovery: finds the SH-2 functions of a code image by following every
// path from the entry point and the hints, tracking constant registers to resolve
// calls and jumps through registers, recognising compiler switch tables, and
// scanning data for pointers to code nothing has reached yet.
//
// Results: the functions (with how each was found), the switch tables, the sites
// that need a human's attention, and the marks in the image.
#pragma once
#include "recomp/img.h"

#include <cstdint>

// How a function was found (index into the source names).
enum an_source : uint32_t {
    SRC_ENTRY = 0,     // the module's entry point
    SRC_BSR = 1,       // target of bsr
    SRC_JSR_CONST = 2, // target of jsr or bsrf through a register of known value
    SRC_JMP_CONST = 3, // target of jmp through a register of known value
    SRC_POINTER = 4,   // a 32-bit word in a literal pool, or a known value code stores
    SRC_TABLE = 5,     // a 32-bit word in unexplored bytes
    SRC_HINT = 6,      // a hint address of the module
    SRC_COUNT = 7,
};

// Kinds of site (index into the site names); `at` and `to` by kind:
//   0 indirect-call         the call                  0
//   1 indirect-jump         the jump                  0
//   2 external-call         the call or jmp           its target (odd or outside the image)
//   3 invalid-opcode        the address               the undecodable word
//   4 branch-in-delay-slot  the delay slot            the slot's word
//   5 code-runs-into-data   the address               the same address
//   6 runs-off-image        the branch or instruction the address outside the image
//   7 trapa                 the trapa                 its vector number
//   8 noreturn-call         the call                  the address after its slot (data)
//   9 bios-call             the call                  the vector its register came from
enum an_site_kind : uint32_t {
    SITE_INDIRECT_CALL = 0,
    SITE_INDIRECT_JUMP = 1,
    SITE_EXTERNAL_CALL = 2,
    SITE_INVALID_OPCODE = 3,
    SITE_BRANCH_IN_DELAY_SLOT = 4,
    SITE_CODE_RUNS_INTO_DATA = 5,
    SITE_RUNS_OFF_IMAGE = 6,
    SITE_TRAPA = 7,
    SITE_NORETURN_CALL = 8,
    SITE_BIOS_CALL = 9,
    SITE_COUNT = 10,
};

struct an_func {
    uint32_t addr;   // entry, reduced
    uint32_t end;    // one past the highest instruction fetched while exploring it
    int32_t insns;   // instructions fetched while exploring it, delay slots included
    uint32_t source; // an_source
};

struct an_site {
    uint32_t at;
    uint32_t to;
    uint32_t kind; // an_site_kind
};

// Switch table types. Entry i of a table with base B for the jump at J targets:
enum : uint32_t {
    AN_TABLE_BYTES = 0,   // B + signed byte at B + i
    AN_TABLE_WORDS = 1,   // B + signed word at B + 2i
    AN_TABLE_STUBS4 = 2,  // B + 4i (4-byte branch stubs)
    AN_TABLE_STUBS2 = 3,  // B + 2i (2-byte branch stubs)
    AN_TABLE_ADDRESS = 4, // the reduced long at B + 4i (0 when unreadable)
    AN_TABLE_BRAF = 5,    // J + 4 + signed word at B + 2i (braf)
};

// A recognised switch.
struct an_table {
    uint32_t at;   // the jmp or braf
    uint32_t base; // B
    uint32_t type; // AN_TABLE_*
    int32_t cases; // entries taken
};

// A list that starts at a fixed capacity and doubles when full; a push that
// cannot grow it drops the item.
template <typename T> struct an_list {
    T *items;
    int32_t count;
    int32_t cap;
    T &operator[](int32_t i) { return items[i]; }
    const T &operator[](int32_t i) const { return items[i]; }
};

struct analysis {
    img *image; // not owned; its marks are changed
    an_list<an_func> funcs;
    an_list<an_site> sites;
    an_list<an_table> tables;
    // Known 32-bit values that explored code stores to memory (mova results and
    // literals registered as callbacks): the pointer pass tries them as entries.
    an_list<uint32_t> stored;
    int32_t insn_count;      // instructions marked, each once
    int32_t unexplored_ptrs; // literal words of the last pointer pass that point at unexplored code
    // Open-addressed set of function entries (reduced address + 1; 0 = empty), so
    // that "is this already a function" does not scan the whole list.
    uint32_t *func_set;
    uint32_t func_set_cap; // a power of two, or 0
};

void an_init(analysis *a, img *image);
void an_free(analysis *a);

// Adds a function unless its reduced address is already one (the first source
// found is kept) or is 0x06002100.
void an_add_entry(analysis *a, uint32_t address, uint32_t source);
// True when the reduced address is a discovered function's entry.
bool an_is_func(const analysis *a, uint32_t address);
// Index of the function with that reduced entry, or -1.
int32_t an_find_func(const analysis *a, uint32_t address);

// The whole discovery; the caller adds the entry and the hints first.
void an_run(analysis *a);

const char *an_site_name(uint32_t kind);
const char *an_source_name(uint32_t source);

// Target of entry i of a switch table.
uint32_t an_jtable_target(const analysis *a, const an_table *t, int32_t i);
