#include "platform/files.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/files_internal.h"

namespace platform {
namespace detail {

void append_text(const char* p, std::size_t n, std::string& out) {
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

std::string free_temp_name(const std::string& name) {
    return name + temp_mark + free_tail();
}

std::string free_tail() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded by the clock's finest count, so that two runs started together differ.
    static unsigned long long state =
        static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count()) *
            2654435761ULL ^
        static_cast<unsigned long long>(
            std::chrono::system_clock::now().time_since_epoch().count());
    std::string tail;
    for (std::size_t i = 0; i < temp_tail; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        tail += letters[(state >> 33) % (sizeof letters - 1)];
    }
    return tail;
}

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

// What outputs and logs do alike on every system; the rest is in the file of each.

output_file::~output_file() {
    abandon();
}

void output_file::start(const std::string& name) {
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

bool output_file::commit() {
    if (finish()) return place();
    abandon();
    return false;
}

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

opened open_regular(file& f, const std::string& name, file::access how, bool follow_links) {
    if (!f.open(name, how, follow_links)) {
        const int error = errno;
        const file_kind kind = facts_of(name, follow_links).kind;
        errno = error;
        if (kind == file_kind::folder) return opened::folder;
        return kind == file_kind::missing || kind == file_kind::regular ? opened::failed
                                                                        : opened::not_regular;
    }
    const file_kind kind = f.facts().kind;
    if (kind == file_kind::regular) return opened::ok;
    f.close();
    errno = EISDIR;
    return kind == file_kind::folder ? opened::folder : opened::not_regular;
}

}  // namespace platform
