// What the file code of every system shares.
#pragma once

#include <cstddef>
#include <string>

namespace platform::detail {

// Outputs and logs are written in pieces of about this size.
inline constexpr std::size_t buffer_limit = 1 << 16;

// What a temporary of a name is called: the name, this mark and six characters.
inline constexpr const char* temp_mark = ".partial-";
inline constexpr std::size_t temp_tail = 6;

// Text mode: appends the bytes to out with every line end as CR LF.
void append_text(const char* p, std::size_t n, std::string& out);

// A name for a temporary of name that is likely free at the moment of asking.
std::string free_temp_name(const std::string& name);

}  // namespace platform::detail
