#include "app/paths.h"
#include "app/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static char g_data[FS_PATH_MAX];
static char g_logs[FS_PATH_MAX];
static char g_built[FS_PATH_MAX];
static char g_root[FS_PATH_MAX];
static char g_games[FS_PATH_MAX];
static char g_passed_over[FS_PATH_MAX];
static bool g_portable;

static bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// R = E without its last component and the separators before it.
static bool parent_of(char *dst, const char *e) {
    size_t n = strlen(e);
    while (n > 0 && is_sep(e[n - 1])) n--;
    while (n > 0 && !is_sep(e[n - 1])) n--;
    while (n > 0 && is_sep(e[n - 1])) n--;
    if (n == 0) {
        if (!is_sep(e[0])) return false;
        strcpy(dst, "/");
        return true;
    }
    memcpy(dst, e, n);
    dst[n] = 0;
    return true;
}

static void detect_installed(const char *exe_dir) {
    g_root[0] = g_games[0] = 0;
    char root[FS_PATH_MAX], libs[FS_PATH_MAX], games[FS_PATH_MAX];
    if (!parent_of(root, exe_dir)) return;
    if (!fs_join(libs, root, "libs") || !fs_join(games, root, "games")) return;
    if (!fs_is_dir(libs) || !fs_is_dir(games)) return;
    strcpy(g_root, root);
    strcpy(g_games, games);
}

static bool use_folder(const char *folder) {
    if (strlen(folder) >= (size_t)FS_PATH_MAX) return false;
    strcpy(g_data, folder);
    g_portable = false;
    return fs_join(g_built, g_data, "generated");
}

// A folder chosen by vell itself (portable.txt, the installed layout) lies in or
// beside the program's own folder, which a packaged copy cannot write. It is used
// only when it exists or can be made, and can be written; otherwise it is passed
// over for the user's folders.
static bool usable_own_folder(const char *dir) {
    if (fs_mkdirs(dir) && fs_is_dir(dir) && access(dir, W_OK) == 0) return true;
    snprintf(g_passed_over, sizeof g_passed_over, "%s", dir);
    return false;
}

static bool use_user_folder() {
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg) {
        if (!fs_join(g_data, xdg, "vell")) return false;
    } else if (home && *home) {
        if (!fs_join(g_data, home, ".local/share/vell")) return false;
    } else {
        return false;
    }
    g_portable = false;
    return fs_join(g_built, g_data, "generated");
}

static bool settle_data(bool portable, const char *data, bool exe_known, const char *exe) {
    if (data && *data) return use_folder(data);
    const char *v = getenv("MORVANE_DATA");
    if (v && *v) return use_folder(v);
    char marker[FS_PATH_MAX];
    bool marked = !portable && exe_known && fs_join(marker, exe, "portable.txt") &&
                  fs_is_file(marker);
    if (portable || marked) {
        if (!exe_known || !fs_join(g_data, exe, "data")) return false;
        // --portable asks for this folder: it fails rather than go elsewhere.
        if (portable || usable_own_folder(g_data)) {
            g_portable = true;
            return fs_join(g_built, g_data, "generated");
        }
    } else if (g_root[0]) {
        if (!fs_join(g_data, g_root, "recompiled")) return false;
        if (usable_own_folder(g_data)) {
            g_portable = false;
            strcpy(g_built, g_data);
            return true;
        }
    }
    return use_user_folder();
}

// Creates a folder with its parents; false with the folder and the reason in f.
static bool make_folder(const char *dir, paths_failure *f) {
    errno = 0;
    if (fs_mkdirs(dir) && fs_is_dir(dir)) return true;
    int e = errno;
    if (e == 0 || e == EEXIST) e = ENOTDIR; // something that is not a folder is in the way
    if (f) {
        snprintf(f->folder, sizeof f->folder, "%s", dir);
        f->reason = strerror(e);
    }
    return false;
}

bool paths_init(bool portable, const char *data, paths_failure *failure) {
    if (failure) *failure = paths_failure{};
    g_data[0] = g_logs[0] = g_built[0] = g_passed_over[0] = 0;
    char exe[FS_PATH_MAX];
    bool exe_known = fs_exe_dir(exe);
    if (exe_known)
        detect_installed(exe);
    else
        g_root[0] = g_games[0] = 0;
    if (!settle_data(portable, data, exe_known, exe) || !fs_join(g_logs, g_data, "logs")) {
        // Either a folder was chosen whose path does not fit, or there was none.
        auto set = [](const char *v) { return v && *v; };
        const bool user = set(getenv("XDG_DATA_HOME")) || set(getenv("HOME"));
        const bool chosen = g_passed_over[0] ? user
                                             : set(data) || set(getenv("MORVANE_DATA")) ||
                                                   portable || g_root[0] || user;
        if (failure)
            failure->reason =
                chosen ? "its path is too long" : "no folder to use (set HOME or pass --data)";
        return false;
    }
    return make_folder(g_data, failure) && make_folder(g_logs, failure);
}

bool paths_is_portable() {
    return g_portable;
}
const char *paths_data_dir() {
    return g_data;
}
const char *paths_log_dir() {
    return g_logs;
}
const char *paths_built_dir() {
    return g_built;
}
const char *paths_passed_over() {
    return g_passed_over[0] ? g_passed_over : nullptr;
}
const char *paths_games_dir() {
    return g_games[0] ? g_games : nullptr;
}
