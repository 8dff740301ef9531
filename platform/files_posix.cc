#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/exit_hooks.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// The temporary output a signal must not leave behind: its folder and name. A fixed
// buffer, because the signal hook may only unlink what is already in memory.
volatile std::sig_atomic_t pending_folder = -1;
char pending_temp[4096];

void remove_pending_temp() {
    if (pending_temp[0] != '\0') ::unlinkat(pending_folder, pending_temp, 0);
}

void set_pending_temp(int folder, const std::string& leaf) {
    static bool hooked = false;
    if (!hooked) {
        add_signal_hook(remove_pending_temp);
        hooked = true;
    }
    if (leaf.size() < sizeof pending_temp) {
        pending_temp[0] = '\0';
        pending_folder = folder;
        std::memcpy(pending_temp, leaf.c_str(), leaf.size() + 1);
    }
}

void clear_pending_temp() {
    pending_temp[0] = '\0';
}

// Logs whose lines of this run are taken back when a signal ends the run: the
// descriptor, the length the file had before the run, and the name of a log this run
// created, which goes again.
struct armed_log {
    volatile std::sig_atomic_t fd = -1;
    std::int64_t start = 0;
    char created[256] = {};
    char record[256] = {};
    std::atomic<int> writing{0};  // a thread is writing lines onto the log itself
    std::atomic<pid_t> writer{0}; // which thread that is
    std::atomic<int> ending{0};   // the hook is cutting the log back: write no more
};
armed_log armed_logs[4];

void cut_back_logs() {
    for (auto& log : armed_logs) {
        if (log.fd < 0) continue;
        log.ending.store(1);
        // A thread may be writing this run's lines onto the log now: let it finish, so
        // that nothing lands after the cut. Not for ever, as the signal may have come to
        // that very thread; then the record stays, and the next run cuts what came late.
        // When the signal came to the writing thread itself, its write never goes on: the
        // process ends from here.
        const bool interrupted_here = log.writer.load() == ::gettid();
        for (int i = 0; i < 100000 && !interrupted_here && log.writing.load() != 0; ++i)
            ::sched_yield();
        const bool settled = interrupted_here || log.writing.load() == 0;
        if (log.created[0] != '\0') {
            ::unlink(log.created);
        } else if (::ftruncate(log.fd, log.start) != 0) {
            // Nothing more can be done from a signal.
        }
        if (settled && log.record[0] != '\0') ::unlink(log.record);
    }
}

armed_log* armed_for(int fd) {
    for (auto& log : armed_logs)
        if (log.fd == fd) return &log;
    return nullptr;
}

void arm_log(int fd, std::int64_t start, const std::string& created, const std::string& record) {
    static bool hooked = false;
    if (!hooked) {
        add_signal_hook(cut_back_logs);
        hooked = true;
    }
    for (auto& log : armed_logs) {
        if (log.fd < 0) {
            log.start = start;
            log.created[0] = '\0';
            if (created.size() < sizeof log.created)
                std::memcpy(log.created, created.c_str(), created.size() + 1);
            log.record[0] = '\0';
            if (record.size() < sizeof log.record)
                std::memcpy(log.record, record.c_str(), record.size() + 1);
            log.writing.store(0);
            log.ending.store(0);
            log.fd = fd;
            return;
        }
    }
}

void disarm_log(int fd) {
    for (auto& log : armed_logs)
        if (log.fd == fd) log.fd = -1;
}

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

