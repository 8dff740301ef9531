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

std::string derive_out_name(std::string_view name) {
    std::string out(name);
    // The first dot of the file's own name, not the last (ARCHIVE.TAR.GZ becomes
    // ARCHIVE.KRY.GZ); the folders before it keep their names, so the cipher text stands
    // beside its plaintext.
    const auto slash = out.find_last_of(platform::folder_separators);
    const auto own = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = out.find('.', own);
    if (dot == std::string::npos) return out + ".KRY";
    const char ext[] = {'K', 'R', 'Y'};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = dot + 1 + i;
        if (at < out.size())
            out[at] = ext[i];
        else
            out.push_back(ext[i]);
    }
    return out;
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
