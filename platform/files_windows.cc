// The files of the programs on Windows. Names are UTF-8 in the programs and UTF-16 here.
// An output is written under a temporary name beside its target and moved over it in
// one step once it is complete and flushed; a temporary that a run killed outright
// left behind goes with the next run of that name. Locks between runs are taken on a
// byte far past the end of the file, so they keep other runs out without keeping
// anyone from reading or writing the file itself.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "platform/access_windows.h"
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

bool set_length(HANDLE h, std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0 ||
           failed_with_last_error();
}

// The byte the locks between runs are taken on: far past any file's end.
OVERLAPPED lock_place() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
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

bool file::sync() {
    return detail::sync_handle(handle_);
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

void remove_leftovers(const std::string& name, const char* mark) {
    const std::string tag = mark;
    remove_left_behind(folder_of(name), "*" + tag + "*",
                       [&](const std::string& entry) { return detail::is_set_aside(entry, mark); });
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
    detail::set_pending_temp(no_file, temp_);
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

bool output_file::move_into_place() {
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

namespace detail {

bool store_name(const std::string& name, native_char* to, std::size_t capacity) {
    to[0] = L'\0';
    const std::wstring w = widen(name);
    if (w.size() >= capacity) return false;
    std::wmemcpy(to, w.c_str(), w.size() + 1);
    return true;
}

void remove_stored(native_file, const native_char* name) {
    // The names stored here are whole: no folder is kept open for them.
    ::DeleteFileW(name);
}

bool remove_at(native_file, const std::string& name) {
    return ::DeleteFileW(widen(name).c_str()) != 0 || failed_with_last_error();
}

void pause_briefly() {
    ::Sleep(1);
}

std::uint64_t this_thread() {
    return ::GetCurrentThreadId();
}

bool write_all(native_file h, const char* p, std::size_t n) {
    while (n > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(as_handle(h), p, chunk, &done, nullptr)) return failed_with_last_error();
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        n -= done;
    }
    return true;
}

bool write_all_at(native_file h, std::uint64_t offset, const char* p, std::size_t n) {
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(as_handle(h), p, chunk, &done, &at)) return failed_with_last_error();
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

long long copy_some(native_file from, std::uint64_t from_offset, native_file to,
                    std::uint64_t to_offset, std::size_t n) {
    static char block[1 << 22];  // few calls: each one costs more here than elsewhere
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from_offset);
    at.OffsetHigh = static_cast<DWORD>(from_offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(as_handle(from), block, static_cast<DWORD>(std::min(n, sizeof block)), &got,
                    &at))
        return 0;
    // A pipe has no places to write at: it takes the bytes in order.
    const bool positioned = facts_from(as_handle(to)).kind == file_kind::regular;
    const bool ok = positioned ? write_all_at(to, to_offset, block, got) : write_all(to, block, got);
    return ok ? static_cast<long long>(got) : -1;
}

void start_write_back(native_file, std::uint64_t, std::uint64_t) {
    // The system writes out on its own; the flush at the end waits for the rest.
}

bool sync_handle(native_file h) {
    if (::FlushFileBuffers(as_handle(h))) return true;
    // Consoles, NUL and pipes hold nothing to flush.
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return true;
    errno = errno_for(error);
    return false;
}

std::optional<std::uint64_t> handle_length(native_file h) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(as_handle(h), &size)) {
        failed_with_last_error();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

file_facts handle_facts(native_file h) {
    return facts_from(as_handle(h));
}

bool lock_handle(native_file h, bool wait) {
    OVERLAPPED at = lock_place();
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(as_handle(h), flags, 0, 1, 0, &at)) return true;
    const DWORD error = ::GetLastError();
    errno =
        error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_for(error);
    return false;
}

void unlock_handle(native_file h) {
    OVERLAPPED at = lock_place();
    ::UnlockFileEx(as_handle(h), 0, 1, 0, &at);
}

bool close_handle(native_file h) {
    return ::CloseHandle(as_handle(h)) != 0 || failed_with_last_error();
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // An open file moves too: every open of ours lets others rename it.
    return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0 ||
           failed_with_last_error();
}

native_file open_existing_log(const std::string& name, bool) {
    // Another account's link is not followed.
    if (foreign_link(name)) {
        errno = ELOOP;
        return no_file;
    }
    const HANDLE h = open_handle(name, GENERIC_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) failed_with_last_error();
    return as_native(h);
}

native_file create_log(const std::string& name, permissions mode, bool) {
    const HANDLE h = open_handle(name, GENERIC_WRITE, CREATE_NEW, 0, share_all, access_for(mode));
    if (h == INVALID_HANDLE_VALUE) failed_with_last_error();
    return as_native(h);
}

native_file make_aside(const std::string& log, permissions mode) {
    const std::string folder = folder_of(log);
    const std::string leaf = last_component(log);
    remove_stale_temps(folder, leaf);
    std::string temp;
    // The system removes it when the run ends, however it ends.
    const HANDLE h = make_temp(in_folder(folder, leaf), temp, GENERIC_READ | GENERIC_WRITE,
                               FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY,
                               access_for(mode));
    return as_native(h);
}

}  // namespace detail

}  // namespace platform
