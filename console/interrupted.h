// The line that says a plain stream was cut off by a signal, made without the library:
// it is written from a signal hook.
#pragma once

#include <cstddef>

namespace console::terminal {

// Fills line with "\n<mark> Interrupted by signal <sig>.\n" (mark at most 30
// characters) and returns its length.
inline std::size_t interrupted_line(char (&line)[64], const char* mark, int sig) {
    std::size_t n = 0;
    line[n++] = '\n';
    for (const char* p = mark; *p != '\0' && n < 31; ++p) line[n++] = *p;
    for (const char* p = " Interrupted by signal "; *p != '\0'; ++p) line[n++] = *p;
    char digits[4];
    int d = 0;
    for (; sig > 0 && d < 3; sig /= 10) digits[d++] = static_cast<char>('0' + sig % 10);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '.';
    line[n++] = '\n';
    return n;
}

}  // namespace console::terminal
