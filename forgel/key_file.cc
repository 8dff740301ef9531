#include "forgel/key_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "format/key_format.h"
#include "forgel/keygen.h"
#include "platform/exit_hooks.h"
#include "platform/files.h"

namespace forgel {
namespace {

// What a signal arriving during the write must undo: cut the file back to its old
// length, or remove it when this run created it. Fixed storage, because the signal
// hook may only use what is already in memory.
std::atomic<platform::native_file> armed_file{platform::no_file};
std::uint64_t armed_length = 0;
char armed_created[4096];

void undo_on_signal() {
    const platform::native_file f = armed_file;
    if (f == platform::no_file) return;
    if (armed_created[0] != '\0') {
        platform::remove_file(armed_created);
    } else if (!platform::cut_back(f, armed_length)) {
        // Nothing more can be done from a signal.
    }
}

void arm(const platform::file& f, std::uint64_t length, bool created, const std::string& path) {
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(undo_on_signal);
        hooked = true;
    }
    armed_length = length;
    armed_created[0] = '\0';
    if (created && path.size() < sizeof armed_created)
        std::memcpy(armed_created, path.c_str(), path.size() + 1);
    armed_file = f.native();
}

void disarm() {
    armed_file = platform::no_file;
}

// Opens the key file for writing; a missing file is created for the owner alone, and
// only when there are keys to put into it. One that another run creates meanwhile is
// opened as it is.
bool open_key_file(platform::file& f, const std::string& path, bool may_create, bool& created) {
    for (;;) {
        created = false;
        if (f.open(path, platform::file::access::update)) return true;
        if (errno != ENOENT || !may_create) return false;
        created = f.create(path, 0600);
        if (created || errno != EEXIST) return created;
    }
}

// Writes count new keys from offset length on and syncs them; false (errno set) when
// any of it failed.
bool write_keys(platform::file& f, std::uint64_t length, int count, random_source& rng,
                append_status& failure) {
    suite::key k;
    std::uint8_t bytes[suite::key_size];
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (!make_key(rng, k)) {
            failure = append_status::random_failed;
            ok = false;
            break;
        }
        for (std::size_t r = 0; r < suite::records_per_key; ++r)
            suite::encode_key_record(k[r], bytes + r * suite::key_record_size);
        const std::uint64_t at = length + static_cast<std::uint64_t>(i) * suite::key_size;
        if (!f.write_at(at, bytes, sizeof bytes)) {
            failure = append_status::write_failed;
            ok = false;
        }
    }
    const int saved = errno;
    suite::wipe_key(k);
    suite::secure_zero(bytes, sizeof bytes);
    errno = saved;
    if (ok && !f.sync()) {
        failure = append_status::write_failed;
        ok = false;
    }
    return ok;
}

// Why the open file may not take count more keys; ok when it may.
append_status unfit(const platform::file_facts& facts, int count) {
    if (facts.kind != platform::file_kind::regular) return append_status::not_regular;
    if (facts.size % suite::key_size != 0) return append_status::broken_length;
    if (facts.size / suite::key_size + static_cast<std::uint64_t>(count) >
        static_cast<std::uint64_t>(max_keys))
        return append_status::too_many_keys;
    // Keys are secret: never into a file another user owns or may read.
    if (!facts.own || facts.group_or_others_may_read) return append_status::shared;
    return append_status::ok;
}

}  // namespace

append_result append_keys(const std::string& path, int count, random_source& rng) {
    append_result result;
    const platform::file_facts named = platform::facts_of(path, false);
    if (named.kind == platform::file_kind::link && !named.own) {
        // In a shared folder another user's link may lead into their own file.
        result.status = append_status::shared;
        return result;
    }
    bool created = false;
    platform::file f;
    platform::file_facts facts;
    for (;;) {
        if (!open_key_file(f, path, count > 0, created)) {
            if (errno == ENOENT && count == 0) {
                result.existed = false;  // nothing to add, nothing made
                return result;
            }
            result.status = append_status::open_failed;
            result.saved_errno = errno;
            return result;
        }
        // Two runs on the same file one after the other, never interleaved.
        if (!f.lock()) {
            result.status = append_status::open_failed;
            result.saved_errno = errno;
            break;
        }
        facts = f.facts();
        // A run that held the lock before may have removed the file it had made.
        if (f.is_named(path)) break;
        f.close();
    }
    if (result.status == append_status::ok) result.status = unfit(facts, count);
    result.old_length = facts.size;
    if (result.status != append_status::ok || count == 0) return result;

    arm(f, facts.size, created, path);
    append_status failure = append_status::ok;
    if (!write_keys(f, facts.size, count, rng, failure)) {
        result.status = failure;
        result.saved_errno = errno;
        if (created) {
            platform::remove_file(path.c_str());
        } else if (!f.truncate(facts.size) || !f.sync()) {
            // Nothing more to try; the failure is reported all the same.
        }
    }
    disarm();
    // The keys are on the disk once the sync has succeeded; closing has nothing left to
    // lose.
    f.close();
    // A new name is only durable once its folder is written out too.
    if (result.status == append_status::ok && created) platform::sync_folder_of(path);
    result.existed = !created;
    return result;
}

}  // namespace forgel
