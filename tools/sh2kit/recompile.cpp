/*
 * A single module is turned from a finished analysis into loaded code. cg_generate writes C
 * sources into folder, tcc_read_file_list reads back the list of files for name, tcc_build_module
 * compiles them into folder/name.so with a log, and rt_load_module loads the result into d. Each
 * step runs only after the previous one succeeded, and the first failure returns false with err
 * set.
 */
#include "tools/sh2kit/recompile.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "recomp/tcc_build.h"

bool sh2kit_recompile(const analysis *an, const std::string &folder, const std::string &name,
                      rt_dispatch *d, cg_stats *stats, std::string *err,
                      const sh2kit_recompile_options &opt) {
    cg_options cg{name.c_str(), "", opt.per_file};
    char msg[512] = "";
    if (!cg_generate(an, &cg, folder.c_str(), stats, msg, sizeof msg)) {
        *err = std::string("code generation failed: ") + msg;
        return false;
    }
    // The file list is owned by the unique_ptr and released on every return path.
    auto sources = std::make_unique<tcc_sources>();
    if (!tcc_read_file_list(folder.c_str(), name.c_str(), sources.get())) {
        *err = "no file list for " + name;
        return false;
    }
    const std::string log = folder + "/" + name + ".log";
    // Only the compile step is timed, and compile_seconds is written even when that step fails.
    const auto t0 = std::chrono::steady_clock::now();
    const bool built =
        tcc_build_module(sources->ptr, sources->count, (folder + "/" + name + ".so").c_str(),
                         folder.c_str(), log.c_str(), msg, sizeof msg);
    if (opt.compile_seconds)
        *opt.compile_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The compiler message is followed by the whole log file. If the log cannot be opened, only
    // the message remains.
    if (!built) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *err = std::string(msg) + "\n" + text.str();
        return false;
    }
    if (!rt_load_module(d, folder.c_str(), name.c_str(), "", msg, sizeof msg)) {
        *err = msg;
        return false;
    }
    return true;
}
