// Code page 437: the glyph of every byte, the glyphs the suite names, and a
// compile-time conversion of UTF-8 literals into code page 437 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code point shown for each byte. Bytes below 0x20 have glyphs too (0x10 is
// the right arrow); 0x00 shows as a blank.
inline constexpr std::array<char32_t, 256> to_unicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The glyphs the suite's screens and files name.
inline constexpr unsigned char marker = 0xFE;        // ■ message marker
inline constexpr unsigned char double_line = 0xCD;   // ═
inline constexpr unsigned char double_side = 0xBA;   // ║
inline constexpr unsigned char corner_tl = 0xC9;     // ╔
inline constexpr unsigned char corner_tr = 0xBB;     // ╗
inline constexpr unsigned char corner_bl = 0xC8;     // ╚
inline constexpr unsigned char corner_br = 0xBC;     // ╝
inline constexpr unsigned char single_line = 0xC4;   // ─
inline constexpr unsigned char upper_half = 0xDF;    // ▀
inline constexpr unsigned char full_block = 0xDB;    // █
inline constexpr unsigned char left_half = 0xDD;     // ▌
inline constexpr unsigned char right_half = 0xDE;    // ▐
inline constexpr unsigned char arrow_right = 0x10;   // ►
inline constexpr unsigned char arrow_left = 0x11;    // ◄
inline constexpr unsigned char dark_shade = 0xB2;    // ▓
inline constexpr unsigned char medium_shade = 0xB1;  // ▒
inline constexpr unsigned char lower_half = 0xDC;    // ▄

// Appends the UTF-8 form of byte c's glyph to out.
void append_utf8(unsigned char c, std::string& out);

// Appends the UTF-8 form of a Unicode character to out.
void append_utf8_char(char32_t c, std::string& out);

// The code page 437 byte of a character at or above 0x80, or 0 when it has none.
unsigned char from_unicode(char32_t c);

// The characters of a text in valid UTF-8 (no overlong forms, no surrogates), or
// nothing when it is not.
std::optional<std::u32string> decode_utf8(std::string_view text);

// Whether a terminal shows the character in exactly one cell: not a control, not a
// combining or zero-width mark, not a wide East Asian character or pictograph.
bool single_cell(char32_t c);

// The UTF-8 form of a whole code page 437 text (every byte as its glyph).
std::string to_utf8(std::string_view bytes);

// A run of n copies of glyph c.
inline std::string repeat(unsigned char c, std::size_t n) {
    return std::string(n, static_cast<char>(c));
}

namespace detail {

consteval unsigned char byte_of(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);  // ASCII and control codes
    for (int i = 0x80; i < 256; ++i)
        if (to_unicode[i] == cp) return static_cast<unsigned char>(i);
    for (int i = 1; i < 0x20; ++i)
        if (to_unicode[i] == cp) return static_cast<unsigned char>(i);
    throw "character has no code page 437 form";
}

// A string literal written in UTF-8, held as code page 437 bytes.
template <std::size_t N>
struct text {
    char bytes[N] = {};
    std::size_t length = 0;

    consteval text(const char (&utf8)[N]) {
        std::size_t i = 0;
        while (i + 1 < N) {
            auto b0 = static_cast<unsigned char>(utf8[i]);
            char32_t cp;
            int extra;
            if (b0 < 0x80) {
                cp = b0;
                extra = 0;
            } else if ((b0 & 0xE0) == 0xC0) {
                cp = b0 & 0x1F;
                extra = 1;
            } else if ((b0 & 0xF0) == 0xE0) {
                cp = b0 & 0x0F;
                extra = 2;
            } else {
                cp = b0 & 0x07;
                extra = 3;
            }
            for (int k = 1; k <= extra; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            bytes[length++] = static_cast<char>(byte_of(cp));
            i += 1 + extra;
        }
        bytes[length] = '\0';
    }
};

}  // namespace detail

namespace literals {

// "■ Error"_cp is the code page 437 form of the UTF-8 literal, as a C string.
template <detail::text T>
constexpr const char* operator""_cp() {
    return T.bytes;
}

}  // namespace literals
}  // namespace cp437
