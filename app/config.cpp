/*
 * A flat key/value store kept in fixed arrays. config_load fills it from an ini-style text file,
 * and config_get, config_set and config_unset read and edit it in memory. config_save writes it
 * back to a ".tmp" file that is then renamed over the target. Entries keep insertion order, and
 * each lookup is a linear search by key.
 */
#include "app/config.h"
#include "app/fs.h"
#include "app/paths.h"

#include <cctype>
#include <cstring>

void config_init(config *c) {
    memset(c, 0, sizeof *c);
}

static int find(const config *c, const char *key) {
    for (int i = 0; i < c->count; i++)
        if (strcmp(c->names[i], key) == 0) return i;
    return -1;
}

const char *config_get(const config *c, const char *key, const char *def) {
    int i = find(c, key);
    return i < 0 ? def : c->values[i];
}

bool config_set(config *c, const char *key, const char *value) {
    // A value with a newline is refused because config_save writes one "key=value" line per entry;
    // a key already present is overwritten in place and keeps its position.
    if (strlen(key) >= CONFIG_KEY_SIZE || strlen(value) >= CONFIG_VALUE_SIZE || strchr(value, '\n'))
        return false;
    int i = find(c, key);
    if (i < 0) {
        if (c->count >= CONFIG_MAX) return false;
        i = c->count++;
        strcpy(c->names[i], key);
    }
    strcpy(c->values[i], value);
    return true;
}

void config_unset(config *c, const char *key) {
    int i = find(c, key);
    if (i < 0) return;
    // Later entries move down one slot so insertion order survives, then the freed last slot is
    // zeroed.
    for (int j = i + 1; j < c->count; j++) {
        memcpy(c->names[j - 1], c->names[j], CONFIG_KEY_SIZE);
        memcpy(c->values[j - 1], c->values[j], CONFIG_VALUE_SIZE);
    }
    c->count--;
    memset(c->names[c->count], 0, CONFIG_KEY_SIZE);
    memset(c->values[c->count], 0, CONFIG_VALUE_SIZE);
}

// Trims white space at both ends in place; returns the new start.
static char *trim(char *s) {
    while (*s && isspace((unsigned char)*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = 0;
    return s;
}

bool config_load(config *c, const char *path) {
    config_init(c);
    // A missing file is not an error: the store is simply left empty.
    if (!fs_is_file(path)) return true;
    fs_file f(fs_open(path, "r"));
    if (!f) return false;
    char buf[1096]; // lines are read in pieces of at most 1095 bytes
    while (fgets(buf, sizeof buf, f.f)) {
        char *line = trim(buf);
        if (!*line || *line == '#' || *line == ';') continue;
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        config_set(c, trim(line), trim(eq + 1));
    }
    return true;
}

bool config_save(const config *c, const char *path) {
    size_t len = strlen(path);
    // 1019 bytes plus ".tmp" and its terminating NUL (5 bytes) fill exactly FS_PATH_MAX (1024).
    if (len > 1019) return false;
    char tmp[FS_PATH_MAX];
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".tmp", 5);
    fs_file f(fs_open(tmp, "w"));
    if (!f) return false;
    fputs("# VELL settings - written by the launcher/overlay\n", f.f);
    for (int i = 0; i < c->count; i++) fprintf(f.f, "%s=%s\n", c->names[i], c->values[i]);
    if (!f.close()) return false;
    return fs_rename(tmp, path);
}

const char *launcher_config_path() {
    static char path[FS_PATH_MAX];
    // The path is built once and cached, so the data folder must already be settled; a failed join
    // leaves it empty, and the next call tries again.
    if (!path[0] && !fs_join(path, paths_data_dir(), "vell.ini")) path[0] = 0;
    return path;
}
