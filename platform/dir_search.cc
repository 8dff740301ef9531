#include "platform/dir_search.h"

#include "platform/utf8.h"

namespace platform {
namespace {

// The first year the packed date holds, and the number of years its 7 bits hold.
constexpr int first_year = 80;  // years since 1900
constexpr int last_year = first_year + 127;

// Bytes of the character at s[i]: a UTF-8 character, or a lone byte that is none.
std::size_t char_length(std::string_view s, std::size_t i) {
    const std::size_t n = utf8_at(s, i).length;
    return n == 0 ? 1 : n;
}

bool plain_match(std::string_view pattern, std::string_view name) {
    constexpr auto none = std::string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last * stands in the pattern, and where in the name it stopped.
    std::size_t star_p = none;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_n = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += char_length(name, n);
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t len = char_length(pattern, p);
            if (name.substr(n, len) == pattern.substr(p, len)) {
                p += len;
                n += len;
                continue;
            }
        }
        if (star_p == none) return false;
        // Let the last * take one more character and try again from there.
        star_n += char_length(name, star_n);
        n = star_n;
        p = star_p;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::uint16_t pack_time(const std::tm& t) {
    if (t.tm_year < first_year) return 0;
    if (t.tm_year > last_year) return 23 << 11 | 59 << 5 | 29;
    return static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

std::uint16_t pack_date(const std::tm& t) {
    if (t.tm_year < first_year) return 1 << 5 | 1;
    if (t.tm_year > last_year) return 127 << 9 | 12 << 5 | 31;
    return static_cast<std::uint16_t>((t.tm_year - first_year) << 9 | (t.tm_mon + 1) << 5 |
                                      t.tm_mday);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (plain_match(pattern, name)) return true;
    return pattern.ends_with(".*") && plain_match(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace platform
