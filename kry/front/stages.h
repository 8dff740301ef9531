// The run of kry, stage by stage: the state one run carries and the stages that act on
// it, each job in a file of its own:
//   command_line.cc  reading the command line and the directive
//   prompts.cc       the interactive run's questions
//   key_choice.cc    the key file and the key the run uses
//   checks.cc        the checks on names and on the files they name
//   open_files.cc    opening the input, the output and the logs
//   cipher_run.cc    the ciphering itself, on the engine the program is linked with
//   failures.cc      the error screens and the outcome reports
//   removal.cc       the overwriting and removal of the input
//   logging.cc       the KRY.LOG entry and the STAT.LOG notices
//   driver.cc        the order of the stages, and run() around them
// A stage that cannot go on reports and ends the run with suite::end_run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/trailer.h"
#include "kry/engine/cipher.h"
#include "kry/engine/key.h"
#include "kry/front/names.h"
#include "kry/front/progress.h"
#include "kry/front/usage_log.h"
#include "platform/files.h"

namespace kry {

// The source name the fatal-error trailer reports.
inline constexpr const char* source_name = "kry-stat";

inline constexpr const char* key_file_name = "KRY.KEY";
inline constexpr const char* usage_log_name = "KRY.LOG";
inline constexpr const char* stat_log_name = "STAT.LOG";
// What an enciphered input is called while it is overwritten, after its own name.
inline constexpr const char* wipe_mark = ".overwritten-";

// The selected key. Static, so that a signal can still overwrite it.
extern key KRY_KEYS;

// Overwrites KRY_KEYS; safe in a signal handler.
void wipe_keys_on_signal();

// Starts an error message on a clear screen, or on standard error through a pipe.
void error_screen();

// Prints the fatal-error trailer for the reporting line and ends the run with code.
[[noreturn]] void fatal(int code, suite::trailer_form form, int line);

// Ends the run with code after its message: "KRY abnormal termination" and the trailer.
[[noreturn]] void abnormal_end(int code, int line);

// Why a file could not be opened for writing, in the messages' words.
const char* why_not_opened(int error);

// Whether the run keeps its trace in STAT.LOG (KRY_STAT=on).
bool stat_log_wanted();

// Has the trace tell, when shown, that it waits for another run's trace.
void tell_stat_log_waits(platform::text_log& log, bool shown);

class driver {
  public:
    driver() = default;
    ~driver() = default;
    driver(const driver&) = delete;
    driver& operator=(const driver&) = delete;

    // Runs kry with its command line and returns the exit code.
    int run(int argc, char** argv);

  private:
    // command_line.cc
    // Reads the switches and refuses usage mistakes before anything is opened.
    void read_command_line(int argc, char** argv);
    // Starts the run the directive asks for; shows the usage screen without one.
    void take_directive();
    // Takes the names, the key and the pad size of /E or /D from the command line.
    void command_line_run(bool enciphering);

    // prompts.cc
    // Asks the cipher mode, the names, the pad size and the key (/I).
    void interactive_run();
    // Whether a typed input name names no file and is asked again.
    bool name_to_ask_again(const std::string& name) const;
    // A file name typed at a prompt, checked.
    std::string typed_name();
    // Whether the person at the keyboard lets an existing output be replaced.
    bool replace_confirmed();

    // key_choice.cc
    // Opens KRY_KEY's file, KRY.KEY, or the one the user names.
    void open_key_file();
    // Opens a key file of the user's own; false when it cannot be opened.
    bool open_key(const std::string& path);
    // The number of keys the key file holds, up to 32767.
    int key_count();
    // A key number of the command line or the key prompt, refused when out of range.
    std::int16_t checked_key_number(std::string_view text);
    // Loads the key numbered, or the one chosen at the prompt; 0 when none was chosen.
    int load_key(std::int16_t key_number);
    [[noreturn]] void no_key_chosen();
    // Refuses a key with a divisor of 0.
    void check_key_divisors();

