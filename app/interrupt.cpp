/*
 * Turns SIGINT and SIGTERM into a flag that long-running work polls through app_interrupted.
 */
#include "app/interrupt.h"

#include <csignal>

static volatile sig_atomic_t g_interrupted = 0;

// Only sets the flag; nothing else runs inside the signal handler.
static void on_signal(int) {
    g_interrupted = 1;
}

void app_catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool app_interrupted() {
    return g_interrupted != 0;
}
