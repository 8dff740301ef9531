#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dir_search.h"
#include "platform/utf8.h"

namespace platform {
namespace {

// The first year the packed date holds, and the number of years its 7 bits hold.
constexpr int first_year = 80;  // years since 1900
constexpr int last_year = first_year + 127;

// Bytes of the character at s[i]: a UTF-8 character, or a lone byte that is none.
std::size_t char_length(std::string_view s, std::size_t i) {
    const std::size_t n = utf8_at(s, i).length;
    return n == 0 ? 1 : n;
}

bool plain_match(std::string_view pattern, std::string_view name) {
    constexpr auto none = std::string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last * stands in the pattern, and where in the name it stopped.
    std::size_t star_p = none;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_n = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += char_length(name, n);
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t len = char_length(pattern, p);
            if (name.substr(n, len) == pattern.substr(p, len)) {
                p += len;
                n += len;
                continue;
            }
        }
        if (star_p == none) return false;
        // Let the last * take one more character and try again from there.
        star_n += char_length(name, star_n);
        n = star_n;
        p = star_p;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool not_writable(int dir_fd, const char* name) {
    if (::faccessat(dir_fd, name, W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
}

// The entry's find data; nothing when it was removed since the directory was read.
std::optional<found_entry> examine(int dir_fd, const dirent& d) {
    found_entry e;
    e.name = d.d_name;
    if (e.name[0] == '.') e.attribute |= attr_hidden;
    struct stat st;
    // What a link names is what the user works with; a dangling link is still shown.
    if (::fstatat(dir_fd, d.d_name, &st, 0) != 0 &&
        ::fstatat(dir_fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        // Found but not examinable (no search permission on the directory): the kind
        // from the directory itself, nothing else known.
        if (d.d_type == DT_DIR) e.attribute |= attr_directory;
        if (d.d_type == DT_REG) e.attribute |= attr_archive;
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        e.attribute |= attr_directory;
    } else if (S_ISREG(st.st_mode)) {
        e.attribute |= attr_archive;
        e.size = static_cast<std::uint64_t>(st.st_size);
    }
    if (not_writable(dir_fd, d.d_name)) e.attribute |= attr_read_only;
    std::tm local{};
    const std::time_t mtime = st.st_mtim.tv_sec;
    if (::localtime_r(&mtime, &local) != nullptr) {
        e.time = pack_time(local);
        e.date = pack_date(local);
    }
    return e;
}

}  // namespace

std::uint16_t pack_time(const std::tm& t) {
    if (t.tm_year < first_year) return 0;
    if (t.tm_year > last_year) return 23 << 11 | 59 << 5 | 29;
    return static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

std::uint16_t pack_date(const std::tm& t) {
    if (t.tm_year < first_year) return 1 << 5 | 1;
    if (t.tm_year > last_year) return 127 << 9 | 12 << 5 | 31;
    return static_cast<std::uint16_t>((t.tm_year - first_year) << 9 | (t.tm_mon + 1) << 5 |
                                      t.tm_mday);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (plain_match(pattern, name)) return true;
    return pattern.ends_with(".*") && plain_match(pattern.substr(0, pattern.size() - 2), name);
}

std::optional<std::vector<found_entry>> find_entries(const std::string& directory,
                                                     std::string_view pattern) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    // One pass over the directory; each matching entry is examined once, by its name
    // relative to the open directory, so a rename of the path meanwhile changes nothing.
    std::vector<found_entry> found;
    while (const dirent* d = ::readdir(dir)) {
        if (!wildcard_match(pattern, d->d_name)) continue;
        if (auto e = examine(fd, *d)) found.push_back(std::move(*e));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const found_entry& a, const found_entry& b) { return a.name < b.name; });
    return found;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
