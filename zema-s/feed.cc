/*
 * Opens the digit feed only as a regular file, folding the platform's open results into the feed's
 * three. It then refills the fixed buffer that next() drains one byte at a time.
 */
#include "zema-s/feed.h"

#include <cerrno>

namespace zema_s {

feed_file::~feed_file() {
    close();
}

feed_file::opened feed_file::open(const std::string& name) {
    // Closing first drops any earlier file and its unread buffered bytes.
    close();
    switch (platform::open_regular(file_, name, platform::file::access::read)) {
        case platform::opened::ok:
            return opened::ok;
        case platform::opened::not_regular:
            return opened::not_regular;
        case platform::opened::folder:
            // A folder holds no digits; it is no feed.
            errno = EISDIR;
            return opened::failed;
        case platform::opened::failed:
            break;
    }
    return opened::failed;
}

void feed_file::close() {
    file_.close();
    // With at_ equal to end_, the next call to next() refills before it returns a byte.
    at_ = end_ = 0;
}

std::optional<std::uint64_t> feed_file::size() const {
    if (!file_.is_open()) return std::nullopt;
    return file_.length();
}

bool feed_file::refill() {
    if (!file_.is_open()) return false;
    const long got = file_.read(buffer_.data(), buffer_.size());
    at_ = 0;
    // A negative count (read error) or 0 (end of file) leaves the buffer empty, so next() returns
    // -1.
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return end_ > 0;
}

}  // namespace zema_s