bool pwrite_all(int fd, const char* p, std::size_t n, std::int64_t at) {
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        at += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The part of a name that holds the file, and the folder it is in.
std::string folder_of(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string last_component(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Where name leads through the symbolic links that may be followed: the user's own,
// and those of the owner of the folder that holds them (who could put anything there
// anyway). Another user's link in a shared folder is never followed: nothing (errno
// ELOOP). The name returned is no link, or a link too deep to follow; open it with
// O_NOFOLLOW, so that a link planted since is refused rather than followed.
std::optional<std::string> through_own_links(int folder, std::string name) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat link {}, holder{};
        if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode))
            return name;
        const std::string where = folder_of(name);
        if (link.st_uid != ::geteuid() &&
            (::fstatat(folder, where.c_str(), &holder, 0) != 0 || holder.st_uid != link.st_uid)) {
            errno = ELOOP;
            return std::nullopt;
        }
        char target[4096];
        const ssize_t n = ::readlinkat(folder, name.c_str(), target, sizeof target - 1);
        if (n < 0) return std::nullopt;
        const std::string to(target, static_cast<std::size_t>(n));
        name = to.front() == '/' || name.find('/') == std::string::npos ? to : where + "/" + to;
    }
    errno = ELOOP;
    return std::nullopt;
}

// A file with no name in the folder; it vanishes with the process unless linked.
int open_nameless(int folder, int flags) {
    return ::openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, 0600);
}

int open_nameless(const std::string& folder, int flags) {
    return ::open(folder.c_str(), O_TMPFILE | flags | O_CLOEXEC, 0600);
}

