/*
 * Answers the arguments that need no key file and no console. An exact --help or -h yields the
 * fixed ASCII help text, --version yields a version line, and anything else yields nullptr so the
 * caller goes on to the full run. The caller never owns the returned text: both strings live until
 * the program ends, so the pointer may be kept and printed at any time.
 */
#include "kry/front/help.h"

#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/manual.h"

namespace kry {
namespace {

// What a user of today needs beyond the usage screen: what each run does to its
// files, the switches and the environment, where the logs go. Plain ASCII, so that it
// reads the same in any terminal and through a pipe.
const char* const help_text =
    "Veltrane, KRY Release v.2.02-STAT.\n"
    "\n"
    "Usage: kry /E /K[n] /OTP[n] in_file [out_file] [/Y]   encipher in_file with key n\n"
    "       kry /D /K[n] /OTP[n] in_file [out_file] [/Y]   decipher a cipher text\n"
    "       kry /I                                         interactive prompts\n"
    "       kry /?                                         the usage screen\n"
    "       kry --help | --version\n"
    "\n"
    "  /K[n]     key number n in the key file (KRY.KEY); /OTP[n] pad size, 1300-20000.\n"
    "            The same key number and pad size decipher what they enciphered.\n"
    "  /E        writes the cipher text, by default in_file with its extension\n"
    "            replaced by .KRY (data.json -> data.KRY), then OVERWRITES in_file ten\n"
    "            times and DELETES it. in_file is kept when the output is not a\n"
    "            regular file (a device, a pipe, - for standard output), when in_file is\n"
    "            a symbolic link or has other hard links, or when the run fails.\n"
    "  /D        writes the plaintext under the name stored in the cipher text, in the\n"
    "            current folder (or as out_file), then deletes the cipher text.\n"
    "  out_file  - or /dev/stdout writes to standard output; the screen text then goes\n"
    "            to standard error.\n"
    "  /Y        replaces an existing output without asking, but only a file of the\n"
    "            kind the run writes: /E a cipher text, /D anything but a cipher text.\n"
    "            Without /Y a terminal is asked; a script's run is refused.\n"
    "\n"
    "Environment:\n"
    "  KRY_KEY=PATH    the key file to use (otherwise KRY.KEY here, then a prompt).\n"
    "  KRY_STAT=on     /E writes the trace STAT.LOG in the current folder. It holds\n"
    "                  the WHOLE PLAINTEXT in the clear and grows by 1.4 to 3.3 KB per\n"
    "                  byte enciphered. Off unless asked for.\n"
    "  KRY_CLEAR=allow /E stores a byte no select hit met as itself, readable without\n"
    "                  the key, instead of stopping (only to reproduce old cipher texts).\n"
    "  NO_WAITS=1      skips the pauses and tones of the screens.\n"
    "\n"
    "Files: KRY.LOG in the current folder records every run (names, key number, pad\n"
    "size); STAT.LOG only with KRY_STAT=on.\n"
    "Exit codes: 0 when the run completed; every other code is listed in\n"
    SUITE_PAGE("kry") " (EXIT STATUS).\n";

}  // namespace

// Called with argv[1] before the console session opens, so it prints nothing and opens no files
// itself; the caller writes the text to standard output and flushes it.
const char* early_answer(const char* arg) {
    // Only the exact, case-sensitive spellings match: "--HELP", "--help=x" or "-H" return nullptr
    // like any ordinary argument.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return help_text;
    if (std::strcmp(arg, "--version") == 0) {
        // A function-local static, built on the first --version and kept, so the c_str pointer
        // stays valid after return; a local string would leave it dangling.
        static const std::string version = suite::version_line("kry");
        return version.c_str();
    }
    // /? lands here too, as does an empty argument, and both go on to the normal run.
    return nullptr;
}

}  // namespace kry
