// Appending new keys to a key file: all of them, synced to the disk, or none.
#pragma once

#include <cstdint>
#include <string>

#include "forgel/random_source.h"

namespace forgel {

// A key file holds at most this many keys: key numbers are 16-bit signed.
inline constexpr int max_keys = 32767;

enum class append_status {
    ok,
    open_failed,    // the file cannot be opened or created for writing
    not_regular,    // the name is a folder, a device or a pipe
    shared,         // another user's file or link, or others may read it
    broken_length,  // the existing file's length is not a multiple of 240
    too_many_keys,  // the new keys would take the file past max_keys
    random_failed,  // the random source failed
    write_failed,   // the keys could not be written or synced; the file is as it was
};

struct append_result {
    append_status status = append_status::ok;
    std::uint64_t old_length = 0;  // length of the file before the run
    bool existed = true;           // false when there was no file (and, for 0 keys, is none)
    int saved_errno = 0;           // for open_failed, random_failed and write_failed
};

// Appends count new keys to the file at path, creating it readable and writable by
// the owner alone when it does not exist. On every failure the file is left as it
// was (a file this call created is removed again), also when a signal ends the process
// during the write. Keys go only into a file of the user's own that nobody else may
// read, never through another user's link.
append_result append_keys(const std::string& path, int count, random_source& rng);

}  // namespace forgel
