#include "zema-s/feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace zema {

feed_file::~feed_file() {
    close();
}

feed_file::opened feed_file::open(const std::string& name) {
    close();
    fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0) {
        const int error = errno;
        const bool special =
            ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        errno = error;
        return special ? opened::not_regular : opened::failed;
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder opens for reading here but holds no digits; it is no feed.
        const bool folder = S_ISDIR(st.st_mode);
        close();
        errno = EISDIR;
        return folder ? opened::failed : opened::not_regular;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return opened::ok;
}

void feed_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    at_ = end_ = 0;
}

std::optional<std::uint64_t> feed_file::size() const {
    if (fd_ < 0) return std::nullopt;
    return suite::file_length(fd_);
}

bool feed_file::refill() {
    if (fd_ < 0) return false;
    ssize_t got;
    do got = ::read(fd_, buffer_.data(), buffer_.size());
    while (got < 0 && errno == EINTR);
    at_ = 0;
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return end_ > 0;
}

}  // namespace zema
