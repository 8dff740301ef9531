// The text log several runs append to: taken in place when it is free, otherwise
// written aside and appended whole under the lock; its record of a run in progress,
// and the rollback of this run's lines. The same on every system, over the primitives
// of files_internal.h.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace detail {

std::string run_record_name(const std::string& log) {
    return log + ".run";
}

std::optional<std::uint64_t> unfinished_run(const std::string& log) {
    const std::string name = run_record_name(log);
    file record;
    // Judged on the record itself: another user's link could lead to a file of this
    // user's that holds a small number (/proc/self/oom_score_adj holds "0"), and in a
    // shared folder another user's record could only do harm. Neither is removed.
    if (open_regular(record, name, file::access::read, false) != opened::ok) return std::nullopt;
    if (!record.facts().own) return std::nullopt;
    char text[32] = {};
    const long n = record.read(text, sizeof text - 1);
    record.close();
    remove_file(name.c_str());
    char* end = nullptr;
    const unsigned long long start = std::strtoull(text, &end, 10);
    if (n <= 0 || end == text) return std::nullopt;
    return start;
}

bool begin_run_record(const std::string& log, std::uint64_t start) {
    const std::string name = run_record_name(log);
    // What is left there is no live run's: the log's lock is this run's.
    remove_file(name.c_str());
    file record;
    // Made new, never through a link; one that another user keeps there stays, and this
    // run goes on without a record.
    if (!record.create(name, 0600)) return false;
    const std::string text = std::to_string(start) + "\n";
    return record.write_at(0, text.data(), text.size()) && record.sync();
}

}  // namespace detail

text_log::~text_log() {
    close();
}

bool text_log::fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
    return false;
}

bool text_log::write(const void* data, std::size_t n) {
    if ((aside_ == no_file && !in_place_) || failed_) return false;
    detail::append_text(static_cast<const char*>(data), n, buffer_);
    if (buffer_.size() >= detail::buffer_limit) return drain();
    return true;
}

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
    fd_ = detail::open_existing_log(name, false);
    if (fd_ == no_file && (errno != ENOENT || (made == log_made::at_open && !make_log())))
        return false;
    created_ = false;  // only a log made for this run goes with a rollback
    in_place_ = false;
    shared_ = fd_ != no_file && detail::open_file_shared(fd_);
    // Free now: the lines go straight onto it, written once.
    if (!shared_ && take_in_place()) return true;
    // Otherwise they wait aside, in a file that goes when the run ends.
    aside_ = detail::make_aside(name, create_mode);
    if (aside_ == no_file) {
        const int saved = errno;
        if (fd_ != no_file) detail::close_handle(fd_);
        fd_ = no_file;
        errno = saved;
        return false;
    }
    return true;
}

