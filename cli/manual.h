// Where a program's page is found on the system it runs on.
#pragma once

// The page of PROGRAM (a string literal), as a help text names it: its man page, or on
// Windows the text file of that name that comes beside the program in its zip.
#ifdef _WIN32
#define SUITE_PAGE(program) program ".txt"
#else
#define SUITE_PAGE(program) "man " program
#endif
