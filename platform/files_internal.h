// What the file code of every system shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
// The temp_tail characters that end such a name.
std::string free_tail();

// The record beside a log that says where the lines of the run holding the log begin:
// LOG.run, made when the run takes the log and removed when it lets it go. A run that
// takes the log and finds one knows that the run which made it ended without cleaning
// up (killed outright, or the machine went down), for that run held the lock as long as
// it lived.
std::string run_record_name(const std::string& log);
// Where an unfinished run's lines began, from its record, which goes; nothing when
// there is none (or none of this user's regular files: a link is never followed). Call
// with the log locked.
std::optional<std::uint64_t> unfinished_run(const std::string& log);
// Leaves the record of this run's start; best effort: true when it is there. Another
// user's file of that name is neither obeyed nor in the way of the lines of this run.
bool begin_run_record(const std::string& log, std::uint64_t start);

}  // namespace platform::detail
