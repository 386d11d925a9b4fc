// For targets whose reader takes a file: each input is written whole to a file of
// this process's own, named once at start-up.
#pragma once
#include <cstdint>
#include <cstdio>
#include <unistd.h>

// "/tmp/vell-fuzz-<what>-<process id>" into path.
inline void fuzz_file_name(char *path, size_t size, const char *what) {
    snprintf(path, size, "/tmp/vell-fuzz-%s-%d", what, (int)getpid());
}

// The input as the file's whole content; false when the file cannot be made.
inline bool fuzz_file_write(const char *path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    const bool written = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}
