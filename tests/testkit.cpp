/*
 * Test helpers that make and remove temporary folders, read and write whole files, and run the
 * built program as a child process. run forks with three pipes, writes stdin_data and closes it,
 * then polls standard output and error until both reach end of file before reaping the child.
 * start instead sends both streams into one file and returns the pid, which finish reaps. Both
 * reach exec_child, which removes HOME, XDG_DATA_HOME and MORVANE_DATA before applying the
 * options. golden_matches compares text with a file in the source tree, or writes that file when
 * VELL_RECORD_GOLDEN is set.
 */
#include "testkit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testkit {

temp_dir::temp_dir() {
    char tmpl[] = "/tmp/vell-test-XXXXXX";
    char *p = mkdtemp(tmpl);
    // If mkdtemp fails the path falls back to /tmp, which the destructor recognises and leaves in
    // place.
    path = p ? p : "/tmp";
}

temp_dir::~temp_dir() {
    if (path == "/tmp") return;
    std::error_code ec;
    // Undo any permission changes a test made so everything can be removed.
    std::filesystem::path root(path);
    // Errors go into ec, so a folder that cannot be entered is skipped instead of throwing from
    // the destructor.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner read, write and search to each folder lets remove_all list and unlink its
        // contents.
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root, ec);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << f.rdbuf();
    return ss.str();
}

bool write_file(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    // The stream state covers both the open and the write.
    return (bool)f;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

void make_dirs(const std::string &path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// In the child: the environment, folder, user and program of the options.
[[noreturn]] static void exec_child(const run_opts &o) {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("MORVANE_DATA");
    // Unsetting runs before setting, so a name listed in both ends up set.
    for (auto &u : o.unset) unsetenv(u.c_str());
    for (auto &[k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    // The distinct exit codes tell a failed chdir (126), a failed switch to user and group 65534
    // (125) and a failed exec (127) apart; the group is changed first, because after setuid the
    // process may no longer change it.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.as_nobody && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    std::string exe = o.exe.empty() ? VELL_EXE : o.exe;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (auto &a : o.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

run_result run(const run_opts &o) {
    int outp[2], errp[2], inp[2];
    // On failure the default result is returned, with code -1 and empty output.
    if (pipe(outp) || pipe(errp) || pipe(inp)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // The child closes the parent's pipe ends so that end of file can reach both sides.
        dup2(inp[0], 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(inp[1]);
        close(outp[0]);
        close(errp[0]);
        exec_child(o);
    }
    close(inp[0]);
    close(outp[1]);
    close(errp[1]);
    if (!o.stdin_data.empty()) {
        ssize_t w = write(inp[1], o.stdin_data.data(), o.stdin_data.size());
        (void)w;
    }
    // Closing the write end gives the child end of file on its standard input.
    close(inp[1]);
    run_result r;
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        // An interrupted poll simply retries; any other error stops reading.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; i++) {
            // POLLHUP and POLLERR are included so that read returns 0 and the stream gets closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            } else {
                (i == 0 ? r.out : r.err).append(buf, (size_t)n);
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string shell(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool golden_matches(const std::string &path, const std::string &text, std::string *why) {
    const std::string full = std::string(VELL_SOURCE_DIR) + "/" + path;
    if (getenv("VELL_RECORD_GOLDEN")) {
        if (write_file(full, text)) return true;
        *why = "cannot record " + full;
        return false;
    }
    if (!exists(full)) {
        *why = full + " is missing; record it with VELL_RECORD_GOLDEN=1";
        return false;
    }
    // The comparison is exact, byte for byte; on a mismatch the message carries the whole new
    // text.
    if (read_file(full) == text) return true;
    *why = "differs from " + path +
           " (re-record with VELL_RECORD_GOLDEN=1 and review the diff):\n" + text;
    return false;
}

int start(const run_opts &o, const std::string &output) {
    pid_t pid = fork();
    if (pid == 0) {
        // Standard input comes from /dev/null, and output and error share one truncated file.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        if (fd < 0 || null < 0) _exit(126);
        dup2(null, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        exec_child(o);
    }
    return pid;
}

int finish(int pid) {
    int st = 0;
    // This also returns -1 when waitpid fails.
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace testkit
