/*
 * Finds disc images in a folder and up to two levels of subfolders, identifies each, and sorts the
 * list: supported games first, then unknown versions, then the rest, by path within each group.
 * scan_folder resets the list, walks the folder, identifies every entry and sorts.
 * scan_add_installed scans the built-games folder into a separate list, appends each supported
 * game whose id the list lacks, marks it installed and sorts again. The entries array grows by
 * doubling in scan_append and is released by scan_free.
 */
#include "launcher/scan.h"
#include "app/log.h"
#include "app/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Subfolders are entered down to this many levels below the scanned folder.
constexpr int SCAN_DEPTH = 2;

scan_entry *scan_append(scan_list *list) {
    if (list->count == list->capacity) {
        // Capacity goes 16, 32, 64, and so on.
        int cap = list->capacity ? list->capacity * 2 : 16;
        auto *grown = (scan_entry *)realloc(list->entries, sizeof(scan_entry) * (size_t)cap);
        // On failure the list is unchanged, and walk_entry drops that image without a message.
        if (!grown) return nullptr;
        list->entries = grown;
        list->capacity = cap;
    }
    scan_entry *e = &list->entries[list->count++];
    memset(e, 0, sizeof *e);
    return e;
}

namespace {
struct walk_ctx {
    scan_list *list;
    const char *folder;
    int depth;
};
} // namespace

static bool walk(const char *folder, scan_list *list, int depth);

static bool walk_entry(const char *name, bool is_dir, void *user) {
    auto *w = static_cast<walk_ctx *>(user);
    // Skips hidden names, which also keeps the walk out of "." and "..".
    if (name[0] == '.') return true;
    char path[FS_PATH_MAX];
    if (!fs_join(path, w->folder, name)) return true;
    if (is_dir) {
        // The scanned folder is depth 0, so subfolders at depths 1 and 2 are listed. A subfolder
        // that cannot be read is ignored rather than failing the scan.
        if (w->depth < SCAN_DEPTH) walk(path, w->list, w->depth + 1);
    } else if (disc_is_image_name(name)) {
        if (scan_entry *e = scan_append(w->list)) strcpy(e->path, path);
    }
    return true;
}

static bool walk(const char *folder, scan_list *list, int depth) {
    walk_ctx w{list, folder, depth};
    return fs_list_dir(folder, walk_entry, &w);
}

static int group(int32_t status) {
    return status == ID_SUPPORTED ? 0 : status == ID_UNKNOWN_VERSION ? 1 : 2;
}

static void sort_entries(scan_list *list) {
    std::stable_sort(list->entries, list->entries + list->count,
                     [](const scan_entry &a, const scan_entry &b) {
                         int ga = group(a.id.status), gb = group(b.id.status);
                         if (ga != gb) return ga < gb;
                         return strcmp(a.path, b.path) < 0;
                     });
}

bool scan_folder(const char *folder, scan_list *list, scan_progress_fn progress, void *user,
                 disc_progress_fn hash_progress) {
    // Only the count is reset; the allocated entries are reused.
    list->count = 0;
    if (!fs_is_dir(folder)) {
        log_msg(LOG_WARN, SUB_LAUNCHER, "games folder not found: %s", folder);
        return false;
    }
    // A folder that exists but cannot be listed is a failed scan, not an empty one.
    if (!walk(folder, list, 0)) {
        log_msg(LOG_WARN, SUB_LAUNCHER, "can't read games folder %s: %s", folder, strerror(errno));
        return false;
    }
    log_msg(LOG_INFO, SUB_LAUNCHER, "found %d cue sheet(s) in %s", list->count, folder);
    for (int i = 0; i < list->count; i++) {
        scan_entry *e = &list->entries[i];
        const char *name = fs_basename(e->path);
        if (progress) progress(i, list->count, name, user);
        // Fills e->id in place, and the sort below orders entries by its status.
        identify_disc(e->path, &e->id, hash_progress, user);
        log_msg(LOG_INFO, SUB_LAUNCHER, "%s -> %s%s%s", name, id_status_name(e->id.status),
                e->id.message[0] ? ": " : "", e->id.message);
    }
    sort_entries(list);
    return true;
}

void scan_add_installed(scan_list *list) {
    const char *built = paths_built_dir();
    if (!built[0] || !fs_is_dir(built)) return;
    scan_list found;
    if (!scan_folder(built, &found, nullptr, nullptr)) return;
    int added = 0;
    for (int i = 0; i < found.count; i++) {
        const scan_entry &f = found.entries[i];
        if (f.id.status != ID_SUPPORTED || !f.id.game) continue;
        bool have = false;
        // Linear search by game id, so a game already present from the games folder is not added
        // twice.
        for (int j = 0; j < list->count && !have; j++)
            have = list->entries[j].id.status == ID_SUPPORTED && list->entries[j].id.game &&
                   strcmp(list->entries[j].id.game->id, f.id.game->id) == 0;
        if (have) continue;
        if (scan_entry *e = scan_append(list)) {
            *e = f;
            e->installed = true;
            added++;
        }
    }
    scan_free(&found);
    if (added > 0) {
        log_msg(LOG_INFO, SUB_LAUNCHER, "%d built game(s) without their original dump", added);
        // Re-sorts only when entries were added, keeping the group order.
        sort_entries(list);
    }
}

void scan_free(scan_list *list) {
    free(list->entries);
    list->entries = nullptr;
    list->count = list->capacity = 0;
}
