#include "kry/front/names.h"

#include <cstdint>

#include "platform/files.h"

namespace kry {

directive parse_directive(std::string_view arg) {
    if (arg.size() < 2) return directive::usage;
    char c = arg[1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    switch (c) {
        case 'E':
            return directive::encipher;
        case 'D':
            return directive::decipher;
        case 'I':
            return directive::interactive;
        default:
            return directive::usage;
    }
}

std::string_view after_prefix(std::string_view arg, std::size_t skip) {
    return arg.size() <= skip ? std::string_view() : arg.substr(skip);
}

bool is_number_text(std::string_view text) {
    if (text.empty()) return true;
    if (text.front() == '-') text.remove_prefix(1);
    return !text.empty() &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view own_name(std::string_view path) {
    const auto slash = path.find_last_of(platform::folder_separators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string derive_out_name(std::string_view name) {
    // The file's own extension, after its last dot, becomes KRY: for a name of one dot
    // and up to three characters after it this is the old rule (the three characters
    // after the first dot, REPORT.C included), and a longer or second extension is no
    // longer cut into (data.json, v1.0.txt). Dots that begin the name (.bashrc) start
    // no extension. The folders keep their names: the cipher text stands beside its
    // plaintext.
    const std::size_t own = name.size() - own_name(name).size();
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot >= own &&
                         name.find_first_not_of('.', own) < dot;
    std::string out(name.substr(0, has_ext ? dot : name.size()));
    return out + ".KRY";
}

bool stored_name_allowed(std::string_view name) {
    // Where a name can start with a drive or a folder of its own, a stored name may
    // hold none: it names a file of the current folder.
    if (platform::folder_separators != "/")
        return name != ".." && name.find_first_of(platform::folder_separators) == name.npos;
    if (!name.empty() && name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool has_control_characters(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

std::optional<std::string> stored_name(const std::uint8_t* field, std::size_t size) {
    std::size_t len = 0;
    while (len < size && field[len] != 0) ++len;
    if (len == 0 || len == size) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(field), len);
    if (has_control_characters(name)) return std::nullopt;
    return name;
}

}  // namespace kry
