// The four lines that follow every fatal error message of kry and vantor and name
// the reporting place: source file, source line, build date and build time.
#pragma once

namespace suite {

enum class trailer_form {
    tab,             // "\n\tfile = ...", ..., "\ttime = ...\n"
    tab_blank_line,  // as tab, with a blank line after the time
    plain,           // "\nfile = ...", ... (closing screens, no exit follows)
};

void print_trailer(trailer_form form, const char* file, int line, const char* date,
                   const char* time);

}  // namespace suite

// Prints the trailer for the statement that reports, built into this program.
#define SUITE_TRAILER(form, file) \
    ::suite::print_trailer((form), (file), __LINE__, __DATE__, __TIME__)
