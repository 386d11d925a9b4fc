// Module build: the bundled compiler beside the test executables (the build copies
// it there as it does beside vell), the prelude, the argument vector and every
// failure message.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "recomp/proc.h"
#include "recomp/tcc_build.h"
#include "testkit.h"

using testkit::read_file;
using testkit::shell;
using testkit::temp_dir;
using testkit::write_file;

namespace {

// The build folder, where the test executables, the bundled compiler and its tcc folder sit.
const std::string BUILD = VELL_BUILD_DIR;

struct build_result {
    bool ok;
    std::string msg;
};

// Hands tcc_build_module pointers into `sources`, which stay valid for the call because the vector
// outlives it. The message comes back through a 512-byte buffer.
build_result build(const std::vector<std::string> &sources, const std::string &out,
                   const std::string &dir, const std::string &log) {
    std::vector<const char *> argv;
    for (const auto &s : sources) argv.push_back(s.c_str());
    char msg[512] = "";
    bool ok = tcc_build_module(argv.data(), static_cast<int>(argv.size()), out.c_str(), dir.c_str(),
                               log.c_str(), msg, sizeof msg);
    return {ok, msg};
}

// Runs the probe copied into a folder of its own, beside whatever compiler the test
// put there.
std::string probe(const temp_dir &t, const std::string &args) {
    // stderr is merged into the result, so the returned text is exactly the line the probe prints,
    // "ok" or the failure message.
    return shell("cd " + t.path + " && ./tcc_probe " + args + " 2>&1");
}

// The probe looks for vell-tcc in its own folder, so each test copies it into a fresh folder and
// puts a missing, broken or scripted compiler beside it.
void copy_probe(const temp_dir &t) {
    shell("cp " + BUILD + "/recomp_tcc_probe " + t.path + "/tcc_probe");
}

} // namespace

// rfind(..., 0) returning 0 checks that the prelude begins with its header comment line.
TEST(tcc_build, prelude_is_the_exact_709_bytes) {
    std::string p = TCC_PRELUDE;
    EXPECT_EQ(p.size(), 709u);
    EXPECT_EQ(p.rfind("/* Helpers TinyCC may call from generated code: no C library is linked. "
                      "Written by VELL. */\n",
                      0),
              0u);
    EXPECT_EQ(p.back(), '\n');
    EXPECT_NE(p.find("void *memmove(void *d, const void *s, size_t n)\n"), std::string::npos);
}

// A stale vell_prelude.c in the folder must be overwritten with TCC_PRELUDE. The module is loaded
// with RTLD_NOW so that any unresolved symbol fails at dlopen. vell_answer(5) sets b[5] = 3 and
// returns 3 * 14 = 42.
TEST(tcc_build, module_compiles_loads_and_runs) {
    temp_dir t;
    write_file(t / "a.c",
               "int vell_answer(int x) { char b[64] = {0}; b[x] = 3; return b[x] * 14; }\n");
    write_file(t / "vell_prelude.c", "stale prelude that must be replaced\n");
    auto r = build({t / "a.c"}, t / "m.so", t.path, t / "m.log");
    ASSERT_TRUE(r.ok) << r.msg << read_file(t / "m.log");
    EXPECT_EQ(read_file(t / "vell_prelude.c"), std::string(TCC_PRELUDE));
    void *lib = dlopen((t / "m.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto fn = reinterpret_cast<int (*)(int)>(dlsym(lib, "vell_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(5), 42);
}

TEST(tcc_build, eighty_sources_are_compiled_eighty_one_are_refused) {
    temp_dir t;
    std::vector<std::string> src;
    for (int i = 0; i < 81; i++) {
        src.push_back(t / std::string("s").append(std::to_string(i)).append(".c"));
        write_file(src.back(),
                   "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n");
    }
    std::vector<std::string> eighty(src.begin(), src.begin() + 80);
    auto r = build(eighty, t / "m.so", t.path, t / "m.log");
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_TRUE(testkit::exists(t / "m.so"));

    // Removing the prelude that the first build wrote lets the refused 81-source build be seen
    // writing nothing, and the module from the first build must be deleted too.
    remove((t / "vell_prelude.c").c_str());
    r = build(src, t / "m.so", t.path, t / "m.log");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "too many source files");
    EXPECT_FALSE(testkit::exists(t / "vell_prelude.c")) << "the compiler must not be prepared";
    EXPECT_FALSE(testkit::exists(t / "m.so")) << "no stale module stays behind";
}

