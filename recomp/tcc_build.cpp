/*
 * Builds one module's shared object with the bundled compiler. tcc_read_file_list turns the
 * module's list file into source paths joined to its folder. tcc_build_module then deletes any
 * earlier output and finds the compiler and its include folders beside the executable. It writes
 * the prelude into the build folder and runs the compiler over the sources followed by the
 * prelude, with no standard headers or libraries. Failures come back as false, and
 * tcc_build_module also leaves a one-line message.
 */
#include "recomp/tcc_build.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/fs.h"
#include "recomp/proc.h"

// The build passes -nostdlib, so memcpy, memmove and memset that generated code may call are
// defined here. memmove copies backwards when the destination lies above the source, so
// overlapping ranges are not overwritten before they are read.
const char TCC_PRELUDE[] =
    "/* Helpers TinyCC may call from generated code: no C library is linked. Written by "
    "VELL. */\n"
    "typedef __SIZE_TYPE__ size_t;\n"
    "void *memcpy(void *d, const void *s, size_t n)\n"
    "{ unsigned char *a = d; const unsigned char *b = s; while (n--) *a++ = *b++; return d; }\n"
    "void *memmove(void *d, const void *s, size_t n)\n"
    "{ unsigned char *a = d; const unsigned char *b = s;\n"
    "  if (a < b) { while (n--) *a++ = *b++; } else { a += n; b += n; while (n--) *--a = *--b; "
    "} return d; }\n"
    "void *memset(void *d, int c, size_t n) { unsigned char *a = d; while (n--) *a++ = "
    "(unsigned char)c; return d; }\n"
    "#ifdef _WIN32\n"
    "int _dllstart(void *h, unsigned long reason, void *reserved)\n"
    "{ (void)h; (void)reason; (void)reserved; return 1; }\n"
    "#endif\n";

// Writes text only when a buffer was given, and always returns false, so a caller can return its
// result directly.
static bool fail(char *msg, size_t size, const char *text) {
    if (msg && size) snprintf(msg, size, "%s", text);
    return false;
}

// "-B" or "-I" glued to a folder, as one argument.
static bool option_path(char *dst, const char *opt, const char *path) {
    // snprintf returns the length it wanted; a result of FS_PATH_MAX or more means the option and
    // folder did not fit with their NUL.
    return snprintf(dst, FS_PATH_MAX, "%s%s", opt, path) < FS_PATH_MAX;
}

bool tcc_read_file_list(const char *src_dir, const char *module, tcc_sources *out) {
    out->count = 0;
    char name[FS_PATH_MAX], list_path[FS_PATH_MAX];
    snprintf(name, sizeof name, "gen_%s.files", module);
    if (!fs_join(list_path, src_dir, name)) return false;
    fs_file f(fs_open(list_path, "rb"));
    if (!f) return false;
    char line[TCC_LIST_LINE + 1];
    int len = 0;
    bool more = true;
    // Stops at the end of the list or once TCC_LIST_LINES paths were accepted. Empty or unjoinable
    // lines do not count towards that limit.
    while (more && out->count < TCC_LIST_LINES) {
        const int c = fgetc(f.f);
        if (c != EOF && c != '\n') {
            if (len < TCC_LIST_LINE) line[len++] = (char)c; // the rest of a long line is dropped
            continue;
        }
        // A last line without a newline is still taken, because EOF ends it before the loop stops.
        more = c != EOF;
        while (len > 0 && line[len - 1] == '\r') len--;
        line[len] = 0;
        char *path = out->path[out->count].data();
        if (len > 0 && fs_join(path, src_dir, line)) out->ptr[out->count++] = path;
        len = 0;
    }
    return true;
}

bool tcc_build_module(const char *const *sources, int count, const char *out_path,
                      const char *build_dir, const char *log_path, char *msg, size_t msg_size) {
    // Whatever goes wrong below, no shared object of an earlier build may stay behind
    // to be loaded in place of this one.
    if (out_path) remove(out_path);
    if (count > TCC_MAX_SOURCES) return fail(msg, msg_size, "too many source files");
    // A negative count is treated as no sources, so only the prelude is compiled.
    if (count < 0) count = 0;

    char exe_dir[FS_PATH_MAX], cc[FS_PATH_MAX], lib[FS_PATH_MAX];
    char inc[FS_PATH_MAX], vell_inc[FS_PATH_MAX];
    if (!fs_exe_dir(exe_dir) || !fs_join(cc, exe_dir, "vell-tcc") ||
        !fs_join(lib, exe_dir, "tcc") || !fs_join(inc, lib, "include") ||
        !fs_join(vell_inc, lib, "vell"))
        return fail(msg, msg_size, "can't locate VELL's folder");
    char opt_b[FS_PATH_MAX], opt_inc[FS_PATH_MAX], opt_vell[FS_PATH_MAX];
    if (!option_path(opt_b, "-B", lib) || !option_path(opt_inc, "-I", inc) ||
        !option_path(opt_vell, "-I", vell_inc))
        return fail(msg, msg_size, "can't locate VELL's folder");

    if (!fs_is_file(cc)) {
        snprintf(msg, msg_size, "the bundled compiler (%s) is missing next to vell", "vell-tcc");
        return false;
    }

    char prelude[FS_PATH_MAX];
    bool written = false;
    if (fs_join(prelude, build_dir, "vell_prelude.c")) {
        fs_file f(fs_open(prelude, "wb"));
        if (f) {
            size_t len = sizeof TCC_PRELUDE - 1;
            // The build needs both the write and the close to succeed, since close can fail to
            // flush buffered data. The array's trailing NUL is not written.
            written = fwrite(TCC_PRELUDE, 1, len, f.f) == len;
            written = f.close() && written;
        }
    }
    if (!written) {
        snprintf(msg, msg_size, "can't write the prelude in %.400s", build_dir);
        return false;
    }

    std::vector<const char *> argv;
    // The 12 extra slots hold the nine fixed arguments, the prelude and the closing null pointer.
    argv.reserve(static_cast<size_t>(count) + 12);
    for (const char *a : {(const char *)cc, (const char *)opt_b, "-nostdinc", "-nostdlib",
                          "-shared", (const char *)opt_inc, (const char *)opt_vell, "-o", out_path})
        argv.push_back(a);
    for (int i = 0; i < count; i++) argv.push_back(sources[i]);
    argv.push_back(prelude);
    argv.push_back(nullptr);

    int code = proc_run(argv.data(), log_path);
    if (code != 0) {
        snprintf(msg, msg_size, "compiler exit code %d (see %.400s)", code, log_path);
        return false;
    }
    return true;
}
