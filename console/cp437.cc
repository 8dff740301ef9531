/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8. Each byte's glyph comes
 * from the to_unicode table in the header, and from_unicode searches that table the other way.
 * decode_utf8 is a strict validator: it either returns every character or returns nothing.
 * single_cell checks characters against a fixed range table, and to_utf8 turns a whole byte string
 * into the UTF-8 of its glyphs.
 */
#include "console/cp437.h"

namespace cp437 {

// The output length follows the code point's size. For example, U+03AD is below 0x800, so it takes
// two bytes: 0xC0|0x0E gives 0xCE, then 0x80|0x2D gives 0xAD.
void append_utf8_char(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_utf8(unsigned char c, std::string& out) {
    append_utf8_char(to_unicode[c], out);
}

// Only bytes 0x80 to 0xFF are searched. ASCII, the glyphs of control bytes such as ► and any
// character without a byte all give 0.
unsigned char from_unicode(char32_t c) {
    for (int i = 0x80; i < 256; ++i)
        if (to_unicode[i] == c) return static_cast<unsigned char>(i);
    return 0;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t c;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall through to rejection. Leaving out 0xC0 and
        // 0xC1 removes two-byte overlong forms, so the later check covers only three and four
        // bytes.
        if (b0 < 0x80) {
            extra = 0;
            c = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            c = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            c = b0 & 0x07;
        } else {
            return std::nullopt;
        }
        // The sequence must fit in what is left of the text. For "\xE6\x97" at i = 0, two bytes
        // remain and extra is 2, so it is rejected.
        if (text.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (b & 0x3F);
        }
        // For example, E0 80 80 decodes to 0 and is overlong, and F4 90 80 80 decodes to 0x110000,
        // which is above the range.
        const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
        if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
        out += c;
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

bool single_cell(char32_t c) {
    struct range {
        char32_t first, last;
    };
    // Controls, marks that join the character before them, and characters that take
    // two cells.
    static constexpr range not_one_cell[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F}, {0x00AD, 0x00AD},   {0x0300, 0x036F},
        {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x0610, 0x061A},   {0x064B, 0x065F},
        {0x0E31, 0x0E3A},   {0x1100, 0x115F}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
        {0x200B, 0x200F},   {0x2028, 0x202E}, {0x2060, 0x206F},   {0x20D0, 0x20FF},
        {0x231A, 0x231B},   {0x2329, 0x232A}, {0x23E9, 0x23EC},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE00, 0xFE0F},
        {0xFE10, 0xFE19},   {0xFE20, 0xFE2F}, {0xFE30, 0xFE6F},   {0xFEFF, 0xFEFF},
        {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
        {0xE0000, 0xE0FFF},
    };
    // Any character that no range covers counts as one cell, unassigned code points included.
    for (const range& r : not_one_cell)
        if (c >= r.first && c <= r.last) return false;
    return true;
}

std::string to_utf8(std::string_view bytes) {
    std::string out;
    // Each byte becomes at least one UTF-8 byte, and up to three for glyphs such as 0x2302.
    out.reserve(bytes.size());
    for (char b : bytes) append_utf8(static_cast<unsigned char>(b), out);
    return out;
}

}  // namespace cp437
