// What a signal cleans up before the process ends: the temporary of an output that was
// never placed, and the lines this run wrote onto logs it holds. The hooks use only
// what is already in memory, stored as the system takes names.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/exit_hooks.h"
#include "platform/files_internal.h"

namespace platform::detail {
namespace {

// The hooks read these while the program may be changing them: never through a lock.
static_assert(std::atomic<native_file>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::atomic<native_file> pending_folder{no_file};
native_char pending_temp[name_capacity];

void remove_pending_temp() {
    if (pending_temp[0] != 0) remove_stored(pending_folder.load(), pending_temp);
}

// A log whose lines of this run are taken back when a signal ends the run: its handle,
// the length it had before the run, and the names of a log this run created, which
// goes again, and of the run's record.
struct armed_log {
    std::atomic<native_file> handle{no_file};
    std::uint64_t start = 0;
    native_char created[name_capacity] = {};
    native_char record[name_capacity] = {};
    std::atomic<int> writing{0};             // a thread is writing lines onto the log itself
    std::atomic<std::uint64_t> writer{0};    // which thread that is
    std::atomic<int> ending{0};              // the hook is cutting the log back: write no more
};
armed_log armed_logs[4];

// How long the hook waits for a write under way onto a log: at most a second.
constexpr int settle_pauses = 1000;

void cut_back_logs() {
    for (auto& log : armed_logs) {
        const native_file h = log.handle.load();
        if (h == no_file) continue;
        log.ending.store(1);
        // A thread may be writing this run's lines onto the log now: let it finish, so
        // that nothing lands after the cut. Not for ever, as the signal may have come to
        // that very thread; then the record stays, and the next run cuts what came late.
        // When the signal came to the writing thread itself, its write never goes on: the
        // process ends from here. (On Windows the hook has a thread of its own.)
        const bool interrupted_here = log.writer.load() == this_thread();
        for (int i = 0; i < settle_pauses && !interrupted_here && log.writing.load() != 0; ++i)
            pause_briefly();
        const bool settled = interrupted_here || log.writing.load() == 0;
        if (log.created[0] != 0) {
            remove_stored(no_file, log.created);
        } else if (!cut_back(h, log.start)) {
            // Nothing more can be done from a signal.
        }
        if (settled && log.record[0] != 0) remove_stored(no_file, log.record);
    }
}

armed_log* armed_for(native_file h) {
    for (auto& log : armed_logs)
        if (log.handle.load() == h) return &log;
    return nullptr;
}

// Registers hook with the signals once.
void hook_once(bool& hooked, void (*hook)()) {
    if (hooked) return;
    add_signal_hook(hook);
    hooked = true;
}

}  // namespace

void set_pending_temp(native_file folder, const std::string& name) {
    static bool hooked = false;
    hook_once(hooked, remove_pending_temp);
    pending_temp[0] = 0;
    pending_folder.store(folder);
    store_name(name, pending_temp, name_capacity);
}

void clear_pending_temp() {
    pending_temp[0] = 0;
}

void arm_log(native_file h, std::uint64_t start, const std::string& created,
             const std::string& record) {
    static bool hooked = false;
    hook_once(hooked, cut_back_logs);
    for (auto& log : armed_logs) {
        if (log.handle.load() != no_file) continue;
        log.start = start;
        store_name(created, log.created, name_capacity);
        store_name(record, log.record, name_capacity);
        log.writing.store(0);
        log.ending.store(0);
        log.handle.store(h);
        return;
    }
}

void keep_run_record(native_file h) {
    if (armed_log* const log = armed_for(h)) log->record[0] = 0;
}

void disarm_log(native_file h) {
    for (auto& log : armed_logs)
        if (log.handle.load() == h) log.handle.store(no_file);
}

bool begin_log_write(native_file h) {
    armed_log* const log = armed_for(h);
    if (log == nullptr) return true;
    log->writer.store(this_thread());
    log->writing.store(1);
    if (log->ending.load() == 0) return true;
    errno = EINTR;
    return false;
}

void end_log_write(native_file h) {
    if (armed_log* const log = armed_for(h)) log->writing.store(0);
}

}  // namespace platform::detail
