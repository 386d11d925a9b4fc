// The build progress callback that `prepare` installs: prints Morvane's progress lines.
#pragma once

void prepare_progress(int stage, int index, int count, void *user);
