// The ciphering itself: the input read, the output and the trace written, on the
// engine the program is linked with.
#include "kry/front/stages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/engine.h"
#include "kry/front/exit_codes.h"
#include "kry/front/screens.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/ticks.h"

using namespace cp437::literals;

namespace kry {
namespace {

// KRY_CLEAR=allow: a byte that met no select hit is stored as it always was, as itself
// (or N + 1), readable without the key; otherwise enciphering stops before it.
clear_bytes clear_policy() {
    const char* v = std::getenv("KRY_CLEAR");
    return v != nullptr && std::strcmp(v, "allow") == 0 ? clear_bytes::store : clear_bytes::refuse;
}

// Reads the input from where its reading stands, through a buffer of its own.
class file_reader : public byte_reader {
  public:
    explicit file_reader(platform::file& f) : f_(f) {}
    bool read(std::uint8_t* dst, std::size_t n) override {
        while (n > 0) {
            if (at_ == end_ && !refill()) return false;
            const std::size_t k = std::min(n, end_ - at_);
            std::memcpy(dst, buffer_.data() + at_, k);
            at_ += k;
            dst += k;
            n -= k;
        }
        return true;
    }
    // The error number of a failed read, 0 when the file just ended early.
    int error() const { return error_; }

  private:
    bool refill() {
        const long got = f_.read(buffer_.data(), buffer_.size());
        // A file that ends early has no error number of its own.
        if (got < 0 && error_ == 0) error_ = errno;
        at_ = 0;
        end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        return end_ > 0;
    }

    platform::file& f_;
    std::array<std::uint8_t, 1 << 16> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    int error_ = 0;
};

// Hands the cipher's bytes to an output file or a log.
template <class File>
class writer_to : public byte_writer {
  public:
    explicit writer_to(File& f) : f_(f) {}
    bool write(const void* src, std::size_t n) override { return f_.write(src, n); }

  private:
    File& f_;
};
using output_writer = writer_to<platform::output_file>;
using log_writer = writer_to<platform::text_log>;

// Takes the trace of a run that keeps none (KRY_STAT=off).
class trace_off : public byte_writer {
  public:
    bool write(const void*, std::size_t) override { return true; }
    bool discards() const override { return true; }
};

}  // namespace

void driver::set_plain_bytes() {
    const std::uint64_t bytes = cipher_mode ? in_length : (in_length - name_field_size) / 2;
    if (bytes > UINT32_MAX) {
        // The cipher text counts bytes in 32 bits; the rest of the file would be lost.
        error_screen();
        console::print_names(
            "■ Error: File < %s > is too large for KRY (4,294,967,295 bytes at most)\n"_cp,
            {in_name});
        abnormal_end(exit_input_too_large, __LINE__);
    }
    plain_bytes = static_cast<std::uint32_t>(bytes);
    set_block_lengths(KRY_KEYS, plain_bytes);
    cwd_path = platform::current_directory();
    if (!cmdline_run) console::clear_home();
    // The header's stamp is taken now, before processing; the entry goes into the log
    // whole at the end of the run.
    log_entry = log_header(facts(), platform::local_now());
}

run_facts driver::facts() const {
    return {cipher_mode, in_name, out_name, plain_bytes, key_number, otp_size};
}

void driver::show_run_start(progress_display& progress, const char* original_line,
                            const std::string& left, const std::string& right) {
    if (cmdline_run) {
        console::cursor(5, 0);
        console::print_names(original_line, {left, right});
    } else {
        console::clear_home();
        work_screen();
        progress.show_header(in_name, otp_size);
    }
}

void driver::encipher_run() {
    progress_display progress(true, cmdline_run, plain_bytes);
    output_writer out(out_file);
    if (!out.write(name_field.data(), name_field.size()))
        finish_output({cipher_status::write_failed}, stat_wanted, 0);
    show_run_start(progress, "■ >> Original File [ %s ] ════► ═▌%s▐═\n"_cp, in_name, out_name);
    file_reader in(in_file);
    log_writer stat(stat_file);
    trace_off no_stat;
    byte_writer& trace = stat_wanted ? static_cast<byte_writer&>(stat) : no_stat;
    start_ticks = platform::bios_ticks();
    const cipher_outcome outcome = linked_engine.encipher_file(
        KRY_KEYS, otp_size, plain_bytes, in, out, trace, progress, clear_policy());
    end_ticks = platform::bios_ticks();
    finish_output(outcome, stat_wanted, in.error());
    stat_file.close();  // the trace of a completed run stays, whatever comes next
}

void driver::decipher_run() {
    progress_display progress(false, cmdline_run, plain_bytes);
    show_run_start(progress, "■ >> Original File [ %s ] ◄════ ═▌%s▐═\n"_cp, out_name, in_name);
    file_reader in(in_file);
    output_writer out(out_file);
    start_ticks = platform::bios_ticks();
    const cipher_outcome outcome =
        linked_engine.decipher_file(KRY_KEYS, otp_size, plain_bytes, in, out, progress);
    end_ticks = platform::bios_ticks();
    finish_output(outcome, false, in.error());
}

}  // namespace kry
