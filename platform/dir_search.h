// Searching a directory for the entries whose names match a wildcard pattern, with
// the find data the listing shows: attribute bits, packed time and date, size, name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Attribute bits of a found entry. On Windows they are the file system's own; elsewhere
// they are made up as the comments say, and system files and volume labels do not
// exist, so those two bits are never set. A volume label is never set on Windows either.
inline constexpr std::uint8_t attr_read_only = 0x01;  // the user may not write it
inline constexpr std::uint8_t attr_hidden = 0x02;     // the name starts with a dot
inline constexpr std::uint8_t attr_system = 0x04;
inline constexpr std::uint8_t attr_label = 0x08;
inline constexpr std::uint8_t attr_directory = 0x10;
inline constexpr std::uint8_t attr_archive = 0x20;  // a regular file

struct found_entry {
    std::string name;  // the bytes of the name, whatever they are
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // packed: hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t date = 0;  // packed: (year - 1980) << 9 | month << 5 | day; 0 if unknown
    std::uint64_t size = 0;  // bytes of a regular file; 0 for everything else
};

// The packed forms of a local time. Times before 1980 are held at 1 January 1980
// 00:00:00, times after 2107 at 31 December 2107 23:59:58: the 7 year bits hold no more.
std::uint16_t pack_time(const std::tm& t);
std::uint16_t pack_date(const std::tm& t);

// Whether name matches pattern: * stands for any run of characters, ? for exactly one
// (a UTF-8 character or a single byte that is not part of one); everything else stands
// for itself, case included. A pattern ending in ".*" also matches the names that have
// nothing after its stem, so "*.*" matches every name, as it always did.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Every entry of directory (".", ".." included) whose name matches pattern, sorted by
// the bytes of the name. Links are followed to what they name; a dangling link, or an
// entry that cannot be examined, is listed with what little is known (size 0, date 0).
// Nothing when the directory cannot be read. On Windows the pattern matches whatever the
// case, as the file system's names do, a link or junction is listed as itself (not
// followed), and a root directory has no "." and "..".
std::optional<std::vector<found_entry>> find_entries(const std::string& directory,
                                                     std::string_view pattern);

// Whether path names a directory (following links).
bool is_directory(const std::string& path);

}  // namespace platform
