/*
 * Replaces an output by writing it to a temporary next to the target and renaming it over the
 * target only at commit(), keeps a text log cut back to its pre-run length by a signal or by
 * rollback(), and appends whole CR LF records to a shared log under an flock. Each signal hook is
 * added once and reads only fixed storage: the one pending temporary's name and up to four armed
 * logs. Writes collect in a string buffer that goes to the descriptor at 64 KiB, at commit, flush
 * or close. After the first failed write nothing more is written.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/exit_hooks.h"

namespace suite {
namespace {

// Writes stay in memory until the buffer holds at least 65536 bytes, so a small write() can
// succeed before anything reaches the disk.
constexpr std::size_t buffer_limit = 1 << 16;

// The temporary output a signal must not leave behind. A fixed buffer, because the
// signal hook may only unlink what is already in memory.
char pending_temp[4096];

void remove_pending_temp() {
    // An empty first byte means no temporary is pending; clear_pending_temp() only resets that
    // byte.
    if (pending_temp[0] != '\0') ::unlink(pending_temp);
}

void set_pending_temp(const std::string& path) {
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(remove_pending_temp);
        hooked = true;
    }
    // A name that does not fit, its terminator included, is not recorded.
    if (path.size() < sizeof pending_temp) {
        std::memcpy(pending_temp, path.c_str(), path.size() + 1);
    }
}

void clear_pending_temp() {
    pending_temp[0] = '\0';
}

// Logs whose lines of this run are taken back when a signal ends the run: the
// descriptor and the length the file had before the run.
struct armed_log {
    volatile std::sig_atomic_t fd = -1;
    off_t start = 0;
};
armed_log armed_logs[4];

void cut_back_logs() {
    for (const auto& log : armed_logs)
        if (log.fd >= 0 && ::ftruncate(log.fd, log.start) != 0) {
            // Nothing more can be done from a signal.
        }
}

void arm_log(int fd, off_t start) {
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(cut_back_logs);
        hooked = true;
    }
    for (auto& log : armed_logs) {
        // With all four slots in use, the log is not armed and a signal leaves this run's lines in
        // it.
        if (log.fd < 0) {
            // start is stored before fd, so the hook never sees the descriptor paired with a stale
            // length.
            log.start = start;
            log.fd = fd;
            return;
        }
    }
}

void disarm_log(int fd) {
    for (auto& log : armed_logs)
        if (log.fd == fd) log.fd = -1;
}

// Loops over short writes and retries EINTR; any other error returns false with errno left as
// write() set it.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Writes out a buffer; once a write has failed, nothing more is written.
bool drain_buffer(int fd, std::string& buffer, bool& failed) {
    if (!failed && !buffer.empty() && !write_all(fd, buffer.data(), buffer.size())) failed = true;
    buffer.clear();
    return !failed;
}

// Text mode: every line end goes to the file as CR LF.
void append_text(const char* p, std::size_t n, std::string& out) {
    // Example: "a\nb" becomes "a\r\nb"; text after the last newline is copied unchanged.
    const char* end = p + n;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (nl == nullptr) {
            out.append(p, end);
            break;
        }
        out.append(p, nl);
        out.append("\r\n", 2);
        p = nl + 1;
    }
}

mode_t current_umask() {
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

output_file::~output_file() {
    abandon();
}

bool output_file::open(const std::string& name) {
    // Reopening first drops any uncommitted temporary of the previous file.
    abandon();
    name_ = name;
    failed_ = false;
    buffer_.clear();
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat existing {};
    const bool exists = ::stat(name.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe is written as it is; there is nothing to replace.
        direct_ = true;
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    direct_ = false;
    // The temporary sits beside the target, so the later rename stays on one file system and
    // replaces the name in one step.
    std::string temp = name + ".XXXXXX";
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = temp;
    set_pending_temp(temp_);
    if (exists) {
        ::fchmod(fd_, existing.st_mode & 07777);
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            // Only the owner's own group can be kept by an ordinary user; the mode stays.
        }
    } else {
        ::fchmod(fd_, 0666 & ~current_umask());
    }
    return true;
}

bool output_file::drain() {
    return drain_buffer(fd_, buffer_, failed_);
}

bool output_file::write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    buffer_.append(static_cast<const char*>(data), n);
    if (buffer_.size() >= buffer_limit) return drain();
    return true;
}

bool output_file::commit() {
    if (fd_ < 0) return false;
    bool ok = drain();
    // A device or pipe is not synced; a regular file is synced before the rename so the new name
    // never points at unwritten data.
    if (!direct_) ok = ok && ::fsync(fd_) == 0;
    // The descriptor is closed even after a failed drain or sync, and a close failure also fails
    // the commit.
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (direct_) return ok;
    if (ok && ::rename(temp_.c_str(), name_.c_str()) == 0) {
        clear_pending_temp();
        temp_.clear();
        return true;
    }
    ::unlink(temp_.c_str());
    clear_pending_temp();
    temp_.clear();
    return false;
}

void output_file::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        clear_pending_temp();
        temp_.clear();
    }
    buffer_.clear();
}

text_log::~text_log() {
    close();
}

bool text_log::open(const std::string& name, mode_t create_mode) {
    close();
    failed_ = false;
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, create_mode);
    if (fd_ < 0) return false;
    struct stat st {};
    // The length before this run is what both rollback() and the signal hook truncate back to; 0
    // if fstat fails.
    start_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    arm_log(fd_, start_);
    return true;
}

bool text_log::drain() {
    return drain_buffer(fd_, buffer_, failed_);
}

bool text_log::write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    append_text(static_cast<const char*>(data), n, buffer_);
    if (buffer_.size() >= buffer_limit) return drain();
    return true;
}

bool text_log::flush() {
    if (fd_ < 0) return false;
    return drain() && ::fsync(fd_) == 0;
}

bool text_log::close() {
    if (fd_ < 0) return !failed_;
    // Disarmed before close, so a signal cannot truncate a reused descriptor number.
    disarm_log(fd_);
    bool ok = drain();
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    return ok;
}

void text_log::rollback() {
    buffer_.clear();
    if (fd_ >= 0) {
        if (::ftruncate(fd_, start_) != 0) failed_ = true;
    }
}

bool record_log::open(const std::string& name, mode_t create_mode) {
    close();
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, create_mode);
    return fd_ >= 0;
}

bool record_log::append(std::string_view text) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    std::string record;
    append_text(text.data(), text.size(), record);
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return false;
    struct stat st {};
    // The size under the lock is where a partly written record is cut back to.
    const bool sized = ::fstat(fd_, &st) == 0;
    const bool ok = sized && write_all(fd_, record.data(), record.size()) && ::fsync(fd_) == 0;
    // ftruncate and flock may change errno; the caller sees the error of the failed write or sync.
    const int saved_errno = errno;
    if (!ok && sized && ::ftruncate(fd_, st.st_size) != 0) {
        // The half record stays; nothing more can be done about it here.
    }
    ::flock(fd_, LOCK_UN);
    errno = saved_errno;
    return ok;
}

void record_log::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::uint64_t> file_length(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool names_open_file(const std::string& path, int fd) {
    struct stat a {
    }, b{};
    if (::stat(path.c_str(), &a) != 0 || ::fstat(fd, &b) != 0) return false;
    // Same device and inode: a renamed or replaced path gives false.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace suite
