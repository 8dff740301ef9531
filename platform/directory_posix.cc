#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/directory.h"

namespace platform {

std::optional<std::string> current_directory() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    // Linux marks a directory that was removed, or one outside the process's root.
    if (buf[0] != '/') return std::nullopt;
    return std::string(buf.data());
}

}  // namespace platform
