// Module build: the generated C files of one module are compiled and linked into
// one shared object by the bundled TinyCC ("vell-tcc" beside the executable).
#pragma once
#include <cstddef>

// Most source files one build accepts.
constexpr int TCC_MAX_SOURCES = 80;

// The helpers TinyCC may call from generated code, written as "vell_prelude.c"
// into the build folder before every build (no C library is linked into a module).
extern const char TCC_PRELUDE[];

// Compiles sources[0..count) plus the prelude into out_path. Everything the
// compiler prints goes to log_path. True when the compiler ran and exited with 0;
// otherwise false with a one-line message in msg. A failed build leaves no shared
// object behind (the old one is deleted before anything else).
bool tcc_build_module(const char *const *sources, int count, const char *out_path,
                      const char *build_dir, const char *log_path, char *msg, size_t msg_size);
