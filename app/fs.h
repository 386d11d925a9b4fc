// File-system helpers: every path in the program is a byte string of at most
// FS_PATH_MAX - 1 characters; helpers that build a path refuse rather than cut.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int FS_PATH_MAX = 1024;

FILE *fs_open(const char *path, const char *mode);
bool fs_seek(FILE *f, uint64_t offset);
int64_t fs_size(const char *path);
bool fs_is_file(const char *path);
bool fs_is_dir(const char *path);
bool fs_mkdirs(const char *path);
bool fs_rename(const char *from, const char *to);
// Test seam: called by fs_rename just before it renames (lets a test stop a
// save between writing the ".tmp" file and putting it in place).
extern void (*g_fs_before_rename)(const char *from, const char *to);
// dst may be the same buffer as base. dst must hold FS_PATH_MAX bytes.
bool fs_join(char *dst, const char *base, const char *name);
using fs_list_fn = bool (*)(const char *name, bool is_dir, void *user);
bool fs_list_dir(const char *folder, fs_list_fn fn, void *user);
bool fs_dirname(char *dst, const char *path);
const char *fs_basename(const char *path);
bool fs_has_ext(const char *path, const char *ending);
bool fs_exe_dir(char *dst);

// Closes a stream when it goes out of scope.
struct fs_file {
    FILE *f = nullptr;
    fs_file() = default;
    explicit fs_file(FILE *file) : f(file) {}
    fs_file(const fs_file &) = delete;
    fs_file &operator=(const fs_file &) = delete;
    ~fs_file() {
        if (f) fclose(f);
    }
    explicit operator bool() const { return f != nullptr; }
    // Closes now and reports whether everything reached the file.
    bool close() {
        FILE *file = f;
        f = nullptr;
        return file && fclose(file) == 0;
    }
};
