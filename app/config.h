// Settings store: up to CONFIG_MAX key/value pairs kept in insertion order,
// loaded from and saved to "vell.ini" whole.
#pragma once

constexpr int CONFIG_MAX = 128;
constexpr int CONFIG_KEY_SIZE = 64;
constexpr int CONFIG_VALUE_SIZE = 1024;

struct config {
    int count;
    char names[CONFIG_MAX][CONFIG_KEY_SIZE];
    char values[CONFIG_MAX][CONFIG_VALUE_SIZE];
};

void config_init(config *c);
bool config_load(config *c, const char *path);
const char *config_get(const config *c, const char *key, const char *def);
bool config_set(config *c, const char *key, const char *value);
void config_unset(config *c, const char *key);
bool config_save(const config *c, const char *path);
// The settings file's path in the data folder; empty when it does not fit.
const char *launcher_config_path();
