// Module build: the generated C files of one module are compiled and linked into
// one shared object by the bundled TinyCC ("vell-tcc" beside the executable).
#pragma once
#include <array>
#include <cstddef>

#include "app/fs.h"

// Most source files one build accepts.
constexpr int TCC_MAX_SOURCES = 80;
// A module's file list ("gen_M.files") is read up to this many lines of at most
// this many characters; every listed source reaches the compiler.
constexpr int TCC_LIST_LINES = 64;
constexpr int TCC_LIST_LINE = 255;
static_assert(TCC_LIST_LINES <= TCC_MAX_SOURCES, "every listed source reaches the compiler");

// The sources a module's file list names, joined to its folder.
struct tcc_sources {
    std::array<std::array<char, FS_PATH_MAX>, TCC_LIST_LINES> path;
    const char *ptr[TCC_LIST_LINES];
    int count;
};

// Reads src_dir/"gen_<module>.files": trailing CR and LF removed, empty lines and
// lines whose joined path does not fit skipped, the rest of an over-long line
// dropped. False when the list cannot be opened (or its path does not fit).
bool tcc_read_file_list(const char *src_dir, const char *module, tcc_sources *out);

// The helpers TinyCC may call from generated code, written as "vell_prelude.c"
// into the build folder before every build (no C library is linked into a module).
extern const char TCC_PRELUDE[];

// Compiles sources[0..count) plus the prelude into out_path. Everything the
// compiler prints goes to log_path. True when the compiler ran and exited with 0;
// otherwise false with a one-line message in msg. A failed build leaves no shared
// object behind (the old one is deleted before anything else).
bool tcc_build_module(const char *const *sources, int count, const char *out_path,
                      const char *build_dir, const char *log_path, char *msg, size_t msg_size);
