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

// An output file. A regular file, or a name that does not exist yet, is written as a
// nameless file in the same folder and takes its name only at commit(), keeping the
// permissions of the file it replaces; anything else (a device, a pipe) is written
// directly. A file never committed leaves nothing behind, also when the process is
// killed outright. Where the file system has no nameless files, a temporary named
// NAME.partial-XXXXXX is used; a run removes the stale ones of its name that no live
// run holds.
class output_file {
  public:
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Opens name for binary writing; false (errno set) when it cannot be created. The
    // file's permissions are limited to limit: a new file gets 0666 & limit less the
    // umask, a replaced one keeps its own & limit; the file is always the user's own.
    // Beneath: name is followed from the current folder without passing a symbolic
    // link or a "..", and is no link itself (ELOOP, EXDEV). A pipe that nobody reads
    // is not waited for (ENXIO).
    bool open(const std::string& name, mode_t limit = 07777, bool beneath = false);
    // Buffered write; false once any write has failed.
    bool write(const void* data, std::size_t n);
    // Writes out the buffer, syncs, closes and moves the file into place: finish(), then
    // place(); nothing is left behind when either fails.
    bool commit();
    // Writes out the buffer and syncs: all that can fail for want of room is done.
    bool finish();
    // Moves the finished file into place (closes a direct output); the file is gone
    // when this fails.
    bool place();
    // Closes and removes the temporary file (nothing for a direct output).
    void abandon();

    bool is_open() const { return fd_ >= 0; }
    // True when the output is no regular file (a device, a pipe) and is written as it is.
    bool direct() const { return direct_; }
    // The error number of the first failure, 0 if none.
    int error() const { return error_; }

  private:
    bool drain();
    bool fail();
    bool link_into_place();

    int fd_ = -1;
    int folder_ = -1;  // the folder the file goes into, opened once
    bool direct_ = false;
    bool nameless_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::string name_;
    std::string leaf_;  // the file's name in folder_
    std::string temp_;  // a temporary's name in folder_
    std::string buffer_;
};

// When a log that is not there is made: when it is opened, or only by the first append,
// so that a run that ends before it leaves none behind.
enum class log_made { at_open, by_first_append };

// A text log that several runs may append to: "\n" is written as CR LF. What a run
// writes goes aside into a nameless file and is appended whole by flush() or close(),
// under an advisory lock (flock) that is held until close(), so the lines of one run
// stand together and rollback() removes this run's lines only. A run killed before
// the append leaves the log untouched; a signal during the append cuts it back. A log
// made by the first append goes again when this run takes its lines back.
class text_log {
  public:
    text_log() = default;
    ~text_log();
    text_log(const text_log&) = delete;
    text_log& operator=(const text_log&) = delete;

    // Opens for appending (a new log gets the given permissions, less the umask); false
    // (errno set) on failure. A pipe that nobody reads fails (ENXIO), never waits.
    bool open(const std::string& name, mode_t create_mode = 0666,
              log_made made = log_made::at_open);
    // True when the log was there and another user owns it or may read it.
    bool shared() const { return shared_; }
    bool write(const void* data, std::size_t n);
    // Appends what was written to the log and syncs it to the disk.
    bool flush();
    // Flushes and closes; false when anything written was lost.
    bool close();
    // Drops everything this run wrote or appended.
    void rollback();
    // Called once when the log is held by another run and flush() has to wait for it.
    void on_wait(void (*notice)()) { wait_notice_ = notice; }
    // The error number of the first failure, 0 if none.
    int error() const { return error_; }

  private:
    bool drain();
    bool fail();
    bool make_log();
    bool lock();
    bool append_aside();

    std::string name_;
    mode_t create_mode_ = 0666;
    int fd_ = -1;  // the log, once it is there
    int aside_ = -1;
    bool failed_ = false;
    int error_ = 0;
    bool locked_ = false;
    bool created_ = false;  // this run made the log
    bool shared_ = false;
    off_t start_ = 0;         // the log's length before this run's lines
    off_t aside_length_ = 0;  // bytes written aside
    off_t appended_ = 0;      // bytes of them already in the log
    void (*wait_notice_)() = nullptr;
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

    // Opens for appending (a new log, made by the first record, gets the given
    // permissions, less the umask); false (errno set) on failure. A pipe that nobody
    // reads fails (ENXIO), never waits.
    bool open(const std::string& name, mode_t create_mode = 0666);
    // True when the log was there and another user owns it or may read it.
    bool shared() const { return shared_; }
    // Appends one record; false (errno set) when it could not be written whole.
    bool append(std::string_view text);
    void close();

  private:
    std::string name_;
    mode_t create_mode_ = 0666;
    int fd_ = -1;
    bool shared_ = false;
};

// Length of an open file, or nothing when it cannot be told.
std::optional<std::uint64_t> file_length(int fd);

// True when path names the file open on fd (same device and inode).
bool names_open_file(const std::string& path, int fd);

// True when the two names are one file: the same device and inode when both exist,
// the same folder and last component when neither does.
bool names_same_file(const std::string& a, const std::string& b);

// True when path is a symbolic link owned by another user than the one running: in a
// shared folder such a link may lead anywhere, and is not followed.
bool foreign_link(const std::string& path);

// True when following name from the current folder would pass a symbolic link (a
// folder on the way, or the file itself) or leave the folder (an absolute name, "..").
bool leaves_folder_by_link(const std::string& name);

// 0 when the user may remove name from its folder; otherwise why not (EACCES, EROFS,
// EPERM for another user's file in a sticky folder, or what looking it up gave).
int why_not_removable(const std::string& name);

// Takes an exclusive advisory lock (flock) on the open file without waiting; false when
// another process holds one.
bool try_lock(int fd);

// The bytes an ordinary user may still write in the folder that would hold name, or
// nothing when it cannot be told.
std::optional<std::uint64_t> free_space_for(const std::string& name);

}  // namespace suite