// The first build leaves a module behind, and the failing second build must delete it. The failure
// reports the compiler's exit code and the log path, and the log holds the compiler's diagnostic
// naming the undeclared identifier.
TEST(tcc_build, failing_compiler_leaves_no_stale_module_and_logs_its_messages) {
    temp_dir t;
    write_file(t / "good.c", "int good(void) { return 1; }\n");
    ASSERT_TRUE(build({t / "good.c"}, t / "m.so", t.path, t / "m.log").ok);
    ASSERT_TRUE(testkit::exists(t / "m.so"));

    write_file(t / "bad.c", "int bad(void) { return undeclared_thing; }\n");
    auto r = build({t / "bad.c"}, t / "m.so", t.path, t / "m.log");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "compiler exit code 1 (see " + (t / "m.log") + ")");
    EXPECT_FALSE(testkit::exists(t / "m.so"));
    EXPECT_NE(read_file(t / "m.log").find("undeclared_thing"), std::string::npos);
}

TEST(tcc_build, missing_compiler_is_named_and_the_old_module_is_gone) {
    temp_dir t;
    copy_probe(t);
    write_file(t / "m.so", "an earlier build");
    EXPECT_EQ(probe(t, "m.so . m.log"),
              "the bundled compiler (vell-tcc) is missing next to vell\n");
    EXPECT_FALSE(testkit::exists(t / "m.so"));
}

// A file without execute permission cannot be started, and that is reported as exit code -1, the
// code proc_run gives for a program that was never started.
TEST(tcc_build, compiler_that_cannot_run_ends_with_127) {
    temp_dir t;
    copy_probe(t);
    write_file(t / "vell-tcc", "not a program\n");
    chmod((t / "vell-tcc").c_str(), 0644);
    EXPECT_EQ(probe(t, "m.so . " + (t / "m.log")),
              "compiler exit code -1 (see " + (t / "m.log") + ")\n");
}

// The script echoes $0 and then each argument. The expected order is the compiler path, -B,
// -nostdinc, -nostdlib, -shared, both include folders, -o and the output, the sources in the given
// order, and the prelude last. The script's stdout lands in the log.
TEST(tcc_build, argument_vector_is_exactly_the_documented_one) {
    temp_dir t;
    copy_probe(t);
    // A stand-in compiler that records its arguments, one per line.
    write_file(t / "vell-tcc", "#!/bin/sh\nfor a in \"$0\" \"$@\"; do echo \"$a\"; done > " +
                                   (t / "args") + "\necho compiled\nexit 0\n");
    chmod((t / "vell-tcc").c_str(), 0755);
    EXPECT_EQ(probe(t, (t / "out.so") + " " + t.path + " " + (t / "m.log") + " a.c b.c"), "ok\n");
    const std::string e = t.path;
    EXPECT_EQ(read_file(t / "args"), e + "/vell-tcc\n-B" + e +
                                         "/tcc\n-nostdinc\n-nostdlib\n-shared\n-I" + e +
                                         "/tcc/include\n-I" + e + "/tcc/vell\n-o\n" + e +
                                         "/out.so\na.c\nb.c\n" + e + "/vell_prelude.c\n");
    EXPECT_EQ(read_file(t / "m.log"), "compiled\n");
}

TEST(tcc_build, compiler_exit_code_is_reported) {
    temp_dir t;
    copy_probe(t);
    write_file(t / "vell-tcc", "#!/bin/sh\necho broken >&2\nexit 3\n");
    chmod((t / "vell-tcc").c_str(), 0755);
    // The log path appears in the message exactly as it was given, here relative.
    EXPECT_EQ(probe(t, "m.so . m.log"), "compiler exit code 3 (see m.log)\n");
    EXPECT_EQ(read_file(t / "m.log"), "broken\n");
}

