// Process-wide logger: a text log and a JSON-lines log in the log folder, the
// previous run's files kept with ".1" appended, errors and warnings echoed to
// standard error.
#pragma once
#include <cstdint>

enum log_level : uint32_t {
    LOG_ERROR = 0,
    LOG_WARN = 1,
    LOG_INFO = 2,
    LOG_DEBUG = 3,
    LOG_TRACE = 4
};

enum log_sub : uint32_t {
    SUB_CORE = 0,
    SUB_DISC,
    SUB_LAUNCHER,
    SUB_CPU,
    SUB_VDP1,
    SUB_VDP2,
    SUB_SCSP,
    SUB_CD,
    SUB_INPUT,
    SUB_HOOKS,
    SUB_IO,
    SUB_BIOS,
    SUB_SCU,
    SUB_SMPC,
    SUB_COUNT
};

extern const char *const LEVEL_NAMES[5];
extern const char *const SUB_NAMES[SUB_COUNT];

bool log_open(const char *folder);
void log_close();
void log_set_level(uint32_t level);
uint32_t log_level_now();
void log_set_echo(bool echo);
bool log_enable_traces(const char *list);
bool log_trace_on(uint32_t sub);
void log_msg(uint32_t level, uint32_t sub, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
