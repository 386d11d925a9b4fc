#include "app/boot_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<boot_press> boot_parse_input(const char *text) {
    std::vector<boot_press> out;
    const char *p = text;
    while (p && *p) {
        boot_press e{1, 0, 0, 0};
        char *end;
        unsigned long first = strtoul(p, &end, 10);
        if (end == p) break;
        if (*end == '@') {
            e.player = first;
            p = end + 1;
            first = strtoul(p, &end, 10);
            if (end == p) break;
        }
        e.from = e.to = first;
        if (*end == '-') {
            p = end + 1;
            e.to = strtoul(p, &end, 10);
            if (end == p) break;
        }
        if (*end != ':') break;
        p = end + 1;
        e.mask = strtoul(p, &end, 16);
        if (end == p || (*end != ',' && *end != '\0')) break;
        out.push_back(e);
        if (*end == '\0') break;
        p = end + 1;
    }
    return out;
}

std::vector<boot_poke> boot_parse_pokes(const char *text) {
    std::vector<boot_poke> out;
    const char *p = text;
    while (p && *p) {
        boot_poke e{};
        if (sscanf(p, "%lu:%lx=%lx", &e.frame, &e.address, &e.value) == 3) out.push_back(e);
        const char *comma = strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

int boot_parse_watch_list(const char *text, uint32_t out[BOOT_WATCH_MAX]) {
    int n = 0;
    const char *p = text;
    while (n < BOOT_WATCH_MAX && p && *p) {
        char *end;
        const unsigned long v = strtoul(p, &end, 16);
        if (end == p) break;
        out[n++] = uint32_t(v);
        if (*end != ',') break;
        p = end + 1;
    }
    return n;
}

bool boot_parse_state_save(const char *text, unsigned long *frame, const char **path) {
    if (!text || *text < '0' || *text > '9') return false;
    char *end;
    *frame = strtoul(text, &end, 10);
    if (*end != ':' || !end[1]) return false;
    *path = end + 1;
    return true;
}
