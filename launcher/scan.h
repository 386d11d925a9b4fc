// Games-folder scan: finds the disc images in a folder, identifies each and sorts them.
#pragma once
#include "app/fs.h"
#include "disc/identify.h"

struct scan_entry {
    char path[FS_PATH_MAX];
    disc_id id;
    bool installed; // a built game found in the built-games folder, not in the games folder
};

struct scan_list {
    scan_entry *entries = nullptr;
    int count = 0;
    int capacity = 0;
};

// Called before each identification with (index, count, the image's file name).
using scan_progress_fn = void (*)(int index, int count, const char *name, void *user);

// hash_progress, when given, follows the hashing of each image (same user value).
bool scan_folder(const char *folder, scan_list *list, scan_progress_fn progress, void *user,
                 disc_progress_fn hash_progress = nullptr);
void scan_add_installed(scan_list *list);
// A new zero-filled entry at the end of the list; null when out of memory.
scan_entry *scan_append(scan_list *list);
void scan_free(scan_list *list);
