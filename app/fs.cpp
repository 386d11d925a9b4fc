/*
 * Thin POSIX wrappers for files and folders, plus path-string helpers that treat both '/' and '\\'
 * as separators. Each helper that writes a path uses FS_PATH_MAX-byte buffers and returns false
 * rather than truncating. fs_rename calls the g_fs_before_rename hook first, when one is set.
 */
#include "app/fs.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

static bool is_sep(char c) {
    return c == '/' || c == '\\';
}

FILE *fs_open(const char *path, const char *mode) {
    return fopen(path, mode);
}

bool fs_seek(FILE *f, uint64_t offset) {
    // fseeko takes a signed off_t, so offsets above INT64_MAX are refused before the cast.
    if (!f || offset > (uint64_t)INT64_MAX) return false;
    return fseeko(f, (off_t)offset, SEEK_SET) == 0;
}

int64_t fs_size(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}

bool fs_is_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool fs_is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fs_mkdirs(const char *path) {
    size_t len = strlen(path);
    if (len == 0 || len >= (size_t)FS_PATH_MAX) return false;
    char buf[FS_PATH_MAX];
    memcpy(buf, path, len + 1);
    // Creates each prefix that ends at a separator, e.g. "a/b/c" makes "a" then "a/b". Starting at
    // 1 skips a leading '/', and "C:\" is skipped as a drive. Failures here are ignored; only the
    // final folder decides the result.
    for (size_t i = 1; i < len; i++) {
        if (!is_sep(buf[i])) continue;
        bool drive = i == 2 && buf[1] == ':';
        if (drive) continue;
        char saved = buf[i];
        buf[i] = 0;
        if (!fs_is_dir(buf)) mkdir(buf, 0755);
        buf[i] = saved;
    }
    if (fs_is_dir(path)) return true;
    return mkdir(path, 0755) == 0 || errno == EEXIST;
}

void (*g_fs_before_rename)(const char *from, const char *to) = nullptr;

bool fs_rename(const char *from, const char *to) {
    if (g_fs_before_rename) g_fs_before_rename(from, to);
    return rename(from, to) == 0;
}

bool fs_join(char *dst, const char *base, const char *name) {
    size_t bl = strlen(base), nl = strlen(name);
    bool sep = bl > 0 && !is_sep(base[bl - 1]);
    // Room is needed for the separator and the NUL: base "a" and name "b" take 1+1+2 = 4 bytes for
    // "a/b".
    if (bl + nl + 2 > (size_t)FS_PATH_MAX) return false;
    if (dst != base) memmove(dst, base, bl);
    size_t at = bl;
    if (sep) dst[at++] = '/';
    memmove(dst + at, name, nl);
    dst[at + nl] = 0;
    return true;
}

bool fs_list_dir(const char *folder, fs_list_fn fn, void *user) {
    DIR *d = opendir(folder);
    if (!d) return false;
    char path[FS_PATH_MAX];
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        // Entries whose full path does not fit are skipped; a false return from fn stops the walk,
        // and the result is still true.
        if (!fs_join(path, folder, e->d_name)) continue;
        if (!fn(e->d_name, fs_is_dir(path), user)) break;
    }
    closedir(d);
    return true;
}

bool fs_dirname(char *dst, const char *path) {
    size_t len = strlen(path);
    if (len >= (size_t)FS_PATH_MAX) return false;
    size_t i = len;
    while (i > 0 && !is_sep(path[i - 1])) i--;
    if (i == 0) {
        strcpy(dst, ".");
        return true;
    }
    // i - 1 is the last separator; keep it, then drop trailing separators
    // but never the first character.
    size_t n = i;
    while (n > 1 && is_sep(path[n - 1])) n--;
    memmove(dst, path, n);
    dst[n] = 0;
    return true;
}

const char *fs_basename(const char *path) {
    const char *b = path;
    for (const char *p = path; *p; p++)
        if (is_sep(*p)) b = p + 1;
    return b;
}

bool fs_has_ext(const char *path, const char *ending) {
    size_t pl = strlen(path), el = strlen(ending);
    if (el > pl) return false;
    const char *p = path + pl - el;
    for (size_t i = 0; i < el; i++)
        if (tolower((unsigned char)p[i]) != tolower((unsigned char)ending[i])) return false;
    return true;
}

bool fs_exe_dir(char *dst) {
    char buf[FS_PATH_MAX];
    // readlink does not add a NUL, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buf, FS_PATH_MAX - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    return fs_dirname(dst, buf);
}
