// Names and arguments are UTF-8 everywhere in the programs; Windows takes and gives
// them as UTF-16. These convert at that edge.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16. Bytes that are no UTF-8 character become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// Makes argv hold the program's arguments in UTF-8: on Windows they are taken again
// from the UTF-16 command line (the ANSI ones lose every character outside the code
// page); elsewhere argv is left as it is. On Windows it also puts the standard streams
// in binary mode and the console, while the program runs, in its UTF-8 code page.
// Call first thing in main.
void utf8_arguments(int& argc, char**& argv);

}  // namespace platform
