// What the file code of every system shares: the steps written once (files.cc,
// output_file.cc, text_log.cc, record_log.cc, files_cleanup.cc), and the handful of
// primitives each system's file (files_posix.cc, files_windows.cc) gives them. A
// primitive that fails sets errno, as the calls of files.h do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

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
// Whether entry is a name that rename_aside gave a file with mark.
bool is_set_aside(const std::string& entry, const char* mark);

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

// Makes a log that was not there, the user's own with the given permissions; or, when
// another run made it meanwhile, opens it as found, unless another user could read it
// (EACCES). created tells which. no_file (errno set) on failure.
native_file make_log_file(const std::string& name, permissions mode, bool append,
                          bool& created);
// Whether what is written to the open file could be read by another user: a file or a
// pipe that another user owns, or that group or others may read. A device is the
// system's (/dev/null, NUL) and is not judged.
bool open_file_shared(native_file h);

// What a signal must clean up (files_cleanup.cc). Each is kept in memory that the hook
// reads as it is: nothing is allocated or converted once the signal has come.

// The temporary output a signal must not leave behind: name in folder (no_file: name
// as it stands). Forgotten by clear_pending_temp.
void set_pending_temp(native_file folder, const std::string& name);
void clear_pending_temp();

// Arms the log open as h, which this run holds locked, so that a signal cuts it back to
// start: removes created instead when it is not empty (a log made for this run), and
// the run record named record when it is not empty.
void arm_log(native_file h, std::uint64_t start, const std::string& created,
             const std::string& record);
// The run record of the armed log h is not this run's to remove.
void keep_run_record(native_file h);
void disarm_log(native_file h);
// Around a write of this run's lines onto the armed log h: the signal hook lets it
// finish before it cuts the log back. false (errno EINTR) when the hook is cutting the
// log back already, and nothing may be written.
bool begin_log_write(native_file h);
void end_log_write(native_file h);

// The primitives: one implementation in each system's file.

// The characters names are given to the system in, and the longest name it takes.
#ifdef _WIN32
using native_char = wchar_t;
inline constexpr std::size_t name_capacity = 32768;
#else
using native_char = char;
inline constexpr std::size_t name_capacity = 4096;
#endif

// Writes name into to, of capacity characters, as the system takes it; false, with
// to empty, when it does not fit.
bool store_name(const std::string& name, native_char* to, std::size_t capacity);
// Removes the stored name in folder (no_file: as it stands). Safe in a signal hook.
void remove_stored(native_file folder, const native_char* name);
// Removes name in folder (no_file: name as it stands); false (errno set) when it cannot.
bool remove_at(native_file folder, const std::string& name);
// Waits about a millisecond. Safe in a signal hook.
void pause_briefly();
// Which thread is running.
std::uint64_t this_thread();

// Writes exactly n bytes where the file is (a pipe, a device) or at offset; false
// (errno set) otherwise.
bool write_all(native_file h, const char* p, std::size_t n);
bool write_all_at(native_file h, std::uint64_t offset, const char* p, std::size_t n);
// Copies some of the n bytes at from_offset of from to to_offset of to (to where it is,
// for a pipe): how many, or -1 (errno set).
long long copy_some(native_file from, std::uint64_t from_offset, native_file to,
                    std::uint64_t to_offset, std::size_t n);
// Asks the system to start writing these bytes out to the disk; no waiting, no failing.
void start_write_back(native_file h, std::uint64_t offset, std::uint64_t n);
// Writes out what the file holds to the disk; true for a device or pipe, which holds
// nothing to write out.
bool sync_handle(native_file h);
// How long the open file is, and what it is.
std::optional<std::uint64_t> handle_length(native_file h);
file_facts handle_facts(native_file h);
// An exclusive lock among the runs; false (errno EWOULDBLOCK) when another run holds it
// and wait is false.
bool lock_handle(native_file h, bool wait);
void unlock_handle(native_file h);
// Closes h (releasing its lock); false (errno set) when what was written is lost.
bool close_handle(native_file h);
// Gives the file from the name to, only while to is free (EEXIST otherwise).
bool rename_no_replace(const std::string& from, const std::string& to);

// Opens an existing log for writing without waiting (a pipe nobody reads fails with
// ENXIO instead), or gives no_file with errno ENOENT when there is none yet. Reached
// through the user's own links only (ELOOP). append: every write lands at the end.
native_file open_existing_log(const std::string& name, bool append);
// Makes a new log, the user's own with the given permissions (less the umask);
// no_file, errno EEXIST, when the name is taken.
native_file create_log(const std::string& name, permissions mode, bool append);
// A file beside the log for the lines that wait for it, open for reading and writing,
// that goes when it is closed or the run ends, however it ends. no_file (errno set)
// when none can be made.
native_file make_aside(const std::string& log, permissions mode);

}  // namespace platform::detail
