// Ctrl-C and termination requests for long commands: the signal only raises a
// flag, and the work stops at its next safe point, removes what it had half
// written and ends with exit code 130.
#pragma once

constexpr int APP_EXIT_INTERRUPTED = 130;

// Installs the handler of SIGINT and SIGTERM (system calls restart, so reads and
// writes in progress finish).
void app_catch_interrupts();
// True once SIGINT or SIGTERM has arrived.
bool app_interrupted();
