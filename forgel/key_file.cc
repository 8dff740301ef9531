#include "forgel/key_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/key_format.h"
#include "forgel/keygen.h"
#include "platform/exit_hooks.h"

namespace forgel {
namespace {

// What a signal arriving during the write must undo: cut the file back to its old
// length, or remove it when this run created it. Fixed storage, because the signal
// hook may only use what is already in memory.
volatile std::sig_atomic_t armed_fd = -1;
off_t armed_length = 0;
char armed_created[4096];

void undo_on_signal() {
    if (armed_fd < 0) return;
    if (armed_created[0] != '\0') {
        ::unlink(armed_created);
    } else if (::ftruncate(armed_fd, armed_length) != 0) {
        // Nothing more can be done from a signal.
    }
}

void arm(int fd, off_t length, bool created, const std::string& path) {
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(undo_on_signal);
        hooked = true;
    }
    armed_length = length;
    armed_created[0] = '\0';
    if (created && path.size() < sizeof armed_created)
        std::memcpy(armed_created, path.c_str(), path.size() + 1);
    armed_fd = fd;
}

void disarm() {
    armed_fd = -1;
}

bool write_at(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, at);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        at += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// A new name is only durable once its folder is synced too. Best effort: a folder we
// may not read cannot be synced, and the file itself is already on the disk.
void sync_folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Opens the key file for writing; a missing file is created for the owner alone, and
// only when there are keys to put into it. One that another run creates meanwhile is
// opened as it is.
int open_key_file(const std::string& path, bool may_create, bool& created) {
    for (;;) {
        created = false;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT || !may_create) return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = fd >= 0;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// Whether the open file is what path names now: a run that held the lock before may
// have removed the file it had made.
bool still_named(const std::string& path, int fd) {
    struct stat named {
    }, opened{};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Writes count new keys from offset length on and syncs them; false (errno set) when
// any of it failed.
bool write_keys(int fd, off_t length, int count, random_source& rng, append_status& failure) {
    suite::key k;
    std::uint8_t bytes[suite::key_size];
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (!make_key(rng, k)) {
            failure = append_status::random_failed;
            ok = false;
            break;
        }
        for (std::size_t r = 0; r < suite::records_per_key; ++r)
            suite::encode_key_record(k[r], bytes + r * suite::key_record_size);
        const off_t at = length + static_cast<off_t>(i) * static_cast<off_t>(suite::key_size);
        if (!write_at(fd, bytes, sizeof bytes, at)) {
            failure = append_status::write_failed;
            ok = false;
        }
    }
    const int saved = errno;
    suite::wipe_key(k);
    suite::secure_zero(bytes, sizeof bytes);
    errno = saved;
    if (ok && ::fsync(fd) != 0) {
        failure = append_status::write_failed;
        ok = false;
    }
    return ok;
}

// Why the open file may not take count more keys; ok when it may.
append_status unfit(const struct stat& st, int count) {
    if (!S_ISREG(st.st_mode)) return append_status::not_regular;
    if (st.st_size % static_cast<off_t>(suite::key_size) != 0) return append_status::broken_length;
    if (st.st_size / static_cast<off_t>(suite::key_size) + count > max_keys)
        return append_status::too_many_keys;
    // Keys are secret: never into a file another user owns or may read.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        return append_status::shared;
    return append_status::ok;
}

}  // namespace

append_result append_keys(const std::string& path, int count, random_source& rng) {
    append_result result;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) &&
        named.st_uid != ::geteuid()) {
        // In a shared folder another user's link may lead into their own file.
        result.status = append_status::shared;
        return result;
    }
    bool created = false;
    int fd = -1;
    struct stat st {};
    for (;;) {
        fd = open_key_file(path, count > 0, created);
        if (fd < 0) {
            if (errno == ENOENT && count == 0) {
                result.existed = false;  // nothing to add, nothing made
                return result;
            }
            result.status = append_status::open_failed;
            result.saved_errno = errno;
            return result;
        }
        // Two runs on the same file one after the other, never interleaved.
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            result.status = append_status::open_failed;
            result.saved_errno = errno;
            break;
        }
        if (still_named(path, fd)) break;
        ::close(fd);
    }
    if (result.status == append_status::ok) result.status = unfit(st, count);
    result.old_length = static_cast<std::uint64_t>(st.st_size);
    if (result.status != append_status::ok || count == 0) {
        ::close(fd);
        return result;
    }

    arm(fd, st.st_size, created, path);
    append_status failure = append_status::ok;
    if (!write_keys(fd, st.st_size, count, rng, failure)) {
        result.status = failure;
        result.saved_errno = errno;
        if (created) {
            ::unlink(path.c_str());
        } else if (::ftruncate(fd, st.st_size) != 0 || ::fsync(fd) != 0) {
            // Nothing more to try; the failure is reported all the same.
        }
    }
    disarm();
    // The keys are on the disk once fsync has succeeded; close has nothing left to lose.
    ::close(fd);
    if (result.status == append_status::ok && created) sync_folder_of(path);
    result.existed = !created;
    return result;
}

}  // namespace forgel
