#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/dir_search.h"
#include "platform/wide.h"

namespace platform {
namespace {

// The attribute bits that the listing shows, where the file system keeps them.
constexpr DWORD shown_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                   FILE_ATTRIBUTE_ARCHIVE;
static_assert(FILE_ATTRIBUTE_READONLY == attr_read_only && FILE_ATTRIBUTE_HIDDEN == attr_hidden &&
              FILE_ATTRIBUTE_SYSTEM == attr_system && FILE_ATTRIBUTE_DIRECTORY == attr_directory &&
              FILE_ATTRIBUTE_ARCHIVE == attr_archive);

// Names are told apart without regard to case, so the pattern is matched that way: both
// are put in upper case first (one character for one, so ? still takes one).
std::wstring upper(std::wstring text) {
    if (!text.empty())
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                        static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()),
                        nullptr, nullptr, 0);
    return text;
}

// The search for every entry of directory: "C:" searches the current directory of
// drive C, "C:\" its root.
std::wstring search_path(const std::string& directory) {
    std::wstring path = widen(directory.empty() ? "." : directory);
    const wchar_t last = path.back();
    if (last != L'\\' && last != L'/' && !(path.size() == 2 && last == L':')) path += L'\\';
    return path + L'*';
}

// The last change as the local time of that day (summer time as it was then), packed.
void set_time(const FILETIME& written, found_entry& e) {
    if (written.dwLowDateTime == 0 && written.dwHighDateTime == 0) return;  // not known
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&written, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return;
    std::tm t{};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    e.time = pack_time(t);
    e.date = pack_date(t);
}

found_entry examine(const WIN32_FIND_DATAW& d) {
    found_entry e;
    e.name = narrow(d.cFileName);
    e.attribute = static_cast<std::uint8_t>(d.dwFileAttributes & shown_attributes);
    // A link or junction is shown as itself: the find data are the link's own.
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        e.size = static_cast<std::uint64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    set_time(d.ftLastWriteTime, e);
    return e;
}

}  // namespace

std::optional<std::vector<found_entry>> find_entries(const std::string& directory,
                                                     std::string_view pattern) {
    WIN32_FIND_DATAW d;
    const HANDLE search =
        ::FindFirstFileExW(search_path(directory).c_str(), FindExInfoBasic, &d,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<found_entry> found;
    if (search == INVALID_HANDLE_VALUE) {
        // An empty root has no entry at all, not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return found;
        return std::nullopt;
    }
    const std::string wanted = narrow(upper(widen(pattern)));
    do {
        if (wildcard_match(wanted, narrow(upper(d.cFileName)))) found.push_back(examine(d));
    } while (::FindNextFileW(search, &d));
    ::FindClose(search);
    std::sort(found.begin(), found.end(),
              [](const found_entry& a, const found_entry& b) { return a.name < b.name; });
    return found;
}

bool is_directory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform
