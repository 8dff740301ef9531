// File names here are bytes, nearly always UTF-8: reading one character of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct utf8_char {
    char32_t code = 0;
    std::size_t length = 0;  // 0 when the bytes at that place are not a UTF-8 character
};

// The UTF-8 character that starts at s[i] (i < s.size()); overlong forms, surrogates
// and values past U+10FFFF are no characters.
constexpr utf8_char utf8_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t extra;
    char32_t code;
    char32_t least;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, code = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, code = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, code = b0 & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (s.size() - i <= extra) return {};
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        code = (code << 6) | (b & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, extra + 1};
}

}  // namespace platform
