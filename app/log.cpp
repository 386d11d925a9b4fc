#include "app/log.h"
#include "app/fs.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char *const LEVEL_NAMES[5] = {"error", "warn", "info", "debug", "trace"};
const char *const SUB_NAMES[SUB_COUNT] = {"core", "disc", "launcher", "cpu",   "vdp1",
                                          "vdp2", "scsp", "cd",       "input", "hooks",
                                          "io",   "bios", "scu",      "smpc"};

static uint32_t g_level = LOG_INFO;
static uint32_t g_traces = 0;
static bool g_echo = true;
static FILE *g_txt = nullptr;
static FILE *g_json = nullptr;

// Every running process holds a shared lock on this file in the log folder while
// its logs are open; rotating needs it alone, so no process rotates the files
// another one is still writing (that one appends to them instead).
static int g_lock_fd = -1;

// Takes the lock of the log folder; true when no other process holds it, that is
// when the files may be rotated.
static bool lock_logs(const char *folder) {
    char path[FS_PATH_MAX];
    if (!fs_join(path, folder, "vell.lock")) return true;
    g_lock_fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (g_lock_fd < 0) return true; // no lock to be had: behave as a lone process
    if (flock(g_lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    // Another process is running; wait only for one that is rotating right now.
    while (flock(g_lock_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return false;
}

// Keeps exactly one older generation under ".1", then starts the file anew; without
// rotate, adds to the file as it is.
static FILE *open_rotated(const char *folder, const char *name, bool rotate) {
    char path[FS_PATH_MAX];
    if (!fs_join(path, folder, name)) return nullptr;
    if (!rotate) return fs_open(path, "a");
    size_t len = strlen(path);
    if (fs_is_file(path) && len <= 1020) {
        char old[FS_PATH_MAX];
        memcpy(old, path, len);
        memcpy(old + len, ".1", 3);
        fs_rename(path, old);
    }
    return fs_open(path, "w");
}

bool log_open(const char *folder) {
    log_close();
    if (!fs_mkdirs(folder)) return false;
    const bool alone = lock_logs(folder);
    g_txt = open_rotated(folder, "vell.log", alone);
    g_json = open_rotated(folder, "vell.jsonl", alone);
    if (alone && g_lock_fd >= 0) flock(g_lock_fd, LOCK_SH); // let others in, to append
    return g_txt && g_json;
}

void log_close() {
    if (g_txt) fclose(g_txt);
    if (g_json) fclose(g_json);
    g_txt = g_json = nullptr;
    if (g_lock_fd >= 0) close(g_lock_fd);
    g_lock_fd = -1;
}

void log_set_level(uint32_t level) {
    g_level = level;
}
uint32_t log_level_now() {
    return g_level;
}
void log_set_echo(bool echo) {
    g_echo = echo;
}

bool log_enable_traces(const char *list) {
    bool ok = true;
    const char *p = list;
    while (*p) {
        const char *end = strchr(p, ',');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        bool known = false;
        if (n == 3 && memcmp(p, "all", 3) == 0) {
            g_traces = 0x3FFF;
            known = true;
        }
        for (uint32_t s = 0; s < SUB_COUNT && !known; s++) {
            if (strlen(SUB_NAMES[s]) == n && memcmp(SUB_NAMES[s], p, n) == 0) {
                g_traces |= 1u << s;
                known = true;
            }
        }
        if (!known) ok = false;
        if (!end) break;
        p = end + 1; // a comma at the very end ends the list here
    }
    if (g_traces != 0 && g_level <= LOG_DEBUG) g_level = LOG_TRACE;
    return ok;
}

bool log_trace_on(uint32_t sub) {
    return sub < 32 && (g_traces >> sub) & 1u;
}

// Appends the JSON-escaped message; out must hold 6 bytes per input byte.
static size_t json_escape(char *out, const char *s) {
    static const char HEX[] = "0123456789abcdef";
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        char esc = 0;
        switch (*p) {
        case '\t': esc = 't'; break;
        case '\n': esc = 'n'; break;
        case '\r': esc = 'r'; break;
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        }
        if (esc) {
            out[n++] = '\\';
            out[n++] = esc;
        } else if (*p < 0x20) {
            memcpy(out + n, "\\u00", 4);
            out[n + 4] = HEX[*p >> 4];
            out[n + 5] = HEX[*p & 15];
            n += 6;
        } else {
            out[n++] = (char)*p;
        }
    }
    return n;
}

void log_msg(uint32_t level, uint32_t sub, const char *fmt, ...) {
    if (level > g_level) return;
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);

    char when[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tmv);

    const char *lvl = level < 5 ? LEVEL_NAMES[level] : "trace";
    const char *sn = sub < SUB_COUNT ? SUB_NAMES[sub] : "core";
    if (g_txt) {
        fprintf(g_txt, "%s [%-5s] %-8s %s\n", when, lvl, sn, msg);
        fflush(g_txt);
    }
    if (g_json) {
        // Build the whole line first so one stream call writes it.
        static thread_local char line[2048 * 6 + 128];
        int head = snprintf(line, 128, "{\"t\":\"%s\",\"lvl\":\"%s\",\"sub\":\"%s\",\"msg\":\"",
                            when, lvl, sn);
        size_t n = (size_t)head + json_escape(line + head, msg);
        memcpy(line + n, "\"}\n", 3);
        fwrite(line, 1, n + 3, g_json);
        fflush(g_json);
    }
    if (g_echo && level <= LOG_WARN) fprintf(stderr, "[%s] %s: %s\n", lvl, sn, msg);
}
