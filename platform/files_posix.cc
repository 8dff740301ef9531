// The files of the programs on Linux: the calls of this system beneath the steps that
// are written once for every system (files_internal.h), and what only this system does:
// outputs written as nameless files and linked into place, folders opened once and
// worked in, locks told by the kernel's table.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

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

// Removes the files of folder whose names are wanted that runs killed outright left
// behind: regular files of this user that no live run holds locked (a run keeps its
// temporaries, and an input it overwrites, locked). Judged by the name before anything
// is opened, then on the open file.
template <typename wanted_name>
void remove_left_behind(int folder, wanted_name wanted) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (!wanted(entry)) continue;
        struct stat named {
        }, opened{};
        if (::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(folder, entry.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            same_inode(opened, named))
            ::unlinkat(folder, entry.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

// Removes the temporaries of leaf in folder that runs killed outright left behind.
void remove_stale_temps(int folder, const std::string& leaf) {
    const std::string prefix = leaf + detail::temp_mark;
    remove_left_behind(folder, [&](const std::string& entry) {
        return entry.size() == prefix.size() + detail::temp_tail &&
               entry.compare(0, prefix.size(), prefix) == 0;
    });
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
        detail::set_pending_temp(folder_, temp_);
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
        detail::set_pending_temp(folder_, temp);
        if (::linkat(AT_FDCWD, self, folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
            return replace_found(temp_);
        }
        detail::clear_pending_temp();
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

// The nameless file is linked into its folder; a named temporary is renamed.
bool output_file::move_into_place() {
    return nameless_ ? link_into_place() : rename_into_place();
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


bool file::sync() {
    return ::fsync(static_cast<int>(handle_)) == 0;
}


bool file::is_named(const std::string& name) const {
    return names_open_file(name, static_cast<int>(handle_));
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

void remove_leftovers(const std::string& name, const char* mark) {
    const int folder = ::open(folder_of(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    remove_left_behind(folder,
                       [&](const std::string& entry) { return detail::is_set_aside(entry, mark); });
    ::close(folder);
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

namespace detail {

bool store_name(const std::string& name, native_char* to, std::size_t capacity) {
    to[0] = '\0';
    if (name.size() >= capacity) return false;
    std::memcpy(to, name.c_str(), name.size() + 1);
    return true;
}

void remove_stored(native_file folder, const native_char* name) {
    ::unlinkat(folder == no_file ? AT_FDCWD : static_cast<int>(folder), name, 0);
}

bool remove_at(native_file folder, const std::string& name) {
    return ::unlinkat(folder == no_file ? AT_FDCWD : static_cast<int>(folder), name.c_str(), 0) ==
           0;
}

void pause_briefly() {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

std::uint64_t this_thread() {
    return static_cast<std::uint64_t>(::gettid());
}

bool write_all(native_file h, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(static_cast<int>(h), p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool write_all_at(native_file h, std::uint64_t offset, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::pwrite(static_cast<int>(h), p, n, static_cast<off_t>(offset));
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

long long copy_some(native_file from, std::uint64_t from_offset, native_file to,
                    std::uint64_t to_offset, std::size_t n) {
    static char block[1 << 16];
    const int in = static_cast<int>(from), out = static_cast<int>(to);
    for (;;) {
        auto in_at = static_cast<off_t>(from_offset), out_at = static_cast<off_t>(to_offset);
        ssize_t done = ::copy_file_range(in, &in_at, out, &out_at, n, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done >= 0) return done;
        // Not between these two (a device, an older kernel): copy by hand, which also
        // tells the real error when there is one.
        const ssize_t got =
            ::pread(in, block, std::min(n, sizeof block), static_cast<off_t>(from_offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? 0 : -1;
        done = ::pwrite(out, block, static_cast<std::size_t>(got), static_cast<off_t>(to_offset));
        // A pipe has no places to write at: it takes the bytes in order.
        if (done < 0 && errno == ESPIPE) done = ::write(out, block, static_cast<std::size_t>(got));
        if (done < 0 && errno == EINTR) continue;
        return done;
    }
}

void start_write_back(native_file h, std::uint64_t offset, std::uint64_t n) {
    ::sync_file_range(static_cast<int>(h), static_cast<off_t>(offset), static_cast<off_t>(n),
                      SYNC_FILE_RANGE_WRITE);
}

bool sync_handle(native_file h) {
    // Devices and pipes hold nothing to sync.
    return ::fsync(static_cast<int>(h)) == 0 || errno == EINVAL;
}

std::optional<std::uint64_t> handle_length(native_file h) {
    struct stat st {};
    if (::fstat(static_cast<int>(h), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

file_facts handle_facts(native_file h) {
    struct stat st {};
    return ::fstat(static_cast<int>(h), &st) == 0 ? facts_from(st) : file_facts{};
}

bool lock_handle(native_file h, bool wait) {
    return lock_whole(static_cast<int>(h), LOCK_EX | (wait ? 0 : LOCK_NB));
}

void unlock_handle(native_file h) {
    ::flock(static_cast<int>(h), LOCK_UN);
}

bool close_handle(native_file h) {
    return ::close(static_cast<int>(h)) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

native_file open_existing_log(const std::string& name, bool append) {
    const auto target = through_own_links(AT_FDCWD, name);
    if (!target) return no_file;
    const int fd = ::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                                               O_CLOEXEC | (append ? O_APPEND : 0));
    if (fd < 0) return no_file;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

native_file create_log(const std::string& name, permissions mode, bool append) {
    const int fd = ::open(name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0),
                          static_cast<mode_t>(mode));
    return fd < 0 ? no_file : fd;
}

native_file make_aside(const std::string& log, permissions) {
    // A temporary in the fallback below has its name for a moment only; one left by a
    // run killed in that moment goes now.
    remove_stale_temps(log);
    int fd = open_nameless(folder_of(log), O_RDWR);
    if (fd < 0 && nameless_unsupported(errno)) {
        std::string temp = log + temp_mark + std::string(temp_tail, 'X');
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(temp.c_str());
    }
    return fd < 0 ? no_file : fd;
}

}  // namespace detail

}  // namespace platform
