// The answers given at once, without a key file or a console: --help and --version.
#pragma once

namespace kry {

// The text for an argument that asks for help or the version, or nullptr for any
// other argument. /? is not one of them: it shows the usage screen, as it always has.
const char* early_answer(const char* arg);

}  // namespace kry