bool text_log::drain() {
    if (!failed_ && !buffer_.empty()) {
        if (in_place_) {
            // Told to the signal hook, which waits for the write before it cuts back.
            const auto at = static_cast<std::uint64_t>(start_ + appended_);
            if (detail::begin_log_write(fd_) &&
                detail::write_all_at(fd_, at, buffer_.data(), buffer_.size()))
                aside_length_ = appended_ += static_cast<std::int64_t>(buffer_.size());
            else
                fail();
            // Hand what is written to the disk while the run goes on, so that the sync
            // at its end has little left to wait for.
            constexpr std::int64_t write_back_step = 8 << 20;
            if (appended_ - written_back_ >= write_back_step) {
                detail::start_write_back(fd_, static_cast<std::uint64_t>(start_ + written_back_),
                                         static_cast<std::uint64_t>(appended_ - written_back_));
                written_back_ = appended_;
            }
            detail::end_log_write(fd_);
        } else if (detail::write_all(aside_, buffer_.data(), buffer_.size())) {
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
    if (fd_ == no_file) {
        fd_ = detail::make_log_file(name_, create_mode_, false, created_);
        if (fd_ == no_file) {
            // Made by the first append instead, which says why it cannot be.
            created_ = false;
            errno = saved;
            return false;
        }
    }
    if (detail::handle_facts(fd_).kind != file_kind::regular ||
        !detail::lock_handle(fd_, false) ||
        !facts_of(name_).same_file(detail::handle_facts(fd_))) {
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
    start_ = static_cast<std::int64_t>(detail::handle_length(fd_).value_or(0));
    if (const auto unfinished = detail::unfinished_run(name_)) {
        const auto at = static_cast<std::int64_t>(*unfinished);
        if (at < start_ && cut_back(fd_, *unfinished)) start_ = at;
    }
    // Armed before the record is made, so that a signal in between takes the record
    // away too, never leaving one behind for a run that ended. A record this run could
    // not make (another user's is in the way) is not this run's to take away.
    detail::arm_log(fd_, static_cast<std::uint64_t>(start_), created_ ? name_ : std::string(),
                    detail::run_record_name(name_));
    recorded_ = detail::begin_run_record(name_, static_cast<std::uint64_t>(start_));
    if (!recorded_) detail::keep_run_record(fd_);
}

// Lets the log go: a log made for this run that holds nothing goes, and so does the
// record of this run.
void text_log::end_lines() {
    if (!locked_) return;
    if (created_ && start_ == 0 && appended_ == 0) remove_file(name_.c_str());
    if (recorded_) remove_file(detail::run_record_name(name_).c_str());
    recorded_ = false;
}

// The log this run appends to, made now when it was not there: the user's own, with
// the permissions asked for. One that another run made meanwhile is taken as found,
// unless another user could read it.
bool text_log::make_log() {
    if (fd_ != no_file) return true;
    fd_ = detail::make_log_file(name_, create_mode_, false, created_);
    return fd_ != no_file || fail();
}

bool text_log::lock() {
    if (locked_) return true;
    for (;;) {
        if (!make_log()) return false;
        if (!detail::lock_handle(fd_, false)) {
            if (errno != EWOULDBLOCK) return fail();
            if (wait_notice_ != nullptr) {
                wait_notice_();
                wait_notice_ = nullptr;
            }
            if (!detail::lock_handle(fd_, true)) return fail();
        }
        // The run that held it may have removed a log that it made and then took back:
        // the lines go to the log of that name, made again if need be.
        if (facts_of(name_).same_file(detail::handle_facts(fd_))) break;
        detail::close_handle(fd_);
        fd_ = no_file;
        created_ = false;
    }
    locked_ = true;
    begin_lines();
    return true;
}

bool text_log::append_aside() {
    while (appended_ < aside_length_) {
        const auto left = static_cast<std::size_t>(aside_length_ - appended_);
        const long long n = detail::copy_some(aside_, static_cast<std::uint64_t>(appended_), fd_,
                                              static_cast<std::uint64_t>(start_ + appended_), left);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return fail();
        }
        appended_ += n;
    }
    return true;
}

bool text_log::flush() {
    if (in_place_) return drain() && (detail::sync_handle(fd_) || fail());
    if (aside_ == no_file || !drain()) return false;
    // Nothing to append: a log that is not there stays so.
    if (aside_length_ == appended_ && !locked_ && fd_ == no_file) return true;
    if (!lock() || !append_aside()) return false;
    if (!detail::sync_handle(fd_)) return fail();
    return true;
}

bool text_log::close() {
    if (aside_ == no_file && !in_place_) return !failed_;
    if (!failed_ && (!buffer_.empty() || aside_length_ > appended_ || in_place_)) flush();
    if (fd_ != no_file) {
        end_lines();
        detail::disarm_log(fd_);
        detail::close_handle(fd_);  // releases the lock
    }
    if (aside_ != no_file) detail::close_handle(aside_);  // and the aside file goes
    fd_ = aside_ = no_file;
    locked_ = in_place_ = false;
    return !failed_;
}

void text_log::rollback() {
    buffer_.clear();
    // In place, a write that failed half-way may have left part of its lines.
    if (fd_ != no_file && locked_ && (appended_ > 0 || in_place_)) {
        // A log this run made goes again, while the lock still keeps others out.
        if (created_ && start_ == 0) {
            if (!remove_file(name_.c_str()) && errno != ENOENT) fail();
        } else if (!cut_back(fd_, static_cast<std::uint64_t>(start_))) {
            fail();
        }
    }
    if (aside_ != no_file && !cut_back(aside_, 0)) fail();
    aside_length_ = appended_ = written_back_ = 0;
}

}  // namespace platform
