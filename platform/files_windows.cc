// The files of the programs on Windows. Names are UTF-8 in the programs and UTF-16 here.
// An output is written under a temporary name beside its target and moved over it in
// one step once it is complete and flushed; a temporary that a run killed outright
// left behind goes with the next run of that name. Locks between runs are taken on a
// byte far past the end of the file, so they keep other runs out without keeping
// anyone from reading or writing the file itself.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cwchar>

#include "platform/access_windows.h"
#include "platform/exit_hooks.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/wide.h"

namespace platform {
namespace {

HANDLE as_handle(native_file f) {
    return reinterpret_cast<HANDLE>(f);
}

native_file as_native(HANDLE h) {
    return reinterpret_cast<native_file>(h);
}

// The error numbers the programs tell failures by.
int errno_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_PIPE_BUSY:
        case ERROR_PIPE_NOT_CONNECTED:
            return ENXIO;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

bool failed_with_last_error() {
    errno = errno_for(::GetLastError());
    return false;
}

// Every open of ours lets others read, write and remove the file, as a POSIX system
// would: what keeps runs apart is the lock, not the share mode.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_handle(const std::string& name, DWORD access, DWORD disposition, DWORD flags = 0,
                   DWORD share = share_all, SECURITY_ATTRIBUTES* security = nullptr) {
    return ::CreateFileW(widen(name).c_str(), access, share, security, disposition,
                         flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The access list a new file gets for these permissions: one that gives group and
// others nothing is the user's alone; otherwise the folder's rules are inherited.
SECURITY_ATTRIBUTES* access_for(permissions perms) {
    return (perms & 077) == 0 ? detail::private_access() : nullptr;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The folder that holds name and the name in it; "C:x" is x in the current folder of
// drive C.
std::string folder_of(const std::string& name) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_separator(name[i])) cut = i;
    if (cut == std::string::npos)
        return name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : ".";
    // A root keeps its separator: "\" and "C:\".
    if (cut == 0 || (cut == 2 && name[1] == ':')) return name.substr(0, cut + 1);
    return name.substr(0, cut);
}

std::string last_component(const std::string& name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_separator(name[i]) || (i == 1 && name[i] == ':')) start = i + 1;
    return name.substr(start);
}

std::string in_folder(const std::string& folder, const std::string& leaf) {
    if (folder == ".") return leaf;
    if (!folder.empty() && (is_separator(folder.back()) || folder.back() == ':'))
        return folder + leaf;
    return folder + "\\" + leaf;
}

std::int64_t nanoseconds_since_1970(const FILETIME& t) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    // FILETIME counts 100 ns from 1601.
    return (ticks - 116444736000000000LL) * 100;
}

file_facts facts_from(HANDLE h) {
    file_facts f;
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR) {
        f.kind = file_kind::device;
        return f;
    }
    if (type == FILE_TYPE_PIPE) {
        f.kind = file_kind::pipe;
        return f;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        errno = errno_for(::GetLastError());
        return f;
    }
    const detail::access_facts access = detail::access_of(h);
    f.own = access.own;
    f.group_or_others_may_read = access.others_may_read;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        f.kind = file_kind::link;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        f.kind = file_kind::folder;
    } else {
        f.kind = file_kind::regular;
    }
    f.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    f.names = info.nNumberOfLinks;
    f.modified = nanoseconds_since_1970(info.ftLastWriteTime);
    f.volume = info.dwVolumeSerialNumber;
    f.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return f;
}

bool write_all(HANDLE h, const char* p, std::size_t n) {
    while (n > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(h, p, chunk, &done, nullptr)) return failed_with_last_error();
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        n -= done;
    }
    return true;
}

bool write_all_at(HANDLE h, std::uint64_t offset, const char* p, std::size_t n) {
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(h, p, chunk, &done, &at)) return failed_with_last_error();
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        n -= done;
        offset += done;
    }
    return true;
}

bool set_length(HANDLE h, std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0 ||
           failed_with_last_error();
}

