// Child processes: the module build runs the bundled compiler this way.
#pragma once

// Runs argv[0] (no search of PATH) with argv as its arguments; argv ends with a null
// pointer. The child's standard output and error go to log_path (created or
// truncated, mode 0644), or to /dev/null when log_path is null. Blocks until the
// child ends. Returns its exit code 0-255, or -1 when it could not be started, could
// not be waited for, was ended by a signal, or exited with 127 (exec failed).
int proc_run(const char *const *argv, const char *log_path);
