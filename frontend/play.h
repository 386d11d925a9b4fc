// The play window for one game.
#pragma once

// id: "usa"/"eur"/"jpn"/"jdemo", "built", or a disc image path. Returns the exit code.
int play_run(const char *id);
