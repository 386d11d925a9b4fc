// Shared test helpers: temporary folders, small file I/O and running the built
// program as a child process with a chosen environment.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testkit {

// A fresh folder under /tmp, removed with everything in it when the object dies.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &data);
bool exists(const std::string &path);
void make_dirs(const std::string &path);

struct run_result {
    int code = -1; // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

struct run_opts {
    std::vector<std::string> args;                        // after the program name
    std::vector<std::pair<std::string, std::string>> env; // set (empty value: set empty)
    std::vector<std::string> unset;                       // removed from the environment
    std::string exe;                                      // default: the built vell
    std::string cwd;                                      // default: current folder
    std::string stdin_data;
    bool as_nobody = false; // run as an unprivileged user so file permissions apply to root too
};

// Runs the program; HOME, XDG_DATA_HOME and MORVANE_DATA start removed so that a
// test never touches the real user's folders unless it sets them.
run_result run(const run_opts &o);

// Compares text with the reference file at path (relative to the source tree).
// With VELL_RECORD_GOLDEN set in the environment it writes the file instead, so a
// deliberate change of output is one run and a reviewable diff:
//   VELL_RECORD_GOLDEN=1 ctest -R <tests>; git diff tests/
// Returns whether the text matched (or was recorded), with a message for the test.
bool golden_matches(const std::string &path, const std::string &text, std::string *why);

// Starts the program like run, in the background, with standard output and error
// into the file `output`; the child's process id (for signals), to end with finish.
int start(const run_opts &o, const std::string &output);
// Waits for a started program: its exit status, or -1 when it did not exit normally.
int finish(int pid);

// Output of a shell command (for independent tools such as sha1sum).
std::string shell(const std::string &cmd, int *status = nullptr);

} // namespace testkit
