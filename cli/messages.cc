/*
 * Writes program_messages on plain streams: errors and their notes to standard error, reports to
 * standard output, each opened by the suite's marker in UTF-8. settle builds on error and note to
 * end a run early on a bad command line, and prints the help or version line directly.
 */
#include "cli/messages.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "cli/arguments.h"
#include "console/cp437.h"

namespace suite {

const std::string& marker_text() {
    // The marker is converted to UTF-8 once, on first use, and the same string is reused after.
    static const std::string text = [] {
        std::string utf8;
        cp437::append_utf8(cp437::marker, utf8);
        return utf8;
    }();
    return text;
}

void program_messages::error(const std::string& message) const {
    // The whole line is built first and written with one fputs.
    std::string line = marker_text() + " ";
    for (const char* p = program; *p != '\0'; ++p)
        line += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    line += " ERROR: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

void program_messages::note(const std::string& line) const {
    const std::string text = std::string(static_cast<std::size_t>(note_indent), ' ') + line + "\n";
    std::fputs(text.c_str(), stderr);
}

void program_messages::report(const char* format, ...) const {
    // No line end is added; the format must carry its own.
    std::fputs((marker_text() + " >> ").c_str(), stdout);
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

std::optional<int> program_messages::settle(const std::string& complaint, bool help, bool version,
                                            int usage_code) const {
    // A complaint wins over help and version, and help wins over version.
    if (!complaint.empty()) {
        error(complaint);
        note("Usage: " + std::string(synopsis) + "; " + program + " --help tells more.");
        return usage_code;
    }
    if (help) {
        std::fputs(this->help, stdout);
        return 0;
    }
    if (version) {
        std::fputs(version_line(program).c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace suite
