// libFuzzer target: vantor's extract of one key of a key file.
//
// Input: two bytes (little-endian) choosing the key, five giving the time of the stamp
// in seconds since 1970 (UTC, so up to the year 36812), eight giving a file length to
// count keys for, then the key file itself, of any length; one shorter than a key is
// counted and left there.
//
// Asserted beyond no crash and no undefined behaviour:
// - a file of any length offers its whole keys, at most 32767, and every key offered
//   lies wholly inside it;
// - the block made for the chosen key is the one written out plainly here from the
//   key file's bytes: title, rule, key number, stamp, the ten records each in its four
//   lines, the closing rule, "\n" line ends;
// - appended to KRY_KEY.ASC, the block reads back with every line ending in CR LF and
//   nothing else changed.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "format/key_format.h"
#include "platform/files.h"
#include "tests/fuzz/scratch_folder.h"
#include "vantor/extract.h"

namespace {

constexpr std::size_t header_size = 2 + 5 + 8;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "vantor_fuzz: %s\n", what);
    std::abort();
}

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

std::string right(const std::string& text, std::size_t width, char fill = ' ') {
    return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

std::string number(std::uint64_t v, std::size_t width, char fill = ' ') {
    return right(std::to_string(v), width, fill);
}

// The block vantor writes for key n of this file at time t, built line by line.
std::string expected_block(int n, const std::uint8_t* key, const std::tm& t) {
    static const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const std::string upper_rule(69, '\xDF'), double_rule(69, '\xCD');
    // Hours 13 to 23 are PM and lose 12; 0 to 12 stay and are AM.
    const bool pm = t.tm_hour > 12;
    std::string out = "Veltrane, Vantor v.2.00\n" + upper_rule + "\n\n";
    out += std::string(29, ' ') + "KRY v.2.00 Vantor\n";
    out += std::string(35, ' ') + "[ " + std::to_string(n) + " ]\n";
    out += std::string(14, ' ') + ">> " + weekdays[t.tm_wday] + " " + months[t.tm_mon] + " " +
           number(static_cast<std::uint64_t>(t.tm_mday), 2, '0') + ", " +
           number(static_cast<std::uint64_t>(t.tm_year + 1900), 4, '0') + ". Day " +
           std::to_string(t.tm_yday + 1) + " " +
           number(static_cast<std::uint64_t>(pm ? t.tm_hour - 12 : t.tm_hour), 2, '0') + ":" +
           number(static_cast<std::uint64_t>(t.tm_min), 2, '0') + ":" +
           number(static_cast<std::uint64_t>(t.tm_sec), 2, '0') + (pm ? " PM" : " AM") +
           " <<\n\n\n";
    out += "           Numerator  /  Divisor \n";
    for (std::size_t i = 0; i < suite::records_per_key; ++i) {
        // Each record: block length, Real divisor, Real numerator, IF divisor, IF
        // numerator (four bytes each), SABV, select digit, two unused bytes.
        const std::uint8_t* r = key + i * suite::key_record_size;
        out += std::to_string(i) + ") Real = [ " + number(load_le(r + 8, 4), 9) + " / " +
               number(load_le(r + 4, 4), 9) + " ]\n";
        out += "    SDF = [ " + number(load_le(r + 16, 4), 9) + " / " +
               number(load_le(r + 12, 4), 9) + " ]\n";
        out += "    SABV = " + number(r[20], 3) + "    SD = " + std::to_string(r[21]) + "\n\n";
    }
    out += double_rule + "\n";
    return out;
}

// What the block becomes in KRY_KEY.ASC: appended through vantor's log, read back.
std::string through_extract_file(const std::string& block) {
    const std::string name = fuzz::scratch_folder() + "/KRY_KEY.ASC";
    platform::text_log extract;
    require(extract.open(name, 0600), "KRY_KEY.ASC does not open");
    require(extract.write(block.data(), block.size()) && extract.flush() && extract.close(),
            "KRY_KEY.ASC cannot be written");
    std::FILE* f = std::fopen(name.c_str(), "rb");
    require(f != nullptr, "KRY_KEY.ASC cannot be read back");
    std::string bytes;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, got);
    std::fclose(f);
    ::unlink(name.c_str());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    const auto choice = static_cast<std::uint16_t>(load_le(data, 2));
    const auto seconds = static_cast<std::time_t>(load_le(data + 2, 5));
    const std::uint64_t length = load_le(data + 7, 8);
    const std::uint8_t* file = data + header_size;
    const std::size_t file_size = size - header_size;

    const auto whole_keys = [](std::uint64_t bytes) {
        return std::min<std::uint64_t>(bytes / suite::key_size, vantor::most_keys);
    };
    require(static_cast<std::uint64_t>(vantor::offered_keys(length)) == whole_keys(length),
            "another key count for a long file");
    const std::int16_t count = vantor::offered_keys(file_size);
    require(count >= 0 && static_cast<std::uint64_t>(count) == whole_keys(file_size),
            "another key count for the file");
    if (count == 0) return 0;

    const auto n = static_cast<std::int16_t>(1 + choice % count);
    const std::uint32_t offset = suite::key_offset(n);
    require(offset + suite::key_size <= file_size, "the chosen key lies past the file's end");
    suite::key k;
    suite::decode_key(file + offset, k);
    std::tm t{};
    require(::gmtime_r(&seconds, &t) != nullptr, "no calendar time");

    std::string block = vantor::extract_block(n, k, t);
    suite::wipe_key(k);
    const std::string expected = expected_block(n, file + offset, t);
    if (block != expected) {
        std::fprintf(stderr, "vantor_fuzz: the block differs\n--- made:\n%s--- expected:\n%s",
                     block.c_str(), expected.c_str());
        std::abort();
    }

    std::string with_cr_lf;
    for (const char c : block) {
        if (c == '\n') with_cr_lf += '\r';
        with_cr_lf += c;
    }
    require(through_extract_file(block) == with_cr_lf, "KRY_KEY.ASC holds other bytes");
    return 0;
}