bool flush(HANDLE h) {
    if (::FlushFileBuffers(h)) return true;
    // Consoles, NUL and pipes hold nothing to flush.
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return true;
    errno = errno_for(error);
    return false;
}

std::optional<std::uint64_t> length_of(HANDLE h) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) {
        failed_with_last_error();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// The byte the locks between runs are taken on: far past any file's end.
OVERLAPPED lock_place() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

// An exclusive lock among the runs; wait or not. False (errno EWOULDBLOCK) when another
// run holds it and waiting was not wanted.
bool lock_handle(HANDLE h, bool wait) {
    OVERLAPPED at = lock_place();
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(h, flags, 0, 1, 0, &at)) return true;
    const DWORD error = ::GetLastError();
    errno =
        error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_for(error);
    return false;
}

void unlock_handle(HANDLE h) {
    OVERLAPPED at = lock_place();
    ::UnlockFileEx(h, 0, 1, 0, &at);
}

// The temporary output a Ctrl-C must not leave behind. A fixed buffer: the hook uses
// only what is already in memory.
wchar_t pending_temp[32768];

void remove_pending_temp() {
    if (pending_temp[0] != L'\0') ::DeleteFileW(pending_temp);
}

void set_pending_temp(const std::string& name) {
    static bool hooked = false;
    if (!hooked) {
        add_signal_hook(remove_pending_temp);
        hooked = true;
    }
    const std::wstring w = widen(name);
    pending_temp[0] = L'\0';
    if (w.size() < sizeof pending_temp / sizeof pending_temp[0])
        std::wmemcpy(pending_temp, w.c_str(), w.size() + 1);
}

void clear_pending_temp() {
    pending_temp[0] = L'\0';
}

// Logs whose lines of this run are taken back when a Ctrl-C ends the run.
struct armed_log {
    volatile HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint64_t start = 0;
    wchar_t created[1024] = {};
    wchar_t record[1024] = {};
    std::atomic<int> writing{0};  // a thread is writing lines onto the log itself
    std::atomic<int> ending{0};   // the hook is cutting the log back: write no more
};
armed_log armed_logs[4];

void cut_back_logs() {
    for (auto& log : armed_logs) {
        if (log.handle == INVALID_HANDLE_VALUE) continue;
        log.ending.store(1);
        // The hook runs on a thread of its own: a write under way onto the log ends
        // first, so that nothing lands after the cut.
        for (int i = 0; i < 1000 && log.writing.load() != 0; ++i) ::Sleep(1);
        const bool settled = log.writing.load() == 0;
        if (log.created[0] != L'\0') {
            ::DeleteFileW(log.created);
        } else {
            set_length(log.handle, log.start);
        }
        if (settled && log.record[0] != L'\0') ::DeleteFileW(log.record);
    }
}

armed_log* armed_for(HANDLE h) {
    for (auto& log : armed_logs)
        if (log.handle == h) return &log;
    return nullptr;
}

void arm_log(HANDLE h, std::uint64_t start, const std::string& created, const std::string& record) {
    static bool hooked = false;
    if (!hooked) {
        add_signal_hook(cut_back_logs);
        hooked = true;
    }
    const std::wstring w = widen(created);
    for (auto& log : armed_logs) {
        if (log.handle == INVALID_HANDLE_VALUE) {
            log.start = start;
            log.created[0] = L'\0';
            if (w.size() < sizeof log.created / sizeof log.created[0])
                std::wmemcpy(log.created, w.c_str(), w.size() + 1);
            const std::wstring r = widen(record);
            log.record[0] = L'\0';
            if (r.size() < sizeof log.record / sizeof log.record[0])
                std::wmemcpy(log.record, r.c_str(), r.size() + 1);
            log.writing.store(0);
            log.ending.store(0);
            log.handle = h;
            return;
        }
    }
}

void disarm_log(HANDLE h) {
    for (auto& log : armed_logs)
        if (log.handle == h) log.handle = INVALID_HANDLE_VALUE;
}

