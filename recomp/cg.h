// C code generator: one C function per discovered SH-2 function, written so that the
// bundled compiler turns a module's files into one loadable shared object and the
// run-time dispatch can enter each function at its start and at every place where it
// may have to resume.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recomp/analysis.h"

// Version of the generated code; a built game made by another one is stale.
constexpr int CG_VERSION = 8;
// Functions per C file when the options ask for 0 or less.
constexpr int CG_DEFAULT_PER_FILE = 400;

struct cg_options {
    const char *module; // module name, used in file names and symbols
    const char *disc;   // the data track's SHA-1 in hexadecimal, or null
    int32_t per_file;   // functions per C file; 0 or less means 400
};

// Filled by cg_generate (cleared first).
struct cg_stats {
    int32_t functions;     // functions written
    int32_t instructions;  // instructions translated
    int32_t files;         // C files written, the table file included
    int32_t direct_calls;  // bsr to a known function
    int32_t guarded_calls; // jsr to a guessed function, compared at run time
    int32_t dynamic_calls; // calls through the dispatch
    int32_t dynamic_jumps; // jmp and braf
    int32_t fallbacks;     // places left to the interpreter
    int32_t resume_points; // entries of the module's entry table
};

// Writes into folder (created with its parents), with M the module name:
//   gen_M.h         shared header: includes, private symbol names, prototypes
//   gen_M_NNN.c     the functions, per_file in each, numbered from 000
//   gen_M_table.c   entry table, code table, check words, exported entry function
//   gen_M.files     the C files to compile, one per line, in the order written
// False when the folder or a file cannot be created or written (a full disk), with
// one line in err naming the file when a buffer is given; files already written stay.
bool cg_generate(const analysis *a, const cg_options *opt, const char *folder, cg_stats *stats,
                 char *err = nullptr, size_t err_size = 0);

// FNV-1a of a function's code in the image, the value the run time checks against.
uint32_t cg_code_hash(const img *im, uint32_t start, uint32_t len);
