#include <sys/random.h>

#include <cerrno>

#include "platform/random.h"

namespace platform {

bool random_bytes(unsigned char* p, std::size_t n) {
    while (n > 0) {
        // Blocks only until the kernel's pool is first seeded, never afterwards.
        const ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace platform
