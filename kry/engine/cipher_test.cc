/*
 * Tests byte conversion both ways over hand-built digit streams, then whole-file runs against
 * golden files and failure cases. The byte tests build a stream with stream_of and a record
 * holding only a select digit and SABV. They call the plain-namespace functions directly and
 * compare the value, the SDFS hits, the XOR count and the SDFS total. The run tests go through
 * encipher and decipher below, which set the block lengths on a copy of the key and wrap memory
 * streams whose capacities can be limited. They then compare the cipher values, the STAT.LOG trace
 * and the progress string ("bI:counter:ibc ... end:bytes:ibc"). The failure tests shrink a
 * capacity, cut the input or break a divisor, and expect the run to stop at a known byte with
 * every earlier value written.
 */
#include "kry/engine/cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kry/engine/plain_cipher.h"
#include "kry/engine/test_streams.h"

namespace kry {
namespace {

using fixtures::memory_reader;
using fixtures::memory_writer;
using fixtures::recording_progress;
using fixtures::values_of;
using plain::decipher_checked;
using plain::decipher_value;
using plain::encipher_byte;
using plain::sdfs_sink;

// ---------------------------------------------------------------------------------
// One byte, both ways, over hand-built streams.

struct piece {
    // A run of count copies of digit; the pieces of one stream are laid end to end from
    // scan_start.
    std::uint8_t digit;
    std::uint32_t count;
};

// A fed stream whose scanned part (from position 300) is the given pieces in order,
// with zeros everywhere else.
std::unique_ptr<digit_buffer> stream_of(std::initializer_list<piece> pieces) {
    auto f = std::make_unique<digit_buffer>();
    // Writing starts at scan_start, so positions below it keep what the new buffer holds; only the
    // random-digit streams further down fill from position 0.
    std::uint32_t p = scan_start;
    for (const auto& pc : pieces)
        for (std::uint32_t i = 0; i < pc.count; ++i) f->d[p++] = pc.digit;
    return f;
}

// Records every SDFS value reported as a hit, in call order, so a case can compare the whole
// sequence and not only its sum.
class hit_list : public sdfs_sink {
  public:
    void hit(std::uint16_t v) override { values.push_back(v); }
    std::vector<std::uint16_t> values;
};

// Only the select digit and SABV are set; every other field keeps the default initialisation of
// key_record.
key_record record(std::uint8_t select_digit, std::uint8_t sabv) {
    key_record r;
    r.select_digit = select_digit;
    r.SABV = sabv;
    return r;
}

// value is the expected cipher value: a literal byte below 256, a scan position, or N + 1. hits
// lists the expected SDFS values in the order they occur.
struct conversion_case {
    const char* name;
    std::initializer_list<piece> stream;
    std::uint8_t select_digit, sabv, plain;
    std::uint16_t n, value;
    std::vector<std::uint16_t> hits;
};

// Each case is checked in both directions: the byte enciphers to value with the listed hits, the
// value deciphers back to the byte with the same SDFS total, and the check re-enciphers it
// successfully.
TEST(ByteConversion, EnciphersAndDeciphersBack) {
    const conversion_case cases[] = {
        // 301: sum 11 hit, 0x4C ^ 0x0B = 0x47; 303: sum 16 hit, 0x47 ^ 0x10 = 0x57.
        {"worked example", {{4, 1}, {7, 1}, {9, 1}, {7, 1}}, 7, 0x57, 0x4C, 1300, 303, {11, 16}},
        {"same hits, SABV never reached",
         {{4, 1}, {7, 1}, {9, 1}, {7, 1}},
         7,
         0x00,
         0x4C,
         1300,
         0x57,
         {11, 16}},
        {"a sum of exactly 10 is no hit",
         {{3, 1}, {7, 1}, {7, 1}},
         7,
         0x4C ^ 17,
         0x4C,
         1300,
         302,
         {17}},
        // 32 nines, 5 and 7 make 300 = 0x12C: XOR 0x2C, then 0x01.
        {"SDFS value above 255",
         {{9, 32}, {5, 1}, {7, 1}},
         7,
         0x4C ^ 0x2C ^ 0x01,
         0x4C,
         1300,
         333,
         {300}},
        // 257 digits of 255 bring the 16-bit sum to 65535; the next 9 wraps it to 8.
        {"running sum wraps at 16 bits",
         {{255, 257}, {9, 1}, {9, 1}},
         9,
         0x4C ^ 17,
         0x4C,
         1300,
         558,
         {17}},
        {"wild digit hits at the scan start", {{12, 1}}, 12, 0x4C ^ 12, 0x4C, 1300, 300, {12}},
        // Position N reads 0, so a select digit of 0 can hit there.
        {"select digit 0 hits at N", {{1, 1000}}, 0, 0x4C ^ 0xE8 ^ 0x03, 0x4C, 1300, 1300, {1000}},
        {"select digit 0 at N, no SABV",
         {{1, 1000}},
         0,
         0x00,
         0x4C,
         1300,
         0x4C ^ 0xE8 ^ 0x03,
         {1000}},
        {"SABV without a hit gives N + 1", {{7, 1000}}, 12, 0x4C, 0x4C, 1300, 1301, {}},
        {"no hit leaves the byte as it is", {{7, 1000}}, 12, 0x00, 0x4C, 1300, 0x4C, {}},
        {"N + 1 at the longest pad", {}, 7, 0xFF, 0xFF, 20000, 20001, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = stream_of(c.stream);
        const key_record r = record(c.select_digit, c.sabv);
        // The expected sdfs_total is the plain sum of the expected hits in 32 bits. For example,
        // the worked example gives 11 + 16 = 27.
        std::uint32_t total = 0;
        for (auto h : c.hits) total += h;

        hit_list hits;
        // Passing a sink makes encipher_byte report each hit. The exhaustive test below passes
        // nullptr because it needs only the value.
        const byte_conversion e = encipher_byte(c.plain, r, *f, c.n, &hits);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(hits.values, c.hits);
        EXPECT_EQ(e.xor_count, c.hits.size());
        EXPECT_EQ(e.sdfs_total, total);

        // back_total is filled by decipher_value with the SDFS sum it met. It must equal
        // enciphering's sum, because both directions walk the same hits.
        std::uint32_t back_total = 0;
        EXPECT_EQ(decipher_value(e.value, r, *f, c.n, back_total), c.plain);
        EXPECT_EQ(back_total, total);
        // checks is true when the deciphered byte enciphers again to the same stored value.
        EXPECT_TRUE(decipher_checked(e.value, r, *f, c.n).checks);
    }
}

// sdfs_total is the sum that decipher_value is expected to report for a value that enciphering
// never writes.
struct decipher_case {
    const char* name;
    std::initializer_list<piece> stream;
    std::uint8_t select_digit, sabv;
    std::uint16_t value;
    std::uint8_t plain;
    std::uint32_t sdfs_total;
};

// Values no enciphering run writes.
TEST(ByteConversion, DeciphersValuesOutsideTheWrittenRanges) {
    // In the first case, 299 is 0x12B. Its expected byte is the low byte 0x2B with both hits, 11
    // and 16 (total 27), XORed away, as if no position stopped the scan.
    const decipher_case cases[] = {
        {"299 is a literal",
         {{4, 1}, {7, 1}, {9, 1}, {7, 1}},
         7,
         0x00,
         299,
         0x2B ^ 0x0B ^ 0x10,
         27},
        // Past N only zeros follow: the hit at N empties the sum, so no later one.
        {"beyond N + 1 scans on through zeros",
         {{1, 1000}},
         0,
         0x4C,
         5000,
         0x4C ^ 0xE8 ^ 0x03,
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = stream_of(c.stream);
        std::uint32_t total = 0;
        EXPECT_EQ(decipher_value(c.value, record(c.select_digit, c.sabv), *f, 1300, total),
                  c.plain);
        EXPECT_EQ(total, c.sdfs_total);
        // These values decipher to some byte, but no byte enciphers to them, so the check must
        // fail.
        EXPECT_FALSE(decipher_checked(c.value, record(c.select_digit, c.sabv), *f, 1300).checks);
    }
}

// The check passes exactly the values that enciphering some byte with the stream writes,
// and gives that byte: every value up to N + 2 and a sample above, over streams where
// hits cancel out, where the byte meets SABV twice, wild digits and random ones.
TEST(ByteConversion, CheckPassesExactlyTheValuesEncipheringWrites) {
    // f is owned by the case, and the buffer stays alive for every SABV tried on it.
    struct stream_case {
        const char* name;
        std::unique_ptr<digit_buffer> f;
        std::uint8_t select_digit;
    };
    std::vector<stream_case> streams;
    // Hits of 11 at 301, 303, 305, ...: every second one undoes the one before.
    streams.push_back({"hits that cancel",
                       stream_of({{4, 1}, {7, 1}, {4, 1}, {7, 1}, {4, 1}, {7, 1}, {4, 1}, {7, 1}}),
                       7});
    // All digits are 7 and the select digit is 12, so no position hits. Every byte then gives a
    // literal, or N + 1 where it equals SABV.
    streams.push_back({"no hit at all", stream_of({{7, 1000}}), 12});
    streams.push_back({"select digit 0 hits at N", stream_of({{1, 1000}}), 0});
    streams.push_back({"wild digits hit at the scan start", stream_of({{12, 3}, {200, 2}}), 12});
    // The generator has a fixed seed, so the random streams are the same on every run.
    std::mt19937 rng(1300);
    for (std::uint8_t select : {3, 7}) {
        auto f = std::make_unique<digit_buffer>();
        // Positions 0 to 1299 get digits 0 to 9, including positions below scan_start.
        for (std::uint32_t p = 0; p < 1300; ++p) f->d[p] = static_cast<std::uint8_t>(rng() % 10);
        streams.push_back({"random digits", std::move(f), select});
    }
    constexpr std::uint16_t n = 1300;
    for (const auto& s : streams) {
        for (unsigned sabv : {0x00u, 0x4Cu, 0xFFu}) {
            SCOPED_TRACE(::testing::Message()
                         << s.name << ", select " << int{s.select_digit} << ", SABV " << sabv);
            const key_record r = record(s.select_digit, static_cast<std::uint8_t>(sabv));
            // written maps each 16-bit value to the byte that enciphers to it, or -1 when no byte
            // does. The assertion below requires the 256 bytes to give 256 distinct values.
            std::vector<int> written(65536, -1);  // the byte that enciphers to each value
            for (unsigned b = 0; b < 256; ++b) {
                const auto value = encipher_byte(static_cast<std::uint8_t>(b), r, *s.f, n, nullptr);
                ASSERT_EQ(written[value.value], -1) << "two bytes give " << value.value;
                written[value.value] = static_cast<int>(b);
            }
            // Every value from 0 through 1302 (N + 2) is tried one by one. After that the step is
            // 251, giving 1553, 1804 and so on below 65536.
            for (std::uint32_t v = 0; v < 65536; v += v < n + 2u ? 1 : 251) {
                const byte_recovery back =
                    decipher_checked(static_cast<std::uint16_t>(v), r, *s.f, n);
                // The check must pass exactly on the values that some byte writes, and must then
                // return that byte.
                ASSERT_EQ(back.checks, written[v] >= 0) << "value " << v;
                if (back.checks) {
                    ASSERT_EQ(back.plain, written[v]) << "value " << v;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Whole runs over the golden files (see testdata/README.md).

std::vector<std::uint8_t> read_file(const std::string& name) {
    // KRY_ENGINE_TESTDATA names the test data directory. A missing file records a failure and
    // yields an empty vector, so the test goes on to fail its comparisons.
    std::ifstream in(std::string(KRY_ENGINE_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is decoded only when it holds exactly key_size bytes. Otherwise the default key k{} is
// returned.
key golden_key() {
    const auto bytes = read_file("golden.key");
    key k{};
    if (bytes.size() == key_size) decode_key(bytes.data(), k);
    return k;
}

// The golden STAT.LOG has "\r\n" line ends, while the run writes "\n". Each "\n" gains a "\r"
// before it so the two can be compared byte for byte.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The pad size used for every run over the golden files.
constexpr std::uint16_t golden_n = 1300;

struct enciphered {
    cipher_outcome outcome;
    std::vector<std::uint8_t> cipher;
    std::string trace;
    std::string progress;
};

// The key is taken by value because a run grows IF_numerator and IF_divisor, so each call starts
// from the caller's key. The capacities limit what the output and trace writers accept. readable
// cuts the input while length still promises the whole plaintext.
enciphered encipher(key k, const std::vector<std::uint8_t>& plain, std::uint16_t n,
                    std::size_t out_capacity = SIZE_MAX, std::size_t trace_capacity = SIZE_MAX,
                    std::size_t readable = SIZE_MAX) {
    const auto length = static_cast<std::uint32_t>(plain.size());
    set_block_lengths(k, length);
    // The reader holds only min(readable, size) bytes. A read of byte readable therefore finds the
    // input ended, and the run stops with read_failed.
    memory_reader in(std::vector<std::uint8_t>(
        plain.begin(),
        plain.begin() + static_cast<std::ptrdiff_t>(std::min(readable, plain.size()))));
    memory_writer out(out_capacity), stat(trace_capacity);
    recording_progress progress;
    const auto outcome = encipher_file(k, n, length, in, out, stat, progress);
    return {outcome, out.bytes, stat.text(), progress.calls};
}

struct deciphered {
    cipher_outcome outcome;
    std::vector<std::uint8_t> plain;
    std::string progress;
};

// Mirrors encipher: it sets block lengths for length bytes on a copy of the key, so each run
// starts from the caller's key.
deciphered decipher(key k, std::vector<std::uint8_t> cipher, std::uint32_t length, std::uint16_t n,
                    std::size_t out_capacity = SIZE_MAX) {
    set_block_lengths(k, length);
    memory_reader in(std::move(cipher));
    memory_writer out(out_capacity);
    recording_progress progress;
    const auto outcome = decipher_file(k, n, length, in, out, progress);
    return {outcome, out.bytes, progress.calls};
}

TEST(GoldenRun, EnciphersToTheGoldenCipherTextAndTrace) {
    const auto plain = read_file("GOLDEN.TXT");
    const auto kry = read_file("GOLDEN.KRY");
    ASSERT_EQ(plain.size(), 23u);
    // A cipher-text file is the name field followed by two bytes per plain byte, one 16-bit value
    // each. For 23 bytes that is 81 + 46 = 127 bytes.
    ASSERT_EQ(kry.size(), name_field_size + 2 * plain.size());

    const auto run = encipher(golden_key(), plain, golden_n);
    ASSERT_EQ(run.outcome.status, cipher_status::ok);
    EXPECT_EQ(run.outcome.ibc_count, 18u);
    // encipher_file writes only the values, so only the part of GOLDEN.KRY after the name field is
    // compared.
    EXPECT_EQ(run.cipher, std::vector<std::uint8_t>(kry.begin() + name_field_size, kry.end()));
    const auto expected_log = read_file("STAT.LOG");
    EXPECT_EQ(crlf(run.trace), std::string(expected_log.begin(), expected_log.end()));
    // Byte counter and IBC count at each block start: the blocks hold 2 bytes each and
    // the last 5; the NO lines of the golden trace give the IBC counts.
    EXPECT_EQ(run.progress,
              "b0:1:0 b1:3:1 b2:5:2 b3:7:4 b4:9:6 b5:11:7 b6:13:9 b7:15:11 b8:17:13 b9:19:15 "
              "end:23:18");
}

TEST(GoldenRun, DeciphersTheGoldenCipherText) {
    const auto plain = read_file("GOLDEN.TXT");
    const auto kry = read_file("GOLDEN.KRY");
    const auto run =
        decipher(golden_key(), std::vector<std::uint8_t>(kry.begin() + name_field_size, kry.end()),
                 static_cast<std::uint32_t>(plain.size()), golden_n);
    ASSERT_EQ(run.outcome.status, cipher_status::ok);
    EXPECT_EQ(run.plain, plain);
    // Deciphering counts no failed conversions, so every IBC figure stays 0.
    EXPECT_EQ(run.progress,
              "b0:1:0 b1:3:0 b2:5:0 b3:7:0 b4:9:0 b5:11:0 b6:13:0 b7:15:0 b8:17:0 b9:19:0 "
              "end:23:0");
}

// Three bytes fit entirely in block 9, so blocks 0 to 8 start and end at byte counter 1 without
// converting anything.
TEST(Run, ShortPlaintextLeavesNineEmptyBlocksThatStillAreTraced) {
    const std::vector<std::uint8_t> plain = {'a', 'b', 'c'};
    const auto run = encipher(golden_key(), plain, golden_n);
    ASSERT_EQ(run.outcome.status, cipher_status::ok);
    EXPECT_EQ(run.progress.substr(0, 70),
              "b0:1:0 b1:1:0 b2:1:0 b3:1:0 b4:1:0 b5:1:0 b6:1:0 b7:1:0 b8:1:0 b9:1:0 ");
    // Only the byte count is fixed here; the IBC count that follows depends on the key.
    EXPECT_EQ(run.progress.substr(70, 6), "end:3:");
    std::string empty_blocks;
    for (int i = 0; i < 9; ++i) {
        char block[120];
        std::snprintf(block, sizeof block,
                      "File Block  %d\n\n\n-----------------------------File Block %d "
                      "Completed--------------------\n",
                      i, i);
        empty_blocks += block;
    }
    // Each empty block still writes its header line and its "Completed" footer to the trace.
    EXPECT_EQ(run.trace.substr(0, empty_blocks.size()), empty_blocks);
    EXPECT_EQ(run.trace.substr(empty_blocks.size(), 20), "File Block  9\n\nBegin");
    // Byte m uses record m, fed from record 9's real stream for byte 0.
    EXPECT_NE(run.trace.find("File Block Key Used>              2\n"), std::string::npos);

    // The same key and length 3 must give back the three bytes.
    const auto back = decipher(golden_key(), run.cipher, 3, golden_n);
    EXPECT_EQ(back.plain, plain);
}

TEST(Run, EmptyPlaintextTracesTheTenBlocksAndWritesNoValue) {
    const auto run = encipher(golden_key(), {}, golden_n);
    ASSERT_EQ(run.outcome.status, cipher_status::ok);
    EXPECT_TRUE(run.cipher.empty());
    EXPECT_EQ(run.trace.size(), 10 * std::string("File Block  0\n\n\n-----------------------------"
                                                 "File Block 0 Completed--------------------\n")
                                         .size());
    // The run ends with 0 bytes done and 0 failed conversions.
    EXPECT_EQ(run.progress.substr(run.progress.size() - 7), "end:0:0");
    const auto back = decipher(golden_key(), {}, 0, golden_n);
    EXPECT_EQ(back.outcome.status, cipher_status::ok);
    EXPECT_TRUE(back.plain.empty());
}

// ---------------------------------------------------------------------------------
// Failures stop the run at the byte they hit, after writing the bytes before it.

TEST(RunFailure, OutputWriteFailsAtTheByteThatDoesNotFit) {
    const auto plain = read_file("GOLDEN.TXT");
    // Each value takes two output bytes. Capacity 4 holds bytes 0 and 1 and fails at byte 2.
    // Capacity 5 also fails at byte 2 with 4 bytes out, so a value that does not fit whole adds
    // nothing. Capacity 45 fails at byte 22.
    const std::pair<std::size_t, std::uint32_t> cases[] = {{0, 0}, {4, 2}, {5, 2}, {45, 22}};
    for (const auto& [capacity, byte] : cases) {
        SCOPED_TRACE(capacity);
        const auto run = encipher(golden_key(), plain, golden_n, capacity);
        EXPECT_EQ(run.outcome.status, cipher_status::write_failed);
        EXPECT_EQ(run.outcome.byte_number, byte);
        EXPECT_EQ(run.cipher.size(), 2 * byte);
    }
    const auto kry = read_file("GOLDEN.KRY");
    const auto back =
        decipher(golden_key(), std::vector<std::uint8_t>(kry.begin() + name_field_size, kry.end()),
                 23, golden_n, 5);
    EXPECT_EQ(back.outcome.status, cipher_status::write_failed);
    EXPECT_EQ(back.outcome.byte_number, 5u);
}

TEST(RunFailure, TraceWriteFailsAtTheByteWhoseTraceIsCut) {
    const auto plain = read_file("GOLDEN.TXT");
    const auto good = encipher(golden_key(), plain, golden_n).trace;
    // The offset where byte 5's trace begins. A trace capacity of exactly this size lets bytes 0
    // to 4 through, with their values written.
    const auto byte_5 = good.find("Byte:      5\n");
    ASSERT_NE(byte_5, std::string::npos);
    const std::pair<std::size_t, std::uint32_t> cases[] = {
        {0, 0}, {byte_5, 5}, {good.size() - 1, 23}};  // the last footer
    for (const auto& [capacity, byte] : cases) {
        SCOPED_TRACE(capacity);
        const auto run = encipher(golden_key(), plain, golden_n, SIZE_MAX, capacity);
        EXPECT_EQ(run.outcome.status, cipher_status::trace_failed);
        EXPECT_EQ(run.outcome.byte_number, byte);
        EXPECT_EQ(run.cipher.size(), 2 * byte);
    }
}

TEST(RunFailure, InputEndingEarlyStopsAtTheMissingByte) {
    const auto plain = read_file("GOLDEN.TXT");
    const auto run = encipher(golden_key(), plain, golden_n, SIZE_MAX, SIZE_MAX, 7);
    EXPECT_EQ(run.outcome.status, cipher_status::read_failed);
    EXPECT_EQ(run.outcome.byte_number, 7u);
    EXPECT_EQ(run.cipher.size(), 14u);

    const auto kry = read_file("GOLDEN.KRY");
    // Fifteen bytes hold seven whole values and half of the eighth, so reading value 7 fails after
    // seven bytes have been deciphered.
    const auto back = decipher(golden_key(),
                               std::vector<std::uint8_t>(kry.begin() + name_field_size,
                                                         kry.begin() + name_field_size + 15),
                               23, golden_n);
    EXPECT_EQ(back.outcome.status, cipher_status::read_failed);
    EXPECT_EQ(back.outcome.byte_number, 7u);
    EXPECT_EQ(back.plain, std::vector<std::uint8_t>(plain.begin(), plain.begin() + 7));
}

struct zero_case {
    const char* name;
    // change alters the golden key before the run; length is how many plaintext bytes are used,
    // and byte is where both directions must stop.
    void (*change)(key&);
    std::uint32_t length, byte;
};

TEST(RunFailure, ZeroDivisorStopsBothWaysAtTheSameByte) {
    const zero_case cases[] = {
        // Block 4 starts at byte 8.
        {"real divisor 0", [](key& k) { k[4].Real_divisor = 0; }, 23, 8},
        {"imaginary divisor 0", [](key& k) { k[3].IF_divisor = 0; }, 23, 3},
        // Byte 0 lies in block 9 and is fed by 1/7: 1, 4, 2, 8, 5, 7 add up to 27, so
        // the divisor 2^32 - 27 reaches 0 before position 6.
        {"fed divisor wraps to 0 mid-stream",
         [](key& k) {
             k[9].Real_numerator = 1;
             k[9].Real_divisor = 7;
             k[0].IF_divisor = 4294967296u - 27u;
         },
         1, 0},
        // Found by search: byte 0 adds its SDFS total 881 to 2^32 - 940, and byte 10,
        // fed by record 5's real stream, adds the missing 59 by position 201.
        {"SDFS total brings a later divisor to 0", [](key& k) { k[0].IF_divisor = 4294966356u; },
         23, 10},
    };
    const auto plain = read_file("GOLDEN.TXT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        key k = golden_key();
        c.change(k);
        const std::vector<std::uint8_t> text(plain.begin(), plain.begin() + c.length);
        // Enciphering stops at the byte whose divisor reaches 0, with the values of all earlier
        // bytes already written.
        const auto run = encipher(k, text, golden_n);
        EXPECT_EQ(run.outcome.status, cipher_status::zero_divisor);
        EXPECT_EQ(run.outcome.byte_number, c.byte);
        ASSERT_EQ(run.cipher.size(), 2 * c.byte);

        auto cipher = run.cipher;
        // Deciphering needs plain_bytes values to read. The padding after the stop never matters,
        // because the run stops before reaching it.
        cipher.resize(2 * c.length);  // any values where the run stopped
        // Deciphering walks the same streams and grows the key in the same way, so it meets the
        // same zero divisor at the same byte, having written every byte before it.
        const auto back = decipher(k, cipher, c.length, golden_n);
        EXPECT_EQ(back.outcome.status, cipher_status::zero_divisor);
        EXPECT_EQ(back.outcome.byte_number, c.byte);
        EXPECT_EQ(back.plain, std::vector<std::uint8_t>(text.begin(), text.begin() + c.byte));
    }
}

}  // namespace
}  // namespace kry
