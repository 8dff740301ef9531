// The files of the programs: opening, reading and locking the ones they read, outputs
// that replace their name only when complete, and appended logs that can be taken
// back, so that a failed run loses nothing. Logs, their run records and outputs are
// never reached through another user's symbolic link, and what is opened is judged on
// the open file itself, never again by its name. The one place where files meet the
// operating system; failures set errno, also on Windows, so that they are told the
// same way everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The characters after which a name's own part begins: "/", and on Windows also "\\"
// and the ":" of a drive letter.
#ifdef _WIN32
inline constexpr std::string_view folder_separators = "\\/:";
#else
inline constexpr std::string_view folder_separators = "/";
#endif

// Permission bits as POSIX has them (0600, 0666). Windows keeps none of them; there a
// file is the user's, in a folder whose access rules it inherits.
using permissions = unsigned;

// The operating system's handle of an open file: a descriptor, or a Windows HANDLE.
using native_file = std::intptr_t;
inline constexpr native_file no_file = -1;

enum class file_kind { missing, regular, folder, link, pipe, device, socket, other };

// What a name or an open file is.
struct file_facts {
    file_kind kind = file_kind::missing;
    std::uint64_t size = 0;
    std::uint64_t names = 1;  // hard links to it
    bool own = true;          // the user running owns it
    bool group_or_others_may_read = false;
    std::int64_t modified = 0;  // last written, in nanoseconds since 1970
    // Which file it is: one file has one identity while it exists.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool same_file(const file_facts& o) const {
        return kind != file_kind::missing && o.kind != file_kind::missing && volume == o.volume &&
               index == o.index;
    }
};

// What name is; links are followed unless follow_links is false, when a symbolic link
// (a junction on Windows) is a link. kind missing (errno set) when it cannot be told.
file_facts facts_of(const std::string& name, bool follow_links = true);

// What the standard output is.
file_facts standard_output_facts();

// The name a chain of symbolic links starting at name ends in, each link's text taken
// from the link's own folder; name itself when it is no link. A link of another user
// on the way ends the chain there (it is given, not followed). Nothing (errno set)
// when the chain loops or a link cannot be read.
std::optional<std::string> resolve_links(const std::string& name);

// A file the programs read, or update in place: inputs, key files, digit files.
class file {
  public:
    enum class access { read, update };

    file() = default;
    ~file() { close(); }
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // Opens an existing file; false (errno set) when it cannot be opened. Never waits:
    // a pipe with nobody at the other end opens at once, as what it is (facts()).
    // Unless follow_links, a name that is a symbolic link is not opened (ELOOP).
    bool open(const std::string& name, access how, bool follow_links = true);
    // Makes a new file, the user's own with the given permissions less the umask;
    // false (errno EEXIST) when the name is taken.
    bool create(const std::string& name, permissions perms);
    void close();
    bool is_open() const { return handle_ != no_file; }

    // Reads up to n bytes from where the last read ended: how many, 0 at the end, -1
    // (errno set) on failure.
    long read(void* data, std::size_t n);
    // Reads or writes exactly n bytes at offset; false (errno set) otherwise.
    bool read_at(std::uint64_t offset, void* data, std::size_t n);
    bool write_at(std::uint64_t offset, const void* data, std::size_t n);
    bool sync();
    bool truncate(std::uint64_t length);
    std::optional<std::uint64_t> length() const;
    file_facts facts() const;
    // True when name leads to this file now.
    bool is_named(const std::string& name) const;

    // An exclusive lock on the whole file that other runs of the suite respect; it does
    // not keep out programs that take none. try_lock does not wait.
    bool try_lock();
    bool lock();

    native_file native() const { return handle_; }

  private:
    native_file handle_ = no_file;
};

// How opening a file that must be a regular one went.
enum class opened { ok, failed, folder, not_regular };

// Opens name into f when it is a regular file. A folder, pipe, device or socket is
// refused at once, never read (a pipe could keep the run waiting for ever): folder, or
// not_regular (also when the open failed and the name is such a thing); failed (errno
// set) when it cannot be opened.
opened open_regular(file& f, const std::string& name, file::access how,
                    bool follow_links = true);

// From now on a file size limit (ulimit -f) makes a write fail with EFBIG, which the
// programs report and take back, instead of killing the process half-way.
void writes_fail_past_size_limit();

// Cuts an open file back to length, from a signal hook too (nothing but one system
// call); false when that fails.
bool cut_back(native_file handle, std::uint64_t length);
// Removes name; false (errno set) when it cannot. Safe in a signal hook.
bool remove_file(const char* name);
// Whether the user may read name.
bool may_read(const std::string& name);
// Gives the file name a new name in its folder that says what is being done to it
// (name, mark, six characters), never taking a name that is there: the new name, or
// nothing (errno set). remove_leftovers removes what a run killed meanwhile left.
std::optional<std::string> rename_aside(const std::string& name, const char* mark);
// Removes the files in the folder of name that rename_aside gave the mark and that no
// live run holds locked: regular files of this user only.
void remove_leftovers(const std::string& name, const char* mark);
// Gives name back the file that rename_aside moved to aside; false (errno set) when it
// cannot, or when name is taken meanwhile (EEXIST).
bool rename_back(const std::string& aside, const std::string& name);
// Writes out the folder that holds name, so that a new name in it survives a crash;
// quietly nothing where there is no such thing.
void sync_folder_of(const std::string& name);

