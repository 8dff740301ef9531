#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <cerrno>

#include "platform/random.h"

namespace platform {

bool random_bytes(unsigned char* p, std::size_t n) {
    constexpr std::size_t most = 1u << 30;  // what one call takes, well within a ULONG
    while (n > 0) {
        const ULONG chunk = static_cast<ULONG>(n < most ? n : most);
        if (!BCRYPT_SUCCESS(
                ::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            errno = EIO;
            return false;
        }
        p += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace platform
