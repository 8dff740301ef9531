#include "zema-s/outputs.h"

#include <cerrno>

namespace zema_s {
namespace {

constexpr const char* crlf = "\r\n";

// The index of the first file whose name no longer holds what it held at the start;
// -1 when all three are as they were.
int first_name_changed(platform::output_file* const (&files)[3]) {
    for (int i = 0; i < 3; ++i)
        if (!files[i]->name_as_found()) return i;
    return -1;
}

}  // namespace

// FRACTION.RFR holds one line per quotient digit and is most of what a run writes, so
// its numbers are formatted here rather than through printf.
void append_number(std::string& out, std::uint32_t value, int width) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (width > n) out.append(static_cast<std::size_t>(width - n), ' ');
    while (n > 0) out += digits[--n];
}

void append_signed(std::string& out, std::int32_t value, int width) {
    if (value >= 0) {
        append_number(out, static_cast<std::uint32_t>(value), width);
        return;
    }
    const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(value);
    std::string digits;
    append_number(digits, magnitude, 0);
    const int n = static_cast<int>(digits.size()) + 1;
    if (width > n) out.append(static_cast<std::size_t>(width - n), ' ');
    out += '-';
    out += digits;
}

const char* run_files::open(const std::string& dir) {
    ok_ = true;
    dir_ = dir;
    const std::pair<platform::output_file*, const char*> files[] = {
        {&digits_, RFR_DIGITS}, {&fractions_, RFR_FRACTIONS}, {&addresses_, RF_ADDRESSES}};
    for (const auto& [file, name] : files) {
        if (!file->open(dir + name)) {
            abandon();
            return name;
        }
    }
    return nullptr;
}

void run_files::write_headers(std::uint32_t top, std::uint32_t divisor, std::uint32_t flag,
                              std::uint32_t length) {
    const auto top_signed = static_cast<std::int32_t>(top);
    const auto divisor_signed = static_cast<std::int32_t>(divisor);

    line_ = crlf;
    line_ += std::string(19, ' ') + "Quotra With Random Feed V. 2.71" + crlf;
    line_ += std::string(79, '.') + crlf;
    line_ += "Decimal Addresses for watch digit <";
    append_signed(line_, static_cast<std::int32_t>(flag), 0);
    line_ += std::string(">") + crlf;
    line_ += "Imaginary Defined Fraction: ";
    append_signed(line_, top_signed, 0);
    line_ += " / ";
    append_signed(line_, divisor_signed, 0);
    line_ += crlf;
    line_ += "Random quotient feed from file: <DIGITS.RF>, length = ";
    append_number(line_, length, 0);
    line_ += std::string(" digits") + crlf + crlf;
    ok_ = addresses_.write(line_.data(), line_.size()) && ok_;

    line_ = std::string("Merrin Fractional Series from") + crlf;
    line_ += "Imaginary Fraction: ";
    append_signed(line_, top_signed, 0);
    line_ += " / ";
    append_signed(line_, divisor_signed, 0);
    line_ += std::string(crlf) + crlf;
    ok_ = fractions_.write(line_.data(), line_.size()) && ok_;
}

void run_files::write_start(std::uint32_t modresult, std::uint32_t divisor) {
    line_ = "N: ";
    append_number(line_, modresult, 9);
    line_ += " / D: ";
    append_number(line_, divisor, 9);
    line_ += crlf;
    ok_ = fractions_.write(line_.data(), line_.size()) && ok_;
}

void run_files::write_address(std::uint32_t j) {
    line_.clear();
    append_number(line_, j, 14);
    line_ += ", ";
    ok_ = addresses_.write(line_.data(), line_.size()) && ok_;
}

void run_files::write_step(std::uint32_t modresult, std::uint32_t divisor, std::int16_t next) {
    line_ = "N: ";
    append_number(line_, modresult, 9);
    line_ += " / D: ";
    append_number(line_, divisor, 9);
    line_ += " = ";
    append_signed(line_, next, 2);
    line_ += crlf;
    ok_ = fractions_.write(line_.data(), line_.size()) && ok_;
}

run_files::outcome run_files::commit() {
    outcome result;
    platform::output_file* const files[] = {&digits_, &fractions_, &addresses_};
    // Everything that can fail for want of room happens before any file is replaced.
    for (platform::output_file* file : files) ok_ = ok_ && file->finish();
    if (!ok_) {
        abandon();
        result.written = false;
        return result;
    }
    // The folder's lock keeps two runs from putting their files in place at once: the
    // set left behind is always one run's.
    {
        const platform::folder_lock held(dir_, wait_notice_, folder_lock_patience);
        if (held.busy()) {
            result.lock_busy = true;
            result.lock_holder = held.holder();
        } else if (const int changed = first_name_changed(files); changed >= 0) {
            // Another writer took one of the names since the run began (another run's
            // set, placed while this one opened its files): none is placed, so the
            // set left is that other one, whole.
            result.stopped_at = changed;
            result.error = EEXIST;
        } else {
            for (platform::output_file* file : files) {
                if (!file->place()) {
                    result.error = file->error() != 0 ? file->error() : errno;
                    break;
                }
                ++result.placed;
            }
            result.stopped_at = result.placed;
        }
    }
    abandon();
    return result;
}

void run_files::abandon() {
    digits_.abandon();
    fractions_.abandon();
    addresses_.abandon();
}

}  // namespace zema_s
