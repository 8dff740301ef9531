// The current directory, as the programs report it.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The current directory as an absolute path; a root directory ends in its separator.
// Nothing when it cannot be determined (removed, or not reachable).
std::optional<std::string> current_directory();

// The path separator the reports put between a directory and a file name.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

}  // namespace platform
