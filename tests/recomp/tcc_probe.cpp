// Runs one module build from wherever this executable has been copied, so tests can
// place it beside a missing, broken or fake compiler.
// Usage: tcc_probe <output> <build folder> <log> [sources...]
#include <cstdio>

#include "recomp/tcc_build.h"

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    char msg[512] = "";
    bool ok = tcc_build_module(argv + 4, argc - 4, argv[1], argv[2], argv[3], msg, sizeof msg);
    printf("%s\n", ok ? "ok" : msg);
    return ok ? 0 : 1;
}