// An exclusive lock on a folder among the runs of the suite, held while it exists: the
// runs that write a fixed set of files there take it in turn. notice is called once,
// before waiting for another run that holds it. Whoever may read a folder may lock it,
// another user too, so the wait ends after patience: busy() then tells so, and holder()
// who held it.
class folder_lock {
  public:
    folder_lock(const std::string& folder, void (*notice)(), std::chrono::milliseconds patience);
    ~folder_lock();
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // True when another holder kept the lock for all of patience; it is not held.
    bool busy() const { return busy_; }
    // Who held it then: "user NAME, process PID (COMMAND)", or "" where that cannot be
    // told.
    const std::string& holder() const { return holder_; }

  private:
    native_file handle_ = no_file;
    bool busy_ = false;
    std::string holder_;
};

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
    // link or a "..", and is no link itself (ELOOP, EXDEV); on Windows it may name no
    // folder at all: a "\\", "/" or drive letter is EXDEV. A pipe that nobody reads is
    // not waited for (ENXIO). A device or pipe is reached only through the user's own
    // links (ELOOP otherwise), and must be the very file that was looked at (EAGAIN).
    bool open(const std::string& name, permissions limit = 07777, bool beneath = false);
    // Writes to the standard output as it is, as a direct output; false (errno set)
    // when it cannot be had.
    bool open_standard_output();
    // Buffered write; false once any write has failed.
    bool write(const void* data, std::size_t n);
    // Writes out the buffer, syncs, closes and moves the file into place: finish(), then
    // place(); nothing is left behind when either fails.
    bool commit();
    // Writes out the buffer and syncs: all that can fail for want of room is done.
    bool finish();
    // Moves the finished file into place (closes a direct output); the file is gone
    // when this fails. The name is taken only when it is still as open() found it: free,
    // or holding the same file; otherwise nothing is replaced (errno EEXIST).
    bool place();
    // Whether the name still holds what open() found there: nothing, or the same file
    // (always true for a direct output). Lets a caller that places several files check
    // them all before it places any.
    bool name_as_found() const;
    // Closes and removes the temporary file (nothing for a direct output).
    void abandon();

    bool is_open() const { return fd_ != no_file; }
    // True when the output is no regular file (a device, a pipe) and is written as it is.
    bool direct() const { return direct_; }
    // True when the file replaced or written is another user's, or others may read a
    // pipe or file that is written directly: nothing should be written then.
    bool shared() const { return shared_; }
    // The error number of the first failure, 0 if none.
    int error() const { return error_; }

  private:
    void start(const std::string& name);  // forgets any earlier file
    bool drain();
    bool fail();
    // Gives the finished file its name: each system's own, with the steps below where
    // the system has them.
    bool move_into_place();
    bool link_into_place();
    bool rename_into_place();
    bool replace_found(const std::string& from);
    bool shared_ = false;

    native_file fd_ = no_file;
    native_file folder_ = no_file;  // the folder the file goes into, opened once
    file_facts found_;              // what the name held at open(): missing when free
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

// A text log that several runs may append to: "\n" is written as CR LF. The lines of one
// run stand together and rollback() removes this run's lines only. When no other run
// holds the log at open(), this run takes its lock at once and writes straight onto
// its end; otherwise what it writes goes aside into a temporary and is appended whole by
// flush() or close(), under the lock, held from then until close(). A signal cuts the
// log back to where this run began. A run killed outright leaves a record of that place
// beside the log (LOG.run); the next run that takes the log cuts it back there first.
// A log made for this run goes again when this run takes its lines back, or writes
// none.
class text_log {
  public:
    text_log() = default;
    ~text_log();
    text_log(const text_log&) = delete;
    text_log& operator=(const text_log&) = delete;

    // Opens for appending (a new log gets the given permissions, less the umask); false
    // (errno set) on failure. A pipe that nobody reads fails (ENXIO), never waits. The
    // log is reached through the user's own symbolic links only: another user's is
    // ELOOP, at open() and whenever the log is made later.
    bool open(const std::string& name, permissions create_mode = 0666,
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
    bool take_in_place();
    void begin_lines();
    void end_lines();
    bool append_aside();

    std::string name_;
    permissions create_mode_ = 0666;
    native_file fd_ = no_file;  // the log, once it is there
    native_file aside_ = no_file;
    bool failed_ = false;
    int error_ = 0;
    bool locked_ = false;
    bool in_place_ = false;  // the lines go straight onto the log
    bool created_ = false;   // this run made the log
    bool recorded_ = false;  // this run left the record of its start
    bool shared_ = false;
    std::int64_t start_ = 0;         // the log's length before this run's lines
    std::int64_t aside_length_ = 0;  // bytes written aside
    std::int64_t appended_ = 0;      // bytes of them already in the log
    std::int64_t written_back_ = 0;  // bytes of them the disk has been asked to take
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
    // reads fails (ENXIO), never waits. Links as for text_log.
    bool open(const std::string& name, permissions create_mode = 0666);
    // True when the log was there and another user owns it or may read it.
    bool shared() const { return shared_; }
    // Appends one record; false (errno set) when it could not be written whole. A log
    // made by it that another user's file or link took meanwhile is EACCES or ELOOP.
    bool append(std::string_view text);
    void close();

  private:
    std::string name_;
    permissions create_mode_ = 0666;
    native_file fd_ = no_file;
    bool shared_ = false;
};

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

// The bytes an ordinary user may still write in the folder that would hold name, or
// nothing when it cannot be told.
std::optional<std::uint64_t> free_space_for(const std::string& name);

}  // namespace platform
