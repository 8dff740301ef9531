// The record log several runs append to at once, a whole record at a time, and the
// making of logs that were not there. The same on every system, over the primitives of
// files_internal.h.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace detail {

native_file make_log_file(const std::string& name, permissions mode, bool append,
                          bool& created) {
    native_file h = create_log(name, mode, append);
    created = h != no_file;
    if (created || errno != EEXIST) return h;
    h = open_existing_log(name, append);
    if (h != no_file && open_file_shared(h)) {
        close_handle(h);
        errno = EACCES;
        return no_file;
    }
    return h;
}

bool open_file_shared(native_file h) {
    const file_facts f = handle_facts(h);
    return f.kind != file_kind::device && f.kind != file_kind::missing &&
           (!f.own || f.group_or_others_may_read);
}

}  // namespace detail

bool record_log::open(const std::string& name, permissions create_mode) {
    close();
    name_ = name;
    create_mode_ = create_mode;
    // A log that is not there yet is made by the first record.
    fd_ = detail::open_existing_log(name, true);
    if (fd_ == no_file && errno != ENOENT) return false;
    shared_ = fd_ != no_file && detail::open_file_shared(fd_);
    return true;
}

bool record_log::append(std::string_view text) {
    if (name_.empty()) {
        errno = EBADF;
        return false;
    }
    bool created = false;
    if (fd_ == no_file && (fd_ = detail::make_log_file(name_, create_mode_, true, created)) == no_file)
        return false;
    std::string record;
    detail::append_text(text.data(), text.size(), record);
    if (!detail::lock_handle(fd_, true)) return false;
    // A pipe or device has no length to cut back to: it takes the record as it comes.
    const bool positioned = detail::handle_facts(fd_).kind == file_kind::regular;
    const auto length = positioned ? detail::handle_length(fd_) : std::optional<std::uint64_t>(0);
    const bool ok = length &&
                    (positioned ? detail::write_all_at(fd_, *length, record.data(), record.size())
                                : detail::write_all(fd_, record.data(), record.size())) &&
                    detail::sync_handle(fd_);
    const int saved_errno = errno;
    if (!ok && positioned && length && !cut_back(fd_, *length)) {
        // The half record stays; nothing more can be done about it here.
    }
    detail::unlock_handle(fd_);
    errno = saved_errno;
    return ok;
}

void record_log::close() {
    if (fd_ != no_file) detail::close_handle(fd_);
    fd_ = no_file;
}

}  // namespace platform
