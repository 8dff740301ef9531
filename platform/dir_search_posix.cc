#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dir_search.h"

namespace platform {
namespace {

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
