// The program's entry point, callable from tests.
#pragma once

int vell_main(int argc, char **argv);
// The global usage text with the version filled in.
void app_print_usage();
