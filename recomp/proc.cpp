/*
 * Starts a program as a child process, sends its standard output and error to a log file or to
 * /dev/null, then waits for it and turns its wait status into an exit code or -1.
 */
#include "recomp/proc.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int proc_run(const char *const *argv, const char *log_path) {
    if (!argv || !argv[0]) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        int fd = log_path ? open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) break;
        // An interrupted wait is retried; any other wait failure returns -1 without the child
        // having been reaped.
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 127 ? -1 : code;
}
