#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/key_format.h"
#include "forgel/random_source.h"

namespace forgel {
namespace {

bool get_random(unsigned char* p, std::size_t n) {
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

}  // namespace

system_random::~system_random() {
    suite::secure_zero(pool_, sizeof pool_);
}

bool system_random::fill(void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        if (used_ == sizeof pool_) {
            if (!get_random(pool_, sizeof pool_)) return false;
            used_ = 0;
        }
        const std::size_t take = n < sizeof pool_ - used_ ? n : sizeof pool_ - used_;
        std::memcpy(out, pool_ + used_, take);
        // A byte handed out is not kept: the pool holds only what is still to come.
        suite::secure_zero(pool_ + used_, take);
        used_ += take;
        out += take;
        n -= take;
    }
    return true;
}

}  // namespace forgel