// Whether a nameless file can be given a name: it is linked through /proc.
bool nameless_linkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// The folder's file system offers no nameless files.
bool nameless_unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool lock_whole(int fd, int how) {
    int rc;
    while ((rc = ::flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool names_open_file(const std::string& path, int fd) {
    struct stat a {
    }, b{};
    if (::stat(path.c_str(), &a) != 0 || ::fstat(fd, &b) != 0) return false;
    return same_inode(a, b);
}

// Whether leaf in folder names the file open on fd.
bool leaf_names_file(int folder, const std::string& leaf, int fd) {
    struct stat named {
    }, opened{};
    return ::fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &opened) == 0 && same_inode(named, opened);
}

// A new temporary beside leaf in folder, held locked by this run so that no other run
// takes it for stale. Returns the descriptor, or -1 (errno set).
int make_named_temp(int folder, const std::string& leaf, std::string& temp) {
    for (int tries = 0; tries < 100; ++tries) {
        temp = detail::free_temp_name(leaf);
        const int fd = ::openat(folder, temp.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Another run may have taken it for stale between its creation and the lock.
        if (lock_whole(fd, LOCK_EX) && leaf_names_file(folder, temp, fd)) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporaries of leaf in folder that runs killed outright left behind:
// regular files of this user that no live run holds locked.
void remove_stale_temps(int folder, const std::string& leaf) {
    const std::string prefix = leaf + detail::temp_mark;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.size() != prefix.size() + detail::temp_tail ||
            entry.compare(0, prefix.size(), prefix))
            continue;
        struct stat named {
        }, opened{};
        if (::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const int fd =
            ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            same_inode(opened, named))
            ::unlinkat(folder, entry.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

void remove_stale_temps(const std::string& name) {
    const int folder = ::open(folder_of(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    remove_stale_temps(folder, last_component(name));
    ::close(folder);
}

// The folder that holds name, opened as a place to work in. Beneath: the folder is
// reached from the current one without passing a symbolic link or a "..", and the file
// itself is no link (ELOOP, or EXDEV for an absolute name or a "..").
int open_folder(const std::string& name, bool beneath) {
    if (!beneath) return ::open(folder_of(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!name.empty() && name.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    for (;;) {
        const auto slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        struct stat st {};
        int error = 0;
        if (part == "..") {
            error = EXDEV;
        } else if (part.empty() || part == ".") {
            // nothing to pass
        } else if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(st.st_mode)) {
            error = ELOOP;
        } else if (!last) {
            const int next =
                ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) error = errno;
            ::close(folder);
            folder = next;
        }
        if (error != 0 || folder < 0) {
            if (folder >= 0) ::close(folder);
            errno = error != 0 ? error : errno;
            return -1;
        }
        if (last) return folder;
        start = slash + 1;
    }
}

bool sync_file(int fd) {
    // Devices and pipes hold nothing to sync.
    return ::fsync(fd) == 0 || errno == EINVAL;
}

}  // namespace

bool output_file::open(const std::string& name, permissions limit, bool beneath) {
    start(name);
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    folder_ = open_folder(name, beneath);
    if (folder_ < 0) return false;
    leaf_ = last_component(name);
    const int follow = beneath ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat existing {};
    const bool exists = ::fstatat(folder_, leaf_.c_str(), &existing, follow) == 0;
    shared_ = exists && existing.st_uid != ::geteuid();
    found_ = {};
    // What the name itself holds, a link as the link: that is what the rename replaces.
    struct stat here {};
    if (::fstatat(folder_, leaf_.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0) {
        found_.kind = S_ISLNK(here.st_mode) ? file_kind::link : file_kind::regular;
        found_.volume = here.st_dev;
        found_.index = here.st_ino;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe is written as it is; there is nothing to replace. Not
        // waiting: a pipe nobody reads would keep the run waiting for ever (ENXIO).
        direct_ = true;
        const auto target = beneath ? std::optional<std::string>(leaf_)
                                    : through_own_links(folder_, leaf_);
        if (!target) return false;
        fd_ = ::openat(folder_, target->c_str(),
                       O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return false;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        // Judged on what was opened: the file looked at, and whose it is. A device is
        // the system's (/dev/null); a pipe takes what is written to whoever reads it.
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0 || !same_inode(opened, existing)) {
            abandon();
            errno = EAGAIN;
            return false;
        }
        shared_ = !S_ISCHR(opened.st_mode) && !S_ISBLK(opened.st_mode) &&
                  (opened.st_uid != ::geteuid() || (opened.st_mode & (S_IRGRP | S_IROTH)) != 0);
        return true;
    }
    direct_ = false;
    remove_stale_temps(folder_, leaf_);
    fd_ = nameless_linkable() ? open_nameless(folder_, O_WRONLY) : -1;
    if (fd_ >= 0) {
        nameless_ = true;
        // Held locked, so that the file is never taken for stale once it has a name.
        lock_whole(fd_, LOCK_EX);
    } else {
        if (nameless_linkable() && !nameless_unsupported(errno)) return false;
        std::string temp;
        fd_ = make_named_temp(folder_, leaf_, temp);
        if (fd_ < 0) return false;
        temp_ = temp;
        set_pending_temp(folder_, temp_);
    }
    if (exists) {
        ::fchmod(fd_, existing.st_mode & 07777 & limit);
        // The new file is the user's own, whoever owned the old one; only the group of
        // the user's own file is kept.
        if (existing.st_uid == ::geteuid() &&
            ::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // A group the user is not in cannot be kept; the mode stays.
        }
    } else {
        ::fchmod(fd_, 0666 & limit & ~current_umask());
    }
    return true;
}

bool output_file::open_standard_output() {
    start("-");
    direct_ = true;
    fd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    return fd_ >= 0;
}

bool output_file::drain() {
    if (!failed_ && !buffer_.empty() && !write_all(fd_, buffer_.data(), buffer_.size())) fail();
    buffer_.clear();
    return !failed_;
}

namespace {

// Whether leaf in folder still holds the file that was found there at the start.
bool still_found(int folder, const std::string& leaf, const file_facts& found) {
    struct stat now {};
    if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return found.kind != file_kind::missing && now.st_dev == found.volume &&
           now.st_ino == found.index;
}

}  // namespace

bool output_file::replace_found(const std::string& from) {
    // Another file took the name since the start (another run's output, say): it is
    // not replaced, whatever the user agreed to for the one that was there.
    if (!still_found(folder_, leaf_, found_)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder_, from.c_str(), folder_, leaf_.c_str()) == 0;
}

bool output_file::link_into_place() {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(fd_));
    // A name nobody holds yet is given to the file in one step, and only while it is
    // free.
    if (::linkat(AT_FDCWD, self, folder_, leaf_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST || found_.kind == file_kind::missing) return false;
    // An older file is replaced in one step too: the file takes a temporary name first.
    for (int tries = 0; tries < 100; ++tries) {
        const std::string temp = detail::free_temp_name(leaf_);
        set_pending_temp(folder_, temp);
        if (::linkat(AT_FDCWD, self, folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
            return replace_found(temp_);
        }
        clear_pending_temp();
        if (errno != EEXIST) return false;
    }
    return false;
}

bool output_file::rename_into_place() {
    if (found_.kind != file_kind::missing) return replace_found(temp_);
    if (::renameat2(folder_, temp_.c_str(), folder_, leaf_.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL) return false;
    // A file system that cannot rename without replacing: a second name, which is
    // refused when taken, then the temporary one goes.
    if (::linkat(folder_, temp_.c_str(), folder_, leaf_.c_str(), 0) != 0) return false;
    ::unlinkat(folder_, temp_.c_str(), 0);
    return true;
}

bool output_file::finish() {
    if (fd_ < 0 || !drain()) return false;
    if (!direct_ && ::fsync(fd_) != 0) return fail();
    return true;
}

bool output_file::place() {
    bool ok = fd_ >= 0 && !failed_;
    if (ok && direct_) {
        if (::close(fd_) != 0) ok = fail();
        fd_ = -1;
    } else if (ok &&
               !(nameless_ ? link_into_place() : rename_into_place())) {
        ok = fail();
    }
    if (ok) temp_.clear();  // it is the output now
    abandon();
    return ok;
}

void output_file::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlinkat(folder_, temp_.c_str(), 0);
        temp_.clear();
    }
    clear_pending_temp();
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
    buffer_.clear();
}

namespace {

// Opens an existing log for writing without waiting (a pipe nobody reads fails with
// ENXIO instead), or gives -1 with errno ENOENT when there is none yet. Reached through
// the user's own links only (ELOOP).
int open_existing_log(const std::string& name, int flags) {
    const auto target = through_own_links(AT_FDCWD, name);
    if (!target) return -1;
    const int fd = ::open(target->c_str(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | flags);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether what is written to the open file could be read by another user: a file or a
// pipe that another user owns, or that group or others may read. A device is the
// system's (/dev/null) and is not judged.
bool open_file_shared(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
           (st.st_uid != ::geteuid() || (st.st_mode & (S_IRGRP | S_IROTH)) != 0);
}

// Makes a log that was not there, the user's own with the given permissions; or, when
// another run made it meanwhile, opens it as found, unless another user could read it
// (EACCES). created tells which. -1 (errno set) on failure.
int make_log_file(const std::string& name, permissions mode, int flags, bool& created) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | flags, mode);
    created = fd >= 0;
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = open_existing_log(name, flags);
    if (fd >= 0 && open_file_shared(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace

bool text_log::open(const std::string& name, permissions create_mode, log_made made) {
    close();
    failed_ = false;
    error_ = 0;
    locked_ = false;
    created_ = false;
    shared_ = false;
    name_ = name;
    create_mode_ = create_mode;
    start_ = aside_length_ = appended_ = written_back_ = 0;
    // Not for appending: this run's lines go in at the end it finds under the lock.
    fd_ = open_existing_log(name, 0);
    if (fd_ < 0 && (errno != ENOENT || (made == log_made::at_open && !make_log()))) return false;
    created_ = false;  // only a log made for this run goes with a rollback
    in_place_ = false;
    shared_ = fd_ >= 0 && open_file_shared(fd_);
    // Free now: the lines go straight onto it, written once.
    if (!shared_ && take_in_place()) return true;
    // A temporary in the fallback below has its name for a moment only; one left by a
    // run killed in that moment goes now.
    remove_stale_temps(name);
    aside_ = open_nameless(folder_of(name), O_RDWR);
    if (aside_ < 0 && nameless_unsupported(errno)) {
        std::string temp = name + detail::temp_mark + std::string(detail::temp_tail, 'X');
        aside_ = ::mkostemp(temp.data(), O_CLOEXEC);
        if (aside_ >= 0) ::unlink(temp.c_str());
    }
    if (aside_ < 0) {
        const int saved = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        errno = saved;
        return false;
    }
    return true;
}

bool text_log::drain() {
    if (!failed_ && !buffer_.empty()) {
        if (in_place_) {
            // Told to the signal hook, which waits for the write before it cuts back.
            armed_log* const armed = armed_for(static_cast<int>(fd_));
            if (armed != nullptr) {
                armed->writer.store(::gettid());
                armed->writing.store(1);
            }
            const bool ending = armed != nullptr && armed->ending.load() != 0;
            if (ending) errno = EINTR;
            if (!ending && pwrite_all(fd_, buffer_.data(), buffer_.size(), start_ + appended_))
                aside_length_ = appended_ += static_cast<std::int64_t>(buffer_.size());
            else
                fail();
            // Hand what is written to the disk while the run goes on, so that the sync
            // at its end has little left to wait for.
            constexpr std::int64_t write_back_step = 8 << 20;
            if (appended_ - written_back_ >= write_back_step) {
                ::sync_file_range(static_cast<int>(fd_), start_ + written_back_,
                                  appended_ - written_back_, SYNC_FILE_RANGE_WRITE);
                written_back_ = appended_;
            }
            if (armed != nullptr) armed->writing.store(0);
        } else if (write_all(aside_, buffer_.data(), buffer_.size())) {
            aside_length_ += static_cast<std::int64_t>(buffer_.size());
        } else {
            fail();
        }
    }
    buffer_.clear();
    return !failed_;
}

// Takes the log for this run without waiting, making it when it is not there; false,
// with the log as it was found, when another run holds it or it is no regular file.
bool text_log::take_in_place() {
    const int saved = errno;
    if (fd_ < 0) {
        fd_ = make_log_file(name_, create_mode_, 0, created_);
        if (fd_ < 0) {
            // Made by the first append instead, which says why it cannot be.
            created_ = false;
            errno = saved;
            return false;
        }
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
        !names_open_file(name_, fd_)) {
        created_ = false;
        errno = saved;
        return false;
    }
    locked_ = in_place_ = true;
    begin_lines();
    return true;
}

// With the log locked: where this run's lines begin, after what an unfinished run left.
void text_log::begin_lines() {
    struct stat st {};
    start_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    if (const auto unfinished = detail::unfinished_run(name_)) {
        const auto at = static_cast<std::int64_t>(*unfinished);
        if (at < start_ && ::ftruncate(fd_, at) == 0) start_ = at;
    }
    // Armed before the record is made, so that a signal in between takes the record
    // away too, never leaving one behind for a run that ended. A record this run could
    // not make (another user's is in the way) is not this run's to take away.
    arm_log(fd_, start_, created_ ? name_ : std::string(), detail::run_record_name(name_));
    recorded_ = detail::begin_run_record(name_, static_cast<std::uint64_t>(start_));
    if (!recorded_)
        if (armed_log* const armed = armed_for(static_cast<int>(fd_))) armed->record[0] = '\0';
}

// Lets the log go: a log made for this run that holds nothing goes, and so does the
// record of this run.
void text_log::end_lines() {
    if (!locked_) return;
    if (created_ && start_ == 0 && appended_ == 0) ::unlink(name_.c_str());
    if (recorded_) ::unlink(detail::run_record_name(name_).c_str());
    recorded_ = false;
}

// The log this run appends to, made now when it was not there: the user's own, with
// the permissions asked for. One that another run made meanwhile is taken as found,
// unless another user could read it.
bool text_log::make_log() {
    if (fd_ >= 0) return true;
    fd_ = make_log_file(name_, create_mode_, 0, created_);
    return fd_ >= 0 || fail();
}

bool text_log::lock() {
    if (locked_) return true;
    for (;;) {
        if (!make_log()) return false;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return fail();
            if (wait_notice_ != nullptr) {
                wait_notice_();
                wait_notice_ = nullptr;
            }
            if (!lock_whole(fd_, LOCK_EX)) return fail();
        }
        // The run that held it may have removed a log that it made and then took back:
        // the lines go to the log of that name, made again if need be.
        if (names_open_file(name_, fd_)) break;
        ::close(fd_);
        fd_ = -1;
        created_ = false;
    }
    locked_ = true;
    begin_lines();
    return true;
}

bool text_log::append_aside() {
    char block[1 << 16];
    while (appended_ < aside_length_) {
        const auto left = static_cast<std::size_t>(aside_length_ - appended_);
        off_t from = appended_;
        off_t to = start_ + appended_;
        ssize_t n = ::copy_file_range(aside_, &from, fd_, &to, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Not between these two (a device, an older kernel): copy by hand, which
            // also tells the real error when there is one.
            const ssize_t got = ::pread(aside_, block, std::min(left, sizeof block), appended_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got == 0) errno = EIO;
                return fail();
            }
            n = ::pwrite(fd_, block, static_cast<std::size_t>(got), start_ + appended_);
            // A pipe has no places to write at: it takes the bytes in order.
            if (n < 0 && errno == ESPIPE) n = ::write(fd_, block, static_cast<std::size_t>(got));
            if (n < 0 && errno == EINTR) continue;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return fail();
        }
        appended_ += n;
    }
    return true;
}

bool text_log::flush() {
    if (in_place_) return drain() && (sync_file(fd_) || fail());
    if (aside_ < 0 || !drain()) return false;
    // Nothing to append: a log that is not there stays so.
    if (aside_length_ == appended_ && !locked_ && fd_ < 0) return true;
    if (!lock() || !append_aside()) return false;
    if (!sync_file(fd_)) return fail();
    return true;
}

bool text_log::close() {
    if (aside_ < 0 && !in_place_) return !failed_;
    if (!failed_ && (!buffer_.empty() || aside_length_ > appended_ || in_place_)) flush();
    if (fd_ >= 0) {
        end_lines();
        disarm_log(fd_);
        ::close(fd_);  // releases the lock
    }
    if (aside_ >= 0) ::close(aside_);
    fd_ = aside_ = -1;
    locked_ = in_place_ = false;
    return !failed_;
}

void text_log::rollback() {
    buffer_.clear();
    // In place, a write that failed half-way may have left part of its lines.
    if (fd_ >= 0 && locked_ && (appended_ > 0 || in_place_)) {
        // A log this run made goes again, while the lock still keeps others out.
        if (created_ && start_ == 0) {
            if (::unlink(name_.c_str()) != 0 && errno != ENOENT) fail();
        } else if (::ftruncate(fd_, start_) != 0) {
            fail();
        }
    }
    if (aside_ >= 0 && ::ftruncate(aside_, 0) != 0) fail();
    aside_length_ = appended_ = written_back_ = 0;
}

bool record_log::open(const std::string& name, permissions create_mode) {
    close();
    name_ = name;
    create_mode_ = create_mode;
    // A log that is not there yet is made by the first record.
    fd_ = open_existing_log(name, O_APPEND);
    if (fd_ < 0 && errno != ENOENT) return false;
    shared_ = fd_ >= 0 && open_file_shared(fd_);
    return true;
}

bool record_log::append(std::string_view text) {
    if (name_.empty()) {
        errno = EBADF;
        return false;
    }
    bool created = false;
    if (fd_ < 0 && (fd_ = make_log_file(name_, create_mode_, O_APPEND, created)) < 0) return false;
    std::string record;
    detail::append_text(text.data(), text.size(), record);
    if (!lock_whole(fd_, LOCK_EX)) return false;
    struct stat st {};
    const bool sized = ::fstat(fd_, &st) == 0;
    const bool ok = sized && write_all(fd_, record.data(), record.size()) && sync_file(fd_);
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

bool names_same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists || b_exists) {
        return a_exists && b_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    // Neither exists yet: the same name in the same folder would become one file.
    return last_component(a) == last_component(b) && ::stat(folder_of(a).c_str(), &sa) == 0 &&
           ::stat(folder_of(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool foreign_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid();
}

bool leaves_folder_by_link(const std::string& name) {
    const int folder = open_folder(name, true);
    if (folder >= 0) {
        ::close(folder);
        return false;
    }
    return errno == ELOOP || errno == EXDEV;
}

int why_not_removable(const std::string& name) {
    const std::string folder = folder_of(name);
    struct stat dir {
    }, file{};
    if (::stat(folder.c_str(), &dir) != 0 || ::lstat(name.c_str(), &file) != 0) return errno;
    // Write and search permission on the folder, on a file system that may be written.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    // In a folder with the sticky bit (/tmp), only the file's owner, the folder's owner
    // and root may remove it.
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me)
        return EPERM;
    return 0;
}

std::optional<std::uint64_t> free_space_for(const std::string& name) {
    struct statvfs fs {};
    if (::statvfs(folder_of(name).c_str(), &fs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

namespace {

file_facts facts_from(const struct stat& st) {
    file_facts f;
    if (S_ISREG(st.st_mode)) {
        f.kind = file_kind::regular;
    } else if (S_ISDIR(st.st_mode)) {
        f.kind = file_kind::folder;
    } else if (S_ISLNK(st.st_mode)) {
        f.kind = file_kind::link;
    } else if (S_ISFIFO(st.st_mode)) {
        f.kind = file_kind::pipe;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        f.kind = file_kind::device;
    } else if (S_ISSOCK(st.st_mode)) {
        f.kind = file_kind::socket;
    } else {
        f.kind = file_kind::other;
    }
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.names = static_cast<std::uint64_t>(st.st_nlink);
    f.own = st.st_uid == ::geteuid();
    f.group_or_others_may_read = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.volume = static_cast<std::uint64_t>(st.st_dev);
    f.index = static_cast<std::uint64_t>(st.st_ino);
    return f;
}

}  // namespace

file_facts standard_output_facts() {
    struct stat st {};
    return ::fstat(1, &st) == 0 ? facts_from(st) : file_facts{};
}

std::optional<std::string> resolve_links(const std::string& name) {
    std::string at = name;
    // As many links as the kernel follows in one name.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // Another user's link on the way is not followed: the caller is given it.
        if (at != name && st.st_uid != ::geteuid()) return at;
        char text[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), text, sizeof text);
        if (n < 0) return std::nullopt;
        const std::string_view target(text, static_cast<std::size_t>(n));
        // A relative text is taken from the link's own folder.
        const auto slash = at.rfind('/');
        if (!target.empty() && target.front() != '/' && slash != std::string::npos)
            at.resize(slash + 1);
        else
            at.clear();
        at.append(target);
    }
    errno = ELOOP;
    return std::nullopt;
}

file_facts facts_of(const std::string& name, bool follow_links) {
    struct stat st {};
    const int rc = follow_links ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st);
    return rc == 0 ? facts_from(st) : file_facts{};
}

bool file::open(const std::string& name, access how, bool follow_links) {
    close();
    const int flags = (how == access::update ? O_RDWR : O_RDONLY) | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // Opened without waiting; read as usual from now on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    return true;
}

bool file::create(const std::string& name, permissions perms) {
    close();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                          static_cast<mode_t>(perms));
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

void file::close() {
    if (handle_ != no_file) ::close(static_cast<int>(handle_));
    handle_ = no_file;
}

long file::read(void* data, std::size_t n) {
    ssize_t got;
    while ((got = ::read(static_cast<int>(handle_), data, n)) < 0 && errno == EINTR) {
    }
    return static_cast<long>(got);
}

bool file::read_at(std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t got = ::pread(static_cast<int>(handle_), p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file ended early
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool file::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t done = ::pwrite(static_cast<int>(handle_), p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool file::sync() {
    return ::fsync(static_cast<int>(handle_)) == 0;
}

bool file::truncate(std::uint64_t length) {
    return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) == 0;
}

std::optional<std::uint64_t> file::length() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

file_facts file::facts() const {
    struct stat st {};
    return ::fstat(static_cast<int>(handle_), &st) == 0 ? facts_from(st) : file_facts{};
}

bool file::is_named(const std::string& name) const {
    return names_open_file(name, static_cast<int>(handle_));
}

bool file::try_lock() {
    int rc;
    while ((rc = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

bool file::lock() {
    return lock_whole(static_cast<int>(handle_), LOCK_EX);
}

void writes_fail_past_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool cut_back(native_file handle, std::uint64_t length) {
    return ::ftruncate(static_cast<int>(handle), static_cast<off_t>(length)) == 0;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}

bool may_read(const std::string& name) {
    return ::access(name.c_str(), R_OK) == 0;
}

std::optional<std::string> rename_aside(const std::string& name, const char* mark) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string aside = name + mark + detail::free_tail();
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

bool rename_back(const std::string& aside, const std::string& name) {
    return ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
}

void remove_leftovers(const std::string& name, const char* mark) {
    const int folder = ::open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    DIR* d = ::fdopendir(folder);
    if (d == nullptr) {
        ::close(folder);
        return;
    }
    const std::string tag = mark;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        const std::size_t at = entry.rfind(tag);
        if (at == std::string::npos || at == 0 ||
            entry.size() != at + tag.size() + detail::temp_tail)
            continue;
        // Regular files of this user only, and none a live run holds: it keeps its input
        // locked while it overwrites it.
        const int fd = ::openat(folder, entry.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named{};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_inode(opened, named))
            ::unlinkat(folder, entry.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

void sync_folder_of(const std::string& name) {
    // A folder the user may not read cannot be synced; the file itself is on the disk.
    const int fd = ::open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// Who holds a lock on the file open as fd, from the kernel's table of locks: "user NAME,
// process PID (COMMAND)", or "" when it cannot be told (another pid namespace, or the
// process that took it has ended and left the folder open to another).
std::string lock_holder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "";
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return "";
    long pid = 0;
    char line[256];
    while (pid == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131073 0 EOF"; a waiter's line has "->".
        char kind[16], mode[16], access[16];
        unsigned dev_major = 0, dev_minor = 0;
        unsigned long long inode = 0;
        long holder = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &holder,
                        &dev_major, &dev_minor, &inode) == 7 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino &&
            dev_major == major(st.st_dev) && dev_minor == minor(st.st_dev))
            pid = holder;
    }
    std::fclose(locks);
    struct stat process {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0) return "";
    std::string user = std::to_string(process.st_uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(process.st_uid, &entry, names, sizeof names, &found) == 0 && found != nullptr)
        user = found->pw_name;
    std::string holder = "user " + user + ", process " + std::to_string(pid);
    char command[64] = "";
    if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
        if (std::fgets(command, sizeof command, comm) != nullptr) {
            command[std::strcspn(command, "\n")] = '\0';
            holder += std::string(" (") + command + ")";
        }
        std::fclose(comm);
    }
    return holder;
}

}  // namespace

folder_lock::folder_lock(const std::string& folder, void (*notice)(),
                         std::chrono::milliseconds patience) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    handle_ = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    if (notice != nullptr) notice();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    constexpr auto retry = std::chrono::milliseconds(20);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up) break;
        const auto pause = std::min<std::chrono::nanoseconds>(retry, give_up - now);
        const timespec pause_ts{0, static_cast<long>(pause.count())};
        ::nanosleep(&pause_ts, nullptr);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    }
    busy_ = true;
    holder_ = lock_holder(fd);
    ::close(fd);
    handle_ = no_file;
}

folder_lock::~folder_lock() {
    if (handle_ != no_file) ::close(static_cast<int>(handle_));  // releases the lock
}

}  // namespace platform
