// The run of zema-s: the dialogue, the division with its digit feed and output files,
// the paged display and the statistics pages.
#pragma once

namespace zema_s {

// Runs zema-s in the current folder and returns the exit code: it takes no
// arguments but --help or -h. Expects a console session to be open.
int run(int argc, char** argv);

}  // namespace zema_s
