#include "app/app.h"

// Hands the command line to vell_main and returns its result as the exit code.
int main(int argc, char **argv) {
    return vell_main(argc, argv);
}
