// The local date and time that the programs stamp their logs with.
#pragma once

#include <ctime>

namespace platform {

// The current local calendar time. SUITE_TIME="YYYY-MM-DD HH:MM:SS" in the environment
// fixes it instead (for tests and reproducible logs); a malformed value is ignored.
std::tm local_now();

}  // namespace platform
