#include "platform/wide.h"

#include "platform/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/exit_hooks.h"
#endif

namespace platform {

std::wstring widen(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const utf8_char c = utf8_at(utf8, i);
        char32_t code = c.code;
        if (c.length == 0) code = 0xFFFD;
        i += c.length == 0 ? 1 : c.length;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code));
        }
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = static_cast<char16_t>(utf16[i]);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() &&
            static_cast<char16_t>(utf16[i + 1]) >= 0xDC00 &&
            static_cast<char16_t>(utf16[i + 1]) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(utf16[++i]) - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

#ifdef _WIN32
namespace {

UINT console_code_page = 0;  // the console's own, while ours is in force

void restore_code_page() {
    if (console_code_page != 0) ::SetConsoleOutputCP(console_code_page);
}

// The programs write bytes as they are: "\r\n" where a line wants it (the runtime's
// text mode would put a CR before every LF) and text in UTF-8, which a console shows
// right only in its UTF-8 code page; its own comes back when the program ends.
void binary_utf8_streams() {
    for (std::FILE* f : {stdin, stdout, stderr}) ::_setmode(::_fileno(f), _O_BINARY);
    const UINT own = ::GetConsoleOutputCP();  // 0 without a console
    if (own == 0 || own == CP_UTF8 || console_code_page != 0) return;
    if (!::SetConsoleOutputCP(CP_UTF8)) return;
    console_code_page = own;
    std::atexit(restore_code_page);
    add_signal_hook(restore_code_page);
}

}  // namespace

void utf8_arguments(int& argc, char**& argv) {
    binary_utf8_streams();
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return;
    // Kept for the life of the process, as argv is.
    static std::vector<std::string> held;
    static std::vector<char*> pointers;
    held.clear();
    for (int i = 0; i < count; ++i) held.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    pointers.clear();
    for (auto& s : held) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}
#else
void utf8_arguments(int&, char**&) {}
#endif

}  // namespace platform
