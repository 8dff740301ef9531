/*
 * Prints the four trailer lines in one of three layouts: unindented, or tab-indented with an
 * optional blank line after the time.
 */
#include "cli/trailer.h"

#include "console/console.h"

namespace suite {

void print_trailer(trailer_form form, const char* file, int line, const char* date,
                   const char* time) {
    // The plain form returns here and never reaches the tabbed lines.
    if (form == trailer_form::plain) {
        console::print("\nfile = %s\n", file);
        console::print("line = %d\n", line);
        console::print("date = %s\n", date);
        console::print("time = %s\n", time);
        return;
    }
    console::print("\n\tfile = %s\n", file);
    console::print("\tline = %d\n", line);
    console::print("\tdate = %s\n", date);
    console::print(form == trailer_form::tab_blank_line ? "\ttime = %s\n\n" : "\ttime = %s\n",
                   time);
}

}  // namespace suite