    // checks.cc
    // The name, refused when too long (or cut) or when it holds control characters.
    std::string checked_name(const std::string& name, bool cut, int line);
    // The pad size, refused with code when out of range.
    std::uint16_t checked_otp(std::string_view text, int code, int line);
    // Puts the input's own name into the cipher text's name field.
    void store_own_name();
    // Refuses the key file and the logs as the run's input or output.
    void refuse_own_file(const std::string& name);
    // Refuses a name that is another user's symbolic link.
    void refuse_foreign_link(const std::string& name);
    // Takes a typed output link's target as the output.
    void follow_output_link();
    // Whether a file is of the kind this run writes.
    bool of_kind_written(const std::string& name) const;
    [[noreturn]] void refuse_other_kind();
    // Lets an existing output be replaced only when the user says so.
    void check_output_target();
    [[noreturn]] void refuse_shared(const std::string& name, const char* holds);

    // open_files.cc
    // Opens the input, the output and the logs, after the checks on each.
    void open_files();
    void open_input();
    // Reads the cipher text's name field; the output's name unless one was given.
    void read_stored_name();
    void open_outputs();

    // cipher_run.cc
    // Counts the plaintext bytes and starts the run's log entry.
    void set_plain_bytes();
    void show_run_start(progress_display& progress, const char* original_line,
                        const std::string& left, const std::string& right);
    void encipher_run();
    void decipher_run();
    // What the log entry says about the run.
    run_facts facts() const;

    // failures.cc
    // Puts the output and the trace in place, or reports the outcome and ends the run.
    void finish_output(const cipher_outcome& outcome, bool with_trace, int read_error);
    // Starts a message about a run that has begun writing.
    void start_late_error();

    // removal.cc
    // Overwrites and deletes, or deletes, the input once the output is in place.
    void consume_input();
    // Why the input's name is not the file's only name; nullptr when it is.
    const char* why_kept() const;
    // Whether the input is still the file opened, as it was opened.
    bool input_unchanged() const;
    [[noreturn]] void input_changed(bool overwritten = false);
    [[noreturn]] void input_not_removable(int error);
    // Overwrites the input under a name that says so, and gives that name.
    std::string wipe_input();
    void remove_input(const std::string& name);

    // logging.cc
    // Writes the run's entry to KRY.LOG once; later calls tell how that went.
    bool write_log_entry();
    // Logs the run, or ends it keeping the input when it cannot.
    void log_run();

    // driver.cc
    void report();

    // The run state.
    bool cipher_mode = false;  // true encipher, false decipher
    bool cmdline_run = true;   // true command line, false interactive
    std::uint16_t otp_size = 0;
    std::int16_t key_number = 0;  // the selected key number
    std::uint32_t plain_bytes = 0;
    std::string in_name;
    std::string out_name;
    std::array<std::uint8_t, name_field_size> name_field{};
    std::optional<std::string> cwd_path;
    platform::file key_file;
    platform::file in_file;
    platform::output_file out_file;
    platform::record_log log_file;
    platform::text_log stat_file;
    bool stat_wanted = true;
    std::string log_entry;  // the entry of this run, written whole at its end
    std::optional<bool> logged;  // whether it was, once it was tried
    std::uint64_t in_length = 0;
    std::vector<char*> args;         // the command line without /Y, ended by a null
    bool replace = false;            // /Y: an existing output is replaced without asking
    bool out_given = false;          // the command line named the output (also for /D)
    bool out_typed = false;          // the user typed the output's name (not derived or stored)
    bool to_stdout = false;          // the output is the standard output: the screen is on errors
    std::string out_path;            // the file the output goes to: out_name, or where its link leads
    platform::file_facts key_facts;  // the key file in use
    platform::file_facts in_start;   // the input as it was opened
    std::uint32_t start_ticks = 0;
    std::uint32_t end_ticks = 0;
};

}  // namespace kry
