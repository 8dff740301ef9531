// What the file code does alike on every system: the names of temporaries, the
// shared half of a file, opening a regular one, and setting a file aside.
#include "platform/files.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/files_internal.h"

namespace platform {
namespace detail {

// Copies n bytes to out and turns each "\n" into "\r\n"; for example "a\nb" becomes "a\r\nb", and
// a text with no newline is appended unchanged.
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

// The result is the name, then the mark, then a random tail of temp_tail characters.
std::string free_temp_name(const std::string& name) {
    return name + temp_mark + free_tail();
}

// A linear congruential generator whose state is static, so successive calls in one run keep
// advancing and give different tails.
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
        // The high bits are taken because an LCG's low bits repeat with short periods. Taking them
        // modulo 36 picks a lowercase letter or a digit.
        tail += letters[(state >> 33) % (sizeof letters - 1)];
    }
    return tail;
}

// True only when the last occurrence of mark is not at the start and exactly temp_tail characters
// follow it, which is the shape rename_aside gives.
bool is_set_aside(const std::string& entry, const char* mark) {
    const std::string tag = mark;
    const std::size_t at = entry.rfind(tag);
    return at != std::string::npos && at != 0 && entry.size() == at + tag.size() + temp_tail;
}

}  // namespace detail

// What a file does alike on every system; opening, reading and syncing are each
// system's own.

void file::close() {
    // The handle is reset, so the destructor's later close does nothing.
    if (handle_ != no_file) detail::close_handle(handle_);
    handle_ = no_file;
}

bool file::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    return detail::write_all_at(handle_, offset, static_cast<const char*>(data), n);
}

bool file::truncate(std::uint64_t length) {
    return cut_back(handle_, length);
}

std::optional<std::uint64_t> file::length() const {
    return detail::handle_length(handle_);
}

file_facts file::facts() const {
    return detail::handle_facts(handle_);
}

bool file::try_lock() {
    return detail::lock_handle(handle_, false);
}

bool file::lock() {
    return detail::lock_handle(handle_, true);
}

opened open_regular(file& f, const std::string& name, file::access how, bool follow_links) {
    if (!f.open(name, how, follow_links)) {
        // errno is saved because facts_of may overwrite it; a missing or regular name then reports
        // open's own failure.
        const int error = errno;
        const file_kind kind = facts_of(name, follow_links).kind;
        errno = error;
        if (kind == file_kind::folder) return opened::folder;
        return kind == file_kind::missing || kind == file_kind::regular ? opened::failed
                                                                        : opened::not_regular;
    }
    // The kind is judged on the open handle, not on the name, which could now lead elsewhere. A
    // folder, pipe or device is closed before it is read.
    const file_kind kind = f.facts().kind;
    if (kind == file_kind::regular) return opened::ok;
    f.close();
    errno = EISDIR;
    return kind == file_kind::folder ? opened::folder : opened::not_regular;
}

std::optional<std::string> rename_aside(const std::string& name, const char* mark) {
    // Only a name collision (EEXIST) leads to another try with a new tail. Any other error stops
    // at once, and after 100 collisions the result is EEXIST.
    for (int tries = 0; tries < 100; ++tries) {
        const std::string aside = name + mark + detail::free_tail();
        if (detail::rename_no_replace(name, aside)) return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

bool rename_back(const std::string& aside, const std::string& name) {
    // Renaming without replacing means a file that took name meanwhile is left alone and EEXIST
    // results.
    return detail::rename_no_replace(aside, name);
}

}  // namespace platform