// Removes the files of folder that match the pattern and whose names are wanted, that
// runs killed outright left behind: the user's own regular files only. A live run
// holds its file open, so it cannot be opened alone, and stays.
template <typename wanted_name>
void remove_left_behind(const std::string& folder, const std::string& pattern,
                        wanted_name wanted) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(widen(in_folder(folder, pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string entry = narrow(found.cFileName);
        if (!wanted(entry) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0)
            continue;
        const HANDLE alone =
            open_handle(in_folder(folder, entry), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
        if (alone == INVALID_HANDLE_VALUE) continue;
        const file_facts f = facts_from(alone);
        if (f.kind == file_kind::regular && f.own) {
            FILE_DISPOSITION_INFO gone{};
            gone.DeleteFile = TRUE;
            ::SetFileInformationByHandle(alone, FileDispositionInfo, &gone, sizeof gone);
        }
        ::CloseHandle(alone);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Removes the temporaries of leaf in folder that runs killed outright left behind.
void remove_stale_temps(const std::string& folder, const std::string& leaf) {
    const std::string prefix = leaf + detail::temp_mark;
    remove_left_behind(folder, prefix + "*", [&](const std::string& entry) {
        return entry.size() == prefix.size() + detail::temp_tail;
    });
}

// A new temporary beside name, open for writing, that no other run takes for stale
// while it is open. INVALID_HANDLE_VALUE (errno set) when none can be made.
HANDLE make_temp(const std::string& name, std::string& temp, DWORD access, DWORD flags,
                 SECURITY_ATTRIBUTES* security) {
    for (int tries = 0; tries < 100; ++tries) {
        temp = detail::free_temp_name(name);
        const HANDLE h = open_handle(temp, access, CREATE_NEW, flags, share_all, security);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            errno = errno_for(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

// A stored name on this system names a file of the current folder and nothing else.
bool names_a_folder(const std::string& name) {
    return name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos;
}

}  // namespace

file_facts standard_output_facts() {
    return facts_from(::GetStdHandle(STD_OUTPUT_HANDLE));
}

std::optional<std::string> resolve_links(const std::string& name) {
    // Links are rare here and their targets are followed by the system itself.
    return name;
}

file_facts facts_of(const std::string& name, bool follow_links) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = open_handle(name, FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING, flags);
    // The owner may always read a file's access list: one that may not is another's.
    const bool others = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED;
    if (others) h = open_handle(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) {
        failed_with_last_error();
        return {};
    }
    file_facts f = facts_from(h);
    if (others) f.own = false;
    ::CloseHandle(h);
    return f;
}

bool file::open(const std::string& name, access how, bool follow_links) {
    close();
    // A folder opens for reading, as it does elsewhere, and reads nothing.
    const DWORD rights = GENERIC_READ | (how == access::update ? GENERIC_WRITE : 0);
    const HANDLE h =
        open_handle(name, rights, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
    if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
    handle_ = as_native(h);
    if (!follow_links && facts_from(h).kind == file_kind::link) {
        close();
        errno = ELOOP;
        return false;
    }
    return true;
}

bool file::create(const std::string& name, permissions perms) {
    close();
    const HANDLE h = open_handle(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, share_all,
                                access_for(perms));
    if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
    handle_ = as_native(h);
    return true;
}

void file::close() {
    if (handle_ != no_file) ::CloseHandle(as_handle(handle_));
    handle_ = no_file;
}

long file::read(void* data, std::size_t n) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (::ReadFile(as_handle(handle_), data, chunk, &got, nullptr)) return static_cast<long>(got);
    const DWORD error = ::GetLastError();
    // The other end of a pipe has closed: the input has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    errno = facts().kind == file_kind::folder ? EISDIR : errno_for(error);
    return -1;
}

bool file::read_at(std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (!::ReadFile(as_handle(handle_), p, chunk, &got, &at)) {
            if (::GetLastError() != ERROR_HANDLE_EOF) return failed_with_last_error();
            got = 0;
        }
        if (got == 0) {
            errno = EIO;  // the file ended early
            return false;
        }
        p += got;
        n -= got;
        offset += got;
    }
    return true;
}

bool file::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    return write_all_at(as_handle(handle_), offset, static_cast<const char*>(data), n);
}

bool file::sync() {
    return flush(as_handle(handle_));
}

bool file::truncate(std::uint64_t length) {
    return set_length(as_handle(handle_), length);
}

std::optional<std::uint64_t> file::length() const {
    return length_of(as_handle(handle_));
}

file_facts file::facts() const {
    return facts_from(as_handle(handle_));
}

bool file::is_named(const std::string& name) const {
    const file_facts named = facts_of(name);
    const file_facts mine = facts();
    // wine forgets the volume of a file renamed while it is open (0); a rename never
    // leaves the volume, and there the index alone tells the file.
    if (mine.volume == 0 && named.kind != file_kind::missing && mine.kind != file_kind::missing)
        return named.index == mine.index;
    return named.same_file(mine);
}

bool file::try_lock() {
    return lock_handle(as_handle(handle_), false);
}

bool file::lock() {
    return lock_handle(as_handle(handle_), true);
}

void writes_fail_past_size_limit() {
    // No signal here: a write past a quota fails as it is.
}

bool cut_back(native_file handle, std::uint64_t length) {
    return set_length(as_handle(handle), length);
}

bool remove_file(const char* name) {
    return ::DeleteFileW(widen(name).c_str()) != 0 || failed_with_last_error();
}

bool may_read(const std::string& name) {
    const HANDLE h = open_handle(name, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::optional<std::string> rename_aside(const std::string& name, const char* mark) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string aside = name + mark + detail::free_tail();
        // An open file moves too: every open of ours lets others rename it.
        if (::MoveFileExW(widen(name).c_str(), widen(aside).c_str(), MOVEFILE_WRITE_THROUGH))
            return aside;
        failed_with_last_error();
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

bool rename_back(const std::string& aside, const std::string& name) {
    return ::MoveFileExW(widen(aside).c_str(), widen(name).c_str(), MOVEFILE_WRITE_THROUGH) != 0 ||
           failed_with_last_error();
}

void remove_leftovers(const std::string& name, const char* mark) {
    const std::string tag = mark;
    remove_left_behind(folder_of(name), "*" + tag + "*", [&](const std::string& entry) {
        const std::size_t at = entry.rfind(tag);
        return at != std::string::npos && at != 0 &&
               entry.size() == at + tag.size() + detail::temp_tail;
    });
}

void sync_folder_of(const std::string&) {
    // The system writes a folder's entries out with the file's own flush.
}

folder_lock::folder_lock(const std::string& folder, void (*notice)(),
                         std::chrono::milliseconds patience) {
    // A named mutex for the folder, whatever name it is reached by: its volume and
    // index. Released by the system when a run ends, however it ends.
    const file_facts f = facts_of(folder.empty() ? "." : folder);
    if (f.kind != file_kind::folder) return;
    const std::wstring name =
        L"Local\\kry-suite-folder-" + std::to_wstring(f.volume) + L"-" + std::to_wstring(f.index);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return;
    handle_ = as_native(mutex);
    if (::WaitForSingleObject(mutex, 0) != WAIT_TIMEOUT) return;
    if (notice != nullptr) notice();
    if (::WaitForSingleObject(mutex, static_cast<DWORD>(patience.count())) != WAIT_TIMEOUT) return;
    // The system tells nobody who owns a mutex.
    busy_ = true;
    ::CloseHandle(mutex);
    handle_ = no_file;
}

folder_lock::~folder_lock() {
    if (handle_ == no_file) return;
    ::ReleaseMutex(as_handle(handle_));
    ::CloseHandle(as_handle(handle_));
}

bool output_file::open(const std::string& name, permissions limit, bool beneath) {
    start(name);
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    if (beneath && names_a_folder(name)) {
        errno = EXDEV;
        return false;
    }
    const file_facts existing = facts_of(name, !beneath);
    // What the name itself holds, a link as the link: that is what the move replaces.
    const file_facts here = facts_of(name, false);
    if (here.kind == file_kind::regular || here.kind == file_kind::link) found_ = here;
    if (beneath && existing.kind == file_kind::link) {
        errno = ELOOP;
        return false;
    }
    if (existing.kind == file_kind::folder) {
        errno = EISDIR;
        return false;
    }
    leaf_ = last_component(name);
    if (existing.kind != file_kind::missing && existing.kind != file_kind::regular &&
        existing.kind != file_kind::link) {
        // A device (NUL, CON) or a pipe is written as it is; there is nothing to replace.
        direct_ = true;
        const HANDLE h = open_handle(name, GENERIC_WRITE, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
        fd_ = as_native(h);
        // Judged on what was opened: a device is the system's (NUL).
        const file_facts opened = facts_from(h);
        shared_ = opened.kind != file_kind::device &&
                  (!opened.own || opened.group_or_others_may_read);
        return true;
    }
    direct_ = false;
    // The new file replaces the old one whoever owns it: another account's is told.
    shared_ = existing.kind != file_kind::missing && !existing.own;
    const std::string folder = folder_of(name);
    remove_stale_temps(folder, leaf_);
    std::string temp;
    const HANDLE h =
        make_temp(in_folder(folder, leaf_), temp, GENERIC_WRITE, 0, access_for(limit));
    if (h == INVALID_HANDLE_VALUE) return false;
    fd_ = as_native(h);
    temp_ = temp;
    set_pending_temp(temp_);
    return true;
}

bool output_file::open_standard_output() {
    start("-");
    direct_ = true;
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                           ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return failed_with_last_error();
    fd_ = as_native(copy);
    return true;
}

bool output_file::drain() {
    if (!failed_ && !buffer_.empty() && !write_all(as_handle(fd_), buffer_.data(), buffer_.size()))
        fail();
    buffer_.clear();
    return !failed_;
}

bool output_file::link_into_place() {
    // The temporary, still open, takes the name in one step; the move is written
    // through before it returns. A name that was free is taken only while it is free;
    // one that held a file replaces only that file, never one that took the name since.
    DWORD how = MOVEFILE_WRITE_THROUGH;
    if (found_.kind != file_kind::missing) {
        if (!facts_of(name_, false).same_file(found_)) {
            errno = EEXIST;
            return false;
        }
        how |= MOVEFILE_REPLACE_EXISTING;
    }
    return ::MoveFileExW(widen(temp_).c_str(), widen(name_).c_str(), how) != 0 ||
           failed_with_last_error();
}

bool output_file::finish() {
    if (fd_ == no_file || !drain()) return false;
    if (!direct_ && !flush(as_handle(fd_))) return fail();
    return true;
}

bool output_file::place() {
    bool ok = fd_ != no_file && !failed_;
    if (ok && direct_) {
        if (!::CloseHandle(as_handle(fd_))) {
            errno = errno_for(::GetLastError());
            ok = fail();
        }
        fd_ = no_file;
    } else if (ok && !link_into_place()) {
        ok = fail();
    }
    if (ok) temp_.clear();  // it is the output now
    abandon();
    return ok;
}

void output_file::abandon() {
    if (fd_ != no_file) {
        ::CloseHandle(as_handle(fd_));
        fd_ = no_file;
    }
    if (!temp_.empty()) {
        ::DeleteFileW(widen(temp_).c_str());
        temp_.clear();
    }
    clear_pending_temp();
    buffer_.clear();
}

namespace {

// Opens an existing log for writing, or gives INVALID_HANDLE_VALUE with errno ENOENT
// when there is none yet. Another account's link is not followed (ELOOP).
HANDLE open_existing_log(const std::string& name) {
    if (foreign_link(name)) {
        errno = ELOOP;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE h = open_handle(name, GENERIC_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) failed_with_last_error();
    return h;
}

// Whether what is written to the open file could be read by another account: a file
// that another account owns or that others may read. A device is the system's.
bool open_file_shared(HANDLE h) {
    const file_facts f = facts_from(h);
    return f.kind != file_kind::device && f.kind != file_kind::missing &&
           (!f.own || f.group_or_others_may_read);
}

// Makes a log that was not there, with the access list of the permissions asked for;
// or, when another run made it meanwhile, opens it as found, unless another account
// could read it (EACCES). created tells which.
HANDLE make_log_file(const std::string& name, permissions mode, bool& created) {
    HANDLE h = open_handle(name, GENERIC_WRITE, CREATE_NEW, 0, share_all, access_for(mode));
    created = h != INVALID_HANDLE_VALUE;
    if (created) return h;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        errno = errno_for(error);
        return h;
    }
    h = open_existing_log(name);
    if (h != INVALID_HANDLE_VALUE && open_file_shared(h)) {
        ::CloseHandle(h);
        errno = EACCES;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

bool text_log::open(const std::string& name, permissions create_mode, log_made made) {
    close();
    failed_ = false;
    error_ = 0;
    locked_ = false;
    created_ = false;
    shared_ = false;
    name_ = name;
    create_mode_ = create_mode;
    start_ = aside_length_ = appended_ = written_back_ = 0;
    HANDLE log = open_existing_log(name);
    if (log == INVALID_HANDLE_VALUE) {
        if (errno != ENOENT) return false;
        if (made == log_made::at_open) {
            bool created = false;
            log = make_log_file(name, create_mode, created);
            if (log == INVALID_HANDLE_VALUE) return false;
        }
    }
    fd_ = log == INVALID_HANDLE_VALUE ? no_file : as_native(log);
    created_ = false;  // only a log made for this run goes with a rollback
    in_place_ = false;
    shared_ = fd_ != no_file && open_file_shared(log);
    // Free now: the lines go straight onto it, written once.
    if (!shared_ && take_in_place()) return true;
    // Otherwise they wait in a temporary that the system removes when the run ends,
    // however it ends.
    const std::string folder = folder_of(name);
    const std::string leaf = last_component(name);
    remove_stale_temps(folder, leaf);
    std::string temp;
    const HANDLE aside = make_temp(in_folder(folder, leaf), temp, GENERIC_READ | GENERIC_WRITE,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY,
                                   access_for(create_mode));
    if (aside == INVALID_HANDLE_VALUE) {
        const int saved = errno;
        if (fd_ != no_file) ::CloseHandle(as_handle(fd_));
        fd_ = no_file;
        errno = saved;
        return false;
    }
    aside_ = as_native(aside);
    return true;
}

bool text_log::drain() {
    if (!failed_ && !buffer_.empty()) {
        if (in_place_) {
            // Told to the Ctrl-C hook, which waits for the write before it cuts back.
            armed_log* const armed = armed_for(as_handle(fd_));
            if (armed != nullptr) armed->writing.store(1);
            const bool ending = armed != nullptr && armed->ending.load() != 0;
            if (ending) errno = EINTR;
            if (!ending &&
                write_all_at(as_handle(fd_), static_cast<std::uint64_t>(start_ + appended_),
                             buffer_.data(), buffer_.size()))
                aside_length_ = appended_ += static_cast<std::int64_t>(buffer_.size());
            else
                fail();
            if (armed != nullptr) armed->writing.store(0);
        } else if (write_all(as_handle(aside_), buffer_.data(), buffer_.size())) {
            aside_length_ += static_cast<std::int64_t>(buffer_.size());
        } else {
            fail();
        }
    }
    buffer_.clear();
    return !failed_;
}

// Takes the log for this run without waiting, making it when it is not there; false,
// with the log as it was found, when another run holds it or it is no regular file.
bool text_log::take_in_place() {
    const int saved = errno;
    if (fd_ == no_file) {
        const HANDLE h = make_log_file(name_, create_mode_, created_);
        if (h == INVALID_HANDLE_VALUE) {
            // Made by the first append instead, which says why it cannot be.
            created_ = false;
            errno = saved;
            return false;
        }
        fd_ = as_native(h);
    }
    const HANDLE h = as_handle(fd_);
    if (facts_from(h).kind != file_kind::regular || !lock_handle(h, false) ||
        !facts_of(name_).same_file(facts_from(h))) {
        created_ = false;
        errno = saved;
        return false;
    }
    locked_ = in_place_ = true;
    begin_lines();
    return true;
}

// With the log locked: where this run's lines begin, after what an unfinished run left.
void text_log::begin_lines() {
    const auto length = length_of(as_handle(fd_));
    start_ = static_cast<std::int64_t>(length.value_or(0));
    if (const auto unfinished = detail::unfinished_run(name_)) {
        const auto at = static_cast<std::int64_t>(*unfinished);
        if (at < start_ && set_length(as_handle(fd_), *unfinished)) start_ = at;
    }
    // Armed before the record is made, so that a signal in between takes the record
    // away too, never leaving one behind for a run that ended. A record this run could
    // not make (another account's is in the way) is not this run's to take away.
    arm_log(as_handle(fd_), static_cast<std::uint64_t>(start_), created_ ? name_ : std::string(),
            detail::run_record_name(name_));
    recorded_ = detail::begin_run_record(name_, static_cast<std::uint64_t>(start_));
    if (!recorded_)
        if (armed_log* const armed = armed_for(as_handle(fd_))) armed->record[0] = L'\0';
}

// Lets the log go: a log made for this run that holds nothing goes, and so does the
// record of this run.
void text_log::end_lines() {
    if (!locked_) return;
    if (created_ && start_ == 0 && appended_ == 0) ::DeleteFileW(widen(name_).c_str());
    if (recorded_) ::DeleteFileW(widen(detail::run_record_name(name_)).c_str());
    recorded_ = false;
}

bool text_log::make_log() {
    if (fd_ != no_file) return true;
    const HANDLE h = make_log_file(name_, create_mode_, created_);
    if (h == INVALID_HANDLE_VALUE) return fail();
    fd_ = as_native(h);
    return true;
}

bool text_log::lock() {
    if (locked_) return true;
    for (;;) {
        if (!make_log()) return false;
        if (!lock_handle(as_handle(fd_), false)) {
            if (errno != EWOULDBLOCK) return fail();
            if (wait_notice_ != nullptr) {
                wait_notice_();
                wait_notice_ = nullptr;
            }
            if (!lock_handle(as_handle(fd_), true)) return fail();
        }
        // The run that held it may have removed a log that it made and then took back.
        if (facts_of(name_).same_file(facts_from(as_handle(fd_)))) break;
        ::CloseHandle(as_handle(fd_));
        fd_ = no_file;
        created_ = false;
    }
    locked_ = true;
    begin_lines();
    return true;
}

bool text_log::append_aside() {
    static char block[1 << 22];  // few calls: each one costs more here than elsewhere
    while (appended_ < aside_length_) {
        const auto left = static_cast<std::size_t>(aside_length_ - appended_);
        OVERLAPPED from{};
        from.Offset = static_cast<DWORD>(appended_);
        from.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(appended_) >> 32);
        DWORD got = 0;
        if (!::ReadFile(as_handle(aside_), block, static_cast<DWORD>(std::min(left, sizeof block)),
                        &got, &from) ||
            got == 0) {
            if (got == 0) errno = EIO;
            return fail();
        }
        const bool positioned = facts_from(as_handle(fd_)).kind == file_kind::regular;
        const bool ok =
            positioned ? write_all_at(as_handle(fd_),
                                      static_cast<std::uint64_t>(start_ + appended_), block, got)
                       : write_all(as_handle(fd_), block, got);
        if (!ok) return fail();
        appended_ += got;
    }
    return true;
}

bool text_log::flush() {
    if (in_place_) return drain() && (platform::flush(as_handle(fd_)) || fail());
    if (aside_ == no_file || !drain()) return false;
    if (aside_length_ == appended_ && !locked_ && fd_ == no_file) return true;
    if (!lock() || !append_aside()) return false;
    if (!platform::flush(as_handle(fd_))) return fail();
    return true;
}

bool text_log::close() {
    if (aside_ == no_file && !in_place_) return !failed_;
    if (!failed_ && (!buffer_.empty() || aside_length_ > appended_ || in_place_)) flush();
    if (fd_ != no_file) {
        end_lines();
        disarm_log(as_handle(fd_));
        ::CloseHandle(as_handle(fd_));  // releases the lock
    }
    if (aside_ != no_file) ::CloseHandle(as_handle(aside_));  // and the system removes it
    fd_ = aside_ = no_file;
    locked_ = in_place_ = false;
    return !failed_;
}

void text_log::rollback() {
    buffer_.clear();
    // In place, a write that failed half-way may have left part of its lines.
    if (fd_ != no_file && locked_ && (appended_ > 0 || in_place_)) {
        if (created_ && start_ == 0) {
            if (!::DeleteFileW(widen(name_).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                errno = errno_for(::GetLastError());
                fail();
            }
        } else if (!set_length(as_handle(fd_), static_cast<std::uint64_t>(start_))) {
            fail();
        }
    }
    if (aside_ != no_file && !set_length(as_handle(aside_), 0)) fail();
    aside_length_ = appended_ = written_back_ = 0;
}

bool record_log::open(const std::string& name, permissions create_mode) {
    close();
    name_ = name;
    create_mode_ = create_mode;
    // A log that is not there yet is made by the first record.
    const HANDLE h = open_existing_log(name);
    if (h == INVALID_HANDLE_VALUE && errno != ENOENT) return false;
    fd_ = h == INVALID_HANDLE_VALUE ? no_file : as_native(h);
    shared_ = fd_ != no_file && open_file_shared(h);
    return true;
}

bool record_log::append(std::string_view text) {
    if (name_.empty()) {
        errno = EBADF;
        return false;
    }
    if (fd_ == no_file) {
        bool created = false;
        const HANDLE h = make_log_file(name_, create_mode_, created);
        if (h == INVALID_HANDLE_VALUE) return false;
        fd_ = as_native(h);
    }
    const HANDLE h = as_handle(fd_);
    std::string record;
    detail::append_text(text.data(), text.size(), record);
    if (!lock_handle(h, true)) return false;
    const bool positioned = facts_from(h).kind == file_kind::regular;
    const auto length = positioned ? length_of(h) : std::optional<std::uint64_t>(0);
    const bool ok = length &&
                    (positioned ? write_all_at(h, *length, record.data(), record.size())
                                : write_all(h, record.data(), record.size())) &&
                    flush(h);
    const int saved_errno = errno;
    if (!ok && positioned && length) set_length(h, *length);
    unlock_handle(h);
    errno = saved_errno;
    return ok;
}

void record_log::close() {
    if (fd_ != no_file) ::CloseHandle(as_handle(fd_));
    fd_ = no_file;
}

bool names_same_file(const std::string& a, const std::string& b) {
    const file_facts fa = facts_of(a);
    const file_facts fb = facts_of(b);
    if (fa.kind != file_kind::missing || fb.kind != file_kind::missing) return fa.same_file(fb);
    // Neither exists yet: the same name, in any case, in the same folder would become
    // one file.
    std::wstring la = widen(last_component(a));
    std::wstring lb = widen(last_component(b));
    ::CharUpperBuffW(la.data(), static_cast<DWORD>(la.size()));
    ::CharUpperBuffW(lb.data(), static_cast<DWORD>(lb.size()));
    return la == lb && facts_of(folder_of(a)).same_file(facts_of(folder_of(b)));
}

bool foreign_link(const std::string& path) {
    const file_facts f = facts_of(path, false);
    return f.kind == file_kind::link && !f.own;
}

bool leaves_folder_by_link(const std::string& name) {
    return names_a_folder(name) || facts_of(name, false).kind == file_kind::link;
}

int why_not_removable(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesW(widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errno_for(::GetLastError());
    // A read-only file cannot be deleted.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    return 0;
}

std::optional<std::uint64_t> free_space_for(const std::string& name) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(widen(folder_of(name)).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
