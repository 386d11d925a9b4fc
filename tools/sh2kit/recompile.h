// Recompiling a program for tests and benchmarks: the build pipeline's generate,
// compile and load steps for one module, without a disc.
#pragma once
#include <string>

#include "recomp/analysis.h"
#include "recomp/cg.h"
#include "recomp/rt.h"

struct sh2kit_recompile_options {
    int per_file = 0;                  // functions per C file (0: the generator's default)
    double *compile_seconds = nullptr; // when set, the compiler's wall time
};

// Generates the module `name` from a finished analysis into folder, compiles it
// with the bundled compiler (its log is folder/name.log) and loads it into d. False
// with the reason in err (and the compile log, when the compiler failed).
bool sh2kit_recompile(const analysis *an, const std::string &folder, const std::string &name,
                      rt_dispatch *d, cg_stats *stats, std::string *err,
                      const sh2kit_recompile_options &opt = {});
