// Boot report statistics: placeholder until the boot report lands.
#include "saturn/report.h"

#include "saturn/saturn.h"

void report_features_update(saturn *) {}
