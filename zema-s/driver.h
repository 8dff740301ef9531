// The run of zema-s: the dialogue, the division with its digit feed and output files,
// the paged display and the statistics pages.
#pragma once

namespace zema {

// Runs zema-s in the current folder and returns the exit code. Expects a console
// session to be open.
int run();

}  // namespace zema
