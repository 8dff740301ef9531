// Writes key files for tests and demonstrations.
//
//   write_key FILE SEED COUNT [R.FIELD=VALUE ...]
//
// COUNT keys drawn from SEED (ordinary fractions: divisors from 1,000 to 1,000,000,
// numerators below them, select digits 0 to 9); each R.FIELD=VALUE then sets field
// FIELD of record R of the first key, e.g. 3.IF_divisor=0 or 0.select_digit=12.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kry/engine/key.h"

namespace {

// Returns false for any name it does not know, so main rejects the setting. SABV and select_digit
// keep only the low 8 bits of the value, e.g. 0.select_digit=268 stores 12.
bool set_field(kry::key_record& r, const std::string& field, std::uint32_t v) {
    if (field == "Real_divisor")
        r.Real_divisor = v;
    else if (field == "Real_numerator")
        r.Real_numerator = v;
    else if (field == "IF_divisor")
        r.IF_divisor = v;
    else if (field == "IF_numerator")
        r.IF_numerator = v;
    else if (field == "SABV")
        r.SABV = static_cast<std::uint8_t>(v);
    else if (field == "select_digit")
        r.select_digit = static_cast<std::uint8_t>(v);
    else if (field == "block_length")
        r.block_length = v;
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: write_key FILE SEED COUNT [R.FIELD=VALUE ...]\n");
        return 2;
    }
    // The same seed always draws the same keys, so a test can rebuild a file. A seed that does not
    // parse counts as 0.
    std::mt19937 rng(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    const long count = std::strtol(argv[3], nullptr, 10);
    std::vector<kry::key> keys(static_cast<std::size_t>(count));
    for (auto& k : keys) {
        for (auto& r : k) {
            r.block_length = rng();
            // 1000 + (0 to 999000) gives divisors from 1000 to 1000000, and the numerator is taken
            // modulo the divisor, so it always stays below it.
            r.Real_divisor = 1000 + rng() % 999001;
            r.Real_numerator = rng() % r.Real_divisor;
            r.IF_divisor = 1000 + rng() % 999001;
            r.IF_numerator = rng() % r.IF_divisor;
            r.SABV = static_cast<std::uint8_t>(rng());
            r.select_digit = static_cast<std::uint8_t>(rng() % 10);
        }
    }
    // Settings are applied only after every key is drawn, so they never shift the random sequence.
    // They change only keys[0].
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto dot = arg.find('.');
        const auto eq = arg.find('=');
        // The dot must come before the equals sign. For "3.IF_divisor=0", dot is 1 and eq is 12,
        // so the field is the 10 characters "IF_divisor".
        if (keys.empty() || dot == std::string::npos || eq == std::string::npos || eq < dot) {
            std::fprintf(stderr, "write_key: bad setting %s\n", argv[i]);
            return 2;
        }
        const long record = std::strtol(arg.substr(0, dot).c_str(), nullptr, 10);
        // Base 0 accepts hexadecimal (0x...) and octal (leading 0) values as well as decimal.
        const auto value =
            static_cast<std::uint32_t>(std::strtoul(arg.c_str() + eq + 1, nullptr, 0));
        // A record index outside 0 to 9 is refused before it can index the key.
        if (record < 0 || record > 9 ||
            !set_field(keys[0][static_cast<std::size_t>(record)], arg.substr(dot + 1, eq - dot - 1),
                       value)) {
            std::fprintf(stderr, "write_key: bad setting %s\n", argv[i]);
            return 2;
        }
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    // Records are encoded one by one into key_record_size bytes each and written back to back, key
    // after key.
    for (const auto& k : keys) {
        for (const auto& r : k) {
            std::uint8_t bytes[kry::key_record_size];
            kry::encode_key_record(r, bytes);
            std::fwrite(bytes, 1, sizeof bytes, f);
        }
    }
    if (std::fclose(f) != 0) return 1;
    // A key file is its owner's alone, as forgel makes it; kry and vantor use no other.
    std::error_code error;
    // Permissions are set only after the file is closed whole. If setting them fails, the exit
    // code is 1.
    std::filesystem::permissions(argv[1], std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write,
                                 error);
    return error ? 1 : 0;
}
