// The usage screen of kry: the banner and the syntax of its command line.
#pragma once

namespace kry {

// The program's name, release and rule, at the top of the command-line run's screen.
void print_banner();

// The banner, the syntax, the examples and the edition line.
void print_usage();

}  // namespace kry
