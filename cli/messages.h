// The messages of the programs that write to standard output and error themselves
// (forgel, zema): every line opens with the suite's ■, an error names the program in
// capitals, and the notes under an error are indented.
#pragma once

#include <optional>
#include <string>

namespace suite {

// The ■ that opens the suite's messages, as UTF-8 for a plain stream.
const std::string& marker_text();

// One program's voice on a plain stream.
struct program_messages {
    const char* program;   // the name as typed, "forgel"; the error line shows it in capitals
    int note_indent;       // blanks before each note under an error
    const char* synopsis;  // what follows "Usage: " in the note under a bad command line
    const char* help;      // the --help text

    // "■ NAME ERROR: message" on standard error.
    void error(const std::string& message) const;
    // One more line of the error just told, on standard error.
    void note(const std::string& line) const;
    // "■ >> " and the formatted text on standard output.
    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Answers what the command line settles before any work: a complaint is told with
    // the usage (usage_code), --help and --version are answered (0). Nothing when the
    // run goes on.
    std::optional<int> settle(const std::string& complaint, bool help, bool version,
                              int usage_code) const;
};

}  // namespace suite
