#include <windows.h>

#include "platform/directory.h"
#include "platform/wide.h"

namespace platform {

std::optional<std::string> current_directory() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // The length without the terminating zero when it fitted, the size it needs
        // with it when not; 0 on failure.
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    // A drive's root comes as "C:\", with its separator, like every root.
    return narrow(buf);
}

}  // namespace platform
