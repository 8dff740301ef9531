// The run driver of kry: key file, command line or prompts, files, cipher, clean-up.
#pragma once

namespace kry {

// Runs kry with its command line and returns the exit code. Expects a console
// session to be open.
int run(int argc, char** argv);

}  // namespace kry
