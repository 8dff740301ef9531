// What an output does alike on every system: buffering, finishing, placing and
// abandoning. Opening it and moving it into place are each system's own.
#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

// Whatever was not placed is given up: an open handle closes and a temporary file still held is
// removed.
output_file::~output_file() {
    abandon();
}

void output_file::start(const std::string& name) {
    // Any output still held is given up first, so reusing the object never leaves its handles or
    // temporary file behind.
    abandon();
    name_ = name;
    shared_ = false;
    failed_ = false;
    error_ = 0;
    nameless_ = false;
    found_ = {};
    buffer_.clear();
}

bool output_file::fail() {
    // Only the first failure's errno is kept; later failures leave it as it was.
    if (!failed_) error_ = errno;
    failed_ = true;
    return false;
}

bool output_file::write(const void* data, std::size_t n) {
    if (fd_ == no_file || failed_) return false;
    buffer_.append(static_cast<const char*>(data), n);
    if (buffer_.size() >= detail::buffer_limit) return drain();
    return true;
}

bool output_file::drain() {
    if (!failed_ && !buffer_.empty() && !detail::write_all(fd_, buffer_.data(), buffer_.size()))
        fail();
    // Cleared even when the write failed, so those bytes are dropped rather than written again
    // later.
    buffer_.clear();
    return !failed_;
}

bool output_file::commit() {
    if (finish()) return place();
    // Finishing failed, so the temporary file is removed rather than placed.
    abandon();
    return false;
}

bool output_file::finish() {
    if (fd_ == no_file || !drain()) return false;
    if (!direct_ && !detail::sync_handle(fd_)) return fail();
    return true;
}

bool output_file::place() {
    bool ok = fd_ != no_file && !failed_;
    if (ok && direct_) {
        if (!detail::close_handle(fd_)) ok = fail();
        // A direct output is not moved into place: closing its handle is all that places it.
        fd_ = no_file;
    } else if (ok && !move_into_place()) {
        ok = fail();
    }
    if (ok) temp_.clear();  // it is the output now
    abandon();
    return ok;
}

bool output_file::name_as_found() const {
    if (direct_) return true;
    const file_facts now = facts_of(name_, false);
    // When the name was missing at the start, it must still be missing; otherwise it must still
    // lead to the same file it led to then.
    return found_.kind == file_kind::missing ? now.kind == file_kind::missing
                                             : now.same_file(found_);
}

void output_file::abandon() {
    if (fd_ != no_file) {
        detail::close_handle(fd_);
        fd_ = no_file;
    }
    // Removed through folder_, so this comes before the folder handle is closed below.
    if (!temp_.empty()) {
        detail::remove_at(folder_, temp_);
        temp_.clear();
    }
    detail::clear_pending_temp();
    if (folder_ != no_file) {
        detail::close_handle(folder_);
        folder_ = no_file;
    }
    buffer_.clear();
}

}  // namespace platform
