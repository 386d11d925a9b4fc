// Plain-text reports on a code discovery: a coverage summary, the sorted function
// list and a full listing of what was explored.
#pragma once
#include "recomp/analysis.h"

#include <cstdio>

// Coverage, counts, sites and the largest unexplored gaps. Leaves the image's
// marks as they were.
void an_write_summary(analysis *a, FILE *out);
// "# entry     end       insns  source", one line per function by entry address.
void an_write_functions(const analysis *a, FILE *out);
// Every region disassembled: instructions, literals and unexplored stretches.
void an_write_listing(const analysis *a, FILE *out);
