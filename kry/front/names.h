// Pure helpers of the command line: the directive and the default output name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kry {

// Longest own name of a file the run accepts (the cipher text's name field holds 80 + a
// 0); the folders before it may be as long as the system takes.
inline constexpr std::size_t name_max = 80;

enum class directive { usage, encipher, decipher, interactive };

// The directive of the first argument: its second character, upper-cased; the first
// character is not looked at (/E, -E and xE agree) and later ones are ignored.
directive parse_directive(std::string_view arg);

// The text after the first `skip` characters of an argument ("" when it is shorter).
std::string_view after_prefix(std::string_view arg, std::size_t skip);

// Whether the number of /K[n] or /OTP[n] is written as one: nothing, or digits with an
// optional leading minus. "1abc" or "+1" is a mistake, not the number 1.
bool is_number_text(std::string_view text);

// A path's last component: the file's own name, without its folders.
std::string_view own_name(std::string_view path);

// Default output name for /E: the extension of the file's own name (after its last
// dot) becomes KRY; without one, ".KRY" is appended.
std::string derive_out_name(std::string_view name);

// Whether a name holds a control character (below 0x20, or 0x7F).
bool has_control_characters(std::string_view name);

// The name a cipher text's name field stores: its bytes up to the first zero, when
// there is one within the field, before it at least one byte, and no control
// character. Nothing otherwise: the file is no cipher text.
std::optional<std::string> stored_name(const std::uint8_t* field, std::size_t size);

// Whether a cipher text's stored name may name the deciphered file: it must stay below
// the current folder, so it is neither absolute nor has a ".." component. On Windows it
// may name no folder or drive at all.
bool stored_name_allowed(std::string_view name);

}  // namespace kry
