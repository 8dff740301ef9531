/*
 * Prints kry's banner and usage screen through console::print, with rules drawn by repeating cp437
 * line characters; print_usage always begins with the banner, so the two screens share its first
 * lines.
 */
#include "kry/front/usage.h"

#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/screens.h"

namespace kry {

void print_banner() {
    console::print("Veltrane, KRY Release v.2.02-STAT.\n");
    // The rule under the banner is 69 copies of cp437::upper_half, drawn by cp437::repeat.
    console::print("%s\n", cp437::repeat(cp437::upper_half, 69).c_str());
}

void print_usage() {
    print_banner();
    console::print(
        " Syntax: KRY {/I} [[/E] [/D]] /K[n] /OTP[n] in_file_name  [out_file_name]  [<R]\n\n");
    console::print(" Cipher Directives:    /E - encipher\n");
    console::print("                       /D - decipher\n");
    console::print(
        " Operating Mode:       /I - force interactive prompt mode <enter only: KRY /I>\n");
    console::print(" Numerical Arguments:  /K[n] - reference KRY key ID number [n]\n");
    console::print("                       /OTP[n] - select one-time-pad size: 1300 - 20,000\n");
    // The dotted lines keep the file names in one column under the syntax line.
    console::print(" Files: ................  in_file_name - must always be specified in full\n");
    console::print("        ................  [out_file_name] is optional for /E directive only\n");
    console::print(
        " Redirection: ..........  <ASCII file containing path spec. to KRY.KEY file\n\n");
    console::print(
        "Example: KRY /E /K5 /OTP7500 C:\\BUSINESS\\BIZ-PLAN.DOC  C:\\FAX_MAIL\\OSKAVENT.KRY\n");
    console::print("         KRY /D /K1 /OTP3971 TALVORIN.KRY\n");
    console::print("         KRY /E /K17 /OTP6173 OFFICE.TXT  <C:\\KEYPATH.KRY\n");
    // The 78-character rule is built once and printed both above and below edition_text, so the
    // edition line sits between two identical rules.
    const std::string rule = cp437::repeat(cp437::single_line, 78);
    console::print(" %s\n", rule.c_str());
    console::print(" %s\n", edition_text);
    console::print(" %s\n\n", rule.c_str());
}

}  // namespace kry
