// File helpers that make sure a failed run loses nothing: outputs that replace their
// name only when complete, and appended logs that can be taken back.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace suite {

// An output file. A regular file, or a name that does not exist yet, is written under a
// temporary name in the same folder and takes its name only at commit(), keeping the
// permissions of the file it replaces; anything else (a device, a pipe) is written
// directly. A file never committed is removed, also when a signal ends the process.
class output_file {
  public:
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Opens name for binary writing; false (errno set) when it cannot be created.
    bool open(const std::string& name);
    // Buffered write; false once any write has failed.
    bool write(const void* data, std::size_t n);
    // Writes out the buffer, syncs, closes and moves the file into place.
    bool commit();
    // Closes and removes the temporary file (nothing for a direct output).
    void abandon();

    bool is_open() const { return fd_ >= 0; }

  private:
    bool drain();

    int fd_ = -1;
    bool direct_ = false;
    bool failed_ = false;
    std::string name_;
    std::string temp_;
    std::string buffer_;
};

// A text log opened for appending: "\n" is written as CR LF, and rollback() cuts the
// file back to the length it had when it was opened. Until it is closed, a signal that
// ends the process cuts it back too: an unfinished run leaves no lines behind.
class text_log {
  public:
    text_log() = default;
    ~text_log();
    text_log(const text_log&) = delete;
    text_log& operator=(const text_log&) = delete;

    // Opens (creating it with the given permissions, less the umask, if needed) for
    // appending; false (errno set) on failure.
    bool open(const std::string& name, mode_t create_mode = 0666);
    bool write(const void* data, std::size_t n);
    // Writes out what is buffered and syncs it to the disk.
    bool flush();
    // Flushes and closes; false when anything written was lost.
    bool close();
    // Drops everything this run appended.
    void rollback();

  private:
    bool drain();

    int fd_ = -1;
    bool failed_ = false;
    off_t start_ = 0;
    std::string buffer_;
};

// A log that several runs may append to at once, a whole record at a time: append()
// holds an advisory lock on the file while it writes the record ("\n" as CR LF) and
// syncs it, and cuts a record that could not be written whole back out, so the file
// never holds half a record nor two records interleaved.
class record_log {
  public:
    record_log() = default;
    ~record_log() { close(); }
    record_log(const record_log&) = delete;
    record_log& operator=(const record_log&) = delete;

    // Opens (creating it with the given permissions, less the umask, if needed) for
    // appending; false (errno set) on failure.
    bool open(const std::string& name, mode_t create_mode = 0666);
    // Appends one record; false (errno set) when it could not be written whole.
    bool append(std::string_view text);
    void close();

  private:
    int fd_ = -1;
};

// Length of an open file, or nothing when it cannot be told.
std::optional<std::uint64_t> file_length(int fd);

// True when path names the file open on fd (same device and inode).
bool names_open_file(const std::string& path, int fd);

}  // namespace suite
