// A folder of the fuzz process's own for the files a target hands to the code under
// test, made on first use and removed with what is in it when the process exits.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The folder's path. In /dev/shm when there is one: a log that syncs on every append
// would otherwise make each execution wait on the disk.
inline const std::string& scratch_folder() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0  ? "/dev/shm"
                           : tmp != nullptr && *tmp != '\0' ? tmp
                                                            : "/tmp";
        std::string name = base + "/suite-fuzz-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("scratch folder");
            std::abort();
        }
        return name;
    }();
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return true;
    }();
    (void)removed_at_exit;
    return path;
}

}  // namespace fuzz