TEST(tcc_build, bundled_layout_is_beside_the_executables) {
    struct stat st {};
    ASSERT_EQ(stat((BUILD + "/vell-tcc").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    for (const char *f : {"tcc/include/stddef.h", "tcc/include/stdarg.h", "tcc/libtcc1.a",
                          "tcc/vell/sh2_ops.h", "tcc/vell/vell_rt.h"})
        EXPECT_TRUE(testkit::exists(BUILD + "/" + f)) << f;
    // The bundled sh2_ops.h must be an exact copy of the one in the source tree.
    EXPECT_EQ(read_file(BUILD + "/tcc/vell/sh2_ops.h"),
              read_file(std::string(VELL_SOURCE_DIR) + "/sh2/sh2_ops.h"));
}

// Installs into a temporary prefix, then builds a module with a probe copied into bin/ and only
// the installed headers: the module uses sh2_state and vell_module and includes stddef.h.
TEST(tcc_build, installed_layout_matches_the_build_folder) {
    temp_dir t;
    int status = -1;
    std::string out = shell("cmake --install " + BUILD + " --prefix " + t.path + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    for (const char *f : {"bin/vell", "bin/vell-tcc", "bin/tcc/include/stddef.h",
                          "bin/tcc/libtcc1.a", "bin/tcc/vell/sh2_ops.h", "bin/tcc/vell/vell_rt.h"})
        EXPECT_TRUE(testkit::exists(t / f)) << f;
    // A module builds there with nothing but the installed files.
    shell("cp " + BUILD + "/recomp_tcc_probe " + (t / "bin/tcc_probe"));
    write_file(t / "m.c",
               "#include \"sh2_ops.h\"\n#include \"vell_rt.h\"\n#include <stddef.h>\n"
               "size_t f(sh2_state *s) { s->cycles -= 1; return sizeof(vell_module); }\n");
    EXPECT_EQ(shell((t / "bin/tcc_probe") + " " + (t / "m.so") + " " + t.path + " " +
                    (t / "m.log") + " " + (t / "m.c") + " 2>&1"),
              "ok\n")
        << read_file(t / "m.log");
}

// argv is null-terminated as exec expects. code is proc_run's expected return, and log is the
// expected log content.
struct proc_case {
    const char *name;
    std::vector<const char *> argv;
    int code;
    const char *log;
};

// Each case first writes old text into the log, so the expected content also proves the log is
// truncated. stdout and stderr both go to the log in order. Exit 127, a fatal signal, a relative
// program name (no PATH search) and a missing program all return -1.
TEST(proc_run, exit_codes_signals_and_exec_failures) {
    const proc_case cases[] = {
        {"exit 0", {"/bin/sh", "-c", "echo out; echo err >&2", nullptr}, 0, "out\nerr\n"},
        {"exit 5", {"/bin/sh", "-c", "exit 5", nullptr}, 5, ""},
        {"exit 126", {"/bin/sh", "-c", "exit 126", nullptr}, 126, ""},
        {"exit 127 counts as not started", {"/bin/sh", "-c", "exit 127", nullptr}, -1, ""},
        {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$", nullptr}, -1, ""},
        {"no path search", {"sh", "-c", "exit 0", nullptr}, -1, ""},
        {"missing program", {"/nonexistent/program", nullptr}, -1, ""},
    };
    for (const auto &c : cases) {
        temp_dir t;
        std::string log = t / "log";
        write_file(log, "old text that must go\n");
        EXPECT_EQ(proc_run(c.argv.data(), log.c_str()), c.code) << c.name;
        EXPECT_EQ(read_file(log), c.log) << c.name;
    }
}

TEST(proc_run, without_a_log_output_is_discarded) {
    const char *argv[] = {"/bin/sh", "-c", "echo hidden; exit 4", nullptr};
    // With a null log path, the output is thrown away and only the exit code comes back.
    EXPECT_EQ(proc_run(argv, nullptr), 4);
}

TEST(proc_run, log_is_created_with_mode_0644) {
    temp_dir t;
    std::string log = t / "new.log";
    const char *argv[] = {"/bin/true", nullptr};
    // Clearing the umask makes the file's mode exactly what proc_run asks for. It is restored
    // before the assertions, so a failure does not leave it cleared.
    mode_t old = umask(0);
    EXPECT_EQ(proc_run(argv, log.c_str()), 0);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
