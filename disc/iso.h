// The ISO 9660 file system of a data track, read once into a flat table.
//
// Table order: the root directory's entries in record order, then for each of
// those that is a directory, its own entries as one block followed by the blocks
// of its subdirectories, depth first.
#pragma once
#include "disc/disc.h"

#include <cstdint>

constexpr int ISO_MAX_FILES = 4096;
constexpr int ISO_PATH_MAX = 128;

struct iso_file {
    char path[ISO_PATH_MAX]; // from the root, each level introduced by "/", case as stored
    uint32_t lba;            // first sector, counted from the track's INDEX 01
    uint32_t size;           // bytes
    bool is_dir;
    int32_t dir_index; // position among its directory's recorded entries, from 0
};

struct iso {
    struct disc *disc; // not owned
    int32_t track_index;
    char volume_id[33];
    int32_t file_count;
    iso_file *files; // ISO_MAX_FILES entries, owned
};

bool iso_open(iso *t, struct disc *d, int track_index, char *err, size_t err_size);
void iso_close(iso *t);
const iso_file *iso_find(const iso *t, const char *path);
const iso_file *iso_first_root_file(const iso *t);
bool iso_read(const iso *t, const iso_file *f, uint32_t offset, void *out, uint32_t count);
