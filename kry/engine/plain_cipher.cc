/*
 * Enciphers or deciphers a whole file one byte at a time, as the reference the fast runs are
 * compared with. Each block first long-divides its real fraction into one buffer of a stream_pair;
 * each byte then divides its record's imaginary fraction, fed by the previous stream, into the
 * other buffer. The byte's scan of that stream XORs it with SDFS values, and the SDFS total is
 * added to both terms of the record's fraction, so both directions must take the bytes in the same
 * order. Enciphering writes a two-byte value per byte and a trace through trace_stream;
 * deciphering inverts each value and re-enciphers it as a check.
 */
#include "kry/engine/plain_cipher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "kry/engine/byte_rules.h"

namespace kry::plain {
namespace {

// A value can be a scan position, up to N + 1, so it may not fit in one byte; it is stored low
// byte first.
constexpr std::size_t cipher_value_bytes = 2;
// The trace reaches the sink only in pieces of at least this many bytes, except at a flush.
constexpr std::size_t stdio_buffer = 8192;

// STAT.LOG as a formatted stream over the byte writer, so the trace goes through
// printf formats as a straight port would write it, in pieces of a stdio buffer's size.
class trace_stream {
  public:
    // One print adds under 512 bytes beyond the drain threshold, so twice the threshold keeps the
    // buffer from growing again.
    explicit trace_stream(byte_writer& sink) : sink_(sink) { buffer_.reserve(2 * stdio_buffer); }
    trace_stream(const trace_stream&) = delete;
    trace_stream& operator=(const trace_stream&) = delete;

    // vsnprintf returns the full length even when text was cut, so the append takes at most 511
    // bytes; a negative result from a format error adds nothing.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...) {
        char text[512];
        std::va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n > 0) buffer_.append(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
        if (buffer_.size() >= stdio_buffer) drain();
    }
    // put does not check the threshold; the next print or flush drains what it added.
    void put(char c) { buffer_.push_back(c); }
    // Writes out what is buffered; false once any write has failed.
    bool flush() {
        drain();
        return ok_;
    }

  private:
    // After a failed write ok_ stays false and later text is discarded, not retried; flush reports
    // the failure.
    void drain() {
        if (ok_ && !buffer_.empty()) ok_ = sink_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    byte_writer& sink_;
    std::string buffer_;
    bool ok_ = true;
};

// Prints each SDFS value of a byte's scan, in scan order, as one row of the trace.
class trace_hits : public sdfs_sink {
  public:
    explicit trace_hits(trace_stream& t) : t_(t) {}
    void hit(std::uint16_t sdfs_value) override {
        t_.print("%8u, ", static_cast<unsigned>(sdfs_value));
    }

  private:
    trace_stream& t_;
};

// The average is an integer division, printed as 0 when no hit was met; YES marks a value above
// scan_start.
void trace_figures(trace_stream& t, unsigned j, const key_record& r, std::uint8_t plain,
                   const byte_conversion& c) {
    const int jj = static_cast<int>(j);
    t.print("END SDFS\n\n");
    t.print("File Block Key Used>       %8d\n", jj);
    t.print("KRY_KEYS[%d].IF_numerator> %9lu\n", jj, static_cast<unsigned long>(r.IF_numerator));
    t.print("KRY_KEYS[%d].IF_divisor  > %9lu\n", jj, static_cast<unsigned long>(r.IF_divisor));
    t.print("KRY_KEYS[%d].select_digit> %9d\n", jj, static_cast<int>(r.select_digit));
    t.print("KRY_KEYS[%d].SABV        > %9d\n", jj, static_cast<int>(r.SABV));
    t.print("KRY_KEYS[%d].IF_ numerator & denominator increased by> %9lu\n", jj,
            static_cast<unsigned long>(c.sdfs_total));
    t.print("Cipher Function Random XOR's > %4u\n", static_cast<unsigned>(c.xor_count));
    t.print("PLAIN BINARY Decimal Input   > %4u\n", static_cast<unsigned>(plain));
    t.print("KRY Cipher Function Output   > %4u\n", static_cast<unsigned>(c.value));
    t.print("Average SDFS value           > %4u\n",
            c.xor_count == 0 ? 0u : static_cast<std::uint16_t>(c.sdfs_total / c.xor_count));
    t.print("KRY Cipher Function Plaintext-to-SABV conversion Successful: %s\n",
            c.value > scan_start ? "+ YES +" : "-  NO -");
    // A rule of 75 bytes of 0xCD closes the byte's entry.
    for (int i = 0; i < 75; ++i) t.put('\xCD');
    t.print("\n\n");
}

// The fed stream of each byte is computed from the other buffer; the destructor wipes both digit
// buffers on every return path, failures included.
struct stream_pair {
    digit_buffer buffer[2];
    ~stream_pair() { secure_zero(buffer, sizeof buffer); }
};

// byte_number is the count of bytes finished before the stop.
cipher_outcome stopped(cipher_status status, std::uint32_t byte_number, std::uint32_t ibc) {
    return {status, byte_number, ibc};
}

// Enciphering's scan of one byte, from the scan start to N.
template <class OnSdfs>
byte_conversion convert_byte(std::uint8_t b, const key_record& r, const digit_buffer& f,
                             std::uint16_t n, OnSdfs&& on_sdfs) {
    byte_conversion c;
    bool reached = false;
    std::uint16_t sum = 0;
    // The callback stops the scan at the first hit after which the byte equals SABV; a byte equal
    // to SABV on entry is still XORed by the first hit. For example, if the third hit, at position
    // 140, turns the byte into SABV, the value is 140 and xor_count is 3.
    scan_stream_portable(f.d.data(), scan_start, n, r.select_digit, sum, [&](std::uint32_t p, std::uint16_t sdfs) {
        ++c.xor_count;
        on_sdfs(sdfs);
        b = xor_sdfs(b, sdfs);
        c.sdfs_total += sdfs;
        if (b != r.SABV) return false;
        c.value = static_cast<std::uint16_t>(p);
        reached = true;
        return true;
    });
    if (reached) return c;
    // Only a byte that never met a hit can still equal SABV here; N + 1 says so, and
    // deciphering's scan to N + 1 meets no hit either (position N + 1 reads 0 and the
    // running sum is as it was at N).
    c.value = b == r.SABV ? static_cast<std::uint16_t>(n + 1) : b;
    return c;
}

}  // namespace

byte_conversion encipher_byte(std::uint8_t b, const key_record& r, const digit_buffer& f,
                              std::uint16_t n, sdfs_sink* hits) {
    // The optional sink becomes a lambda so convert_byte needs no null check per hit.
    return convert_byte(b, r, f, n, [hits](std::uint16_t sdfs) {
        if (hits != nullptr) hits->hit(sdfs);
    });
}

byte_recovery decipher_checked(std::uint16_t v, const key_record& r, const digit_buffer& f,
                               std::uint16_t n) {
    // A literal is the byte after every hit of the whole scan; a position is where the
    // byte became SABV. Either way the same hits applied again undo the XORs.
    std::uint8_t b = is_literal(v) ? static_cast<std::uint8_t>(v & 0xFF) : r.SABV;
    // A position replays hits only up to itself, where enciphering stopped; a literal replays the
    // whole scan to N.
    const std::uint32_t end = is_literal(v) ? n : v;
    std::uint32_t total = 0;
    recheck check;
    std::uint16_t sum = 0;
    scan_stream_portable(f.d.data(), scan_start, end, r.select_digit, sum, [&](std::uint32_t p, std::uint16_t sdfs) {
        b = xor_sdfs(b, sdfs);
        total += sdfs;
        check.hit(p, b);
        // Never stopping early replays every hit up to end, so total matches enciphering's
        // sdfs_total.
        return false;
    });
    return {b, total, check.holds(v, n, r.SABV, b)};
}

std::uint8_t decipher_value(std::uint16_t v, const key_record& r, const digit_buffer& f,
                            std::uint16_t n, std::uint32_t& sdfs_total) {
    const byte_recovery b = decipher_checked(v, r, f, n);
    sdfs_total = b.sdfs_total;
    return b.plain;
}


cipher_outcome encipher_file(key& keys, std::uint16_t n, std::uint32_t, byte_reader& in,
                             byte_writer& out, byte_writer& stat, progress_sink& progress,
                             clear_bytes clear) {
    auto streams = std::make_unique<stream_pair>();
    trace_stream trace(stat);
    trace_stream& t = trace;
    int current = 0;
    std::uint32_t byte_counter = 1, ibc = 0;
    // The trace is flushed before returning so what was traced reaches stat; a flush failure here
    // is not reported over the first failure.
    auto fail = [&](cipher_status status) {
        trace.flush();
        return stopped(status, byte_counter - 1, ibc);
    };

    for (unsigned block = 0; block < records_per_key; ++block) {
        t.print("File Block %2d\n\n", static_cast<int>(block));
        const key_record& real = keys[block];
        // The real stream is the feed for the block's first byte.
        if (!long_divide(real.Real_numerator, real.Real_divisor, n, streams->buffer[current]))
            return fail(cipher_status::zero_divisor);
        progress.block_start(static_cast<int>(block), byte_counter, ibc);

        for (std::uint32_t k = 0; k < keys[block].block_length; ++k) {
            const std::uint32_t m = byte_counter - 1;
            std::uint8_t plain = 0;
            if (!in.read(&plain, 1)) return fail(cipher_status::read_failed);
            t.print(
                "Begin KRY Encode Translation.  Binary Plaintext: %3d,  Byte: %6lu\n"
                "Select Digit Frame Summation Values shown below.\n\n",
                static_cast<int>(plain), static_cast<unsigned long>(m));
            // The record cycles with the byte number across the whole file, not within the block,
            // so each byte sees the totals added by earlier bytes on its record.
            const unsigned j = m % records_per_key;
            key_record& r = keys[j];
            // The new stream is fed from buffer[current] into the other buffer; flipping current
            // makes it the feed for the next byte.
            const int next = 1 - current;
            if (!long_divide_fed(r.IF_numerator, r.IF_divisor, streams->buffer[current], n,
                                 streams->buffer[next]))
                return fail(cipher_status::zero_divisor);
            current = next;

            trace_hits hits(t);
            const byte_conversion c = encipher_byte(plain, r, streams->buffer[current], n, &hits);
            // No hit means the byte would be stored unchanged; with refuse the run stops instead.
            if (c.xor_count == 0 && clear == clear_bytes::refuse)
                return fail(cipher_status::clear_byte);
            // ibc counts bytes whose value lies below scan_start, that is, not a position.
            if (c.value < scan_start) ++ibc;
            trace_figures(t, j, r, plain, c);
            // The trace is flushed after every byte; a failed trace write stops with m, since this
            // byte's value is not yet written.
            if (!trace.flush()) return stopped(cipher_status::trace_failed, m, ibc);
            // The total is added after the trace, so the trace shows the terms this byte used;
            // decipher_file adds the same total at the same point.
            r.IF_numerator += c.sdfs_total;
            r.IF_divisor += c.sdfs_total;

            const std::uint8_t value[cipher_value_bytes] = {
                static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8)};
            if (!out.write(value, sizeof value)) return fail(cipher_status::write_failed);
            ++byte_counter;
        }
        t.print(
            "\n-----------------------------File Block %d Completed"
            "--------------------\n",
            static_cast<int>(block));
    }
    if (!trace.flush()) return stopped(cipher_status::trace_failed, byte_counter - 1, ibc);
    progress.run_end(byte_counter - 1, ibc);
    return stopped(cipher_status::ok, byte_counter - 1, ibc);
}

cipher_outcome decipher_file(key& keys, std::uint16_t n, std::uint32_t, byte_reader& in,
                             byte_writer& out, progress_sink& progress) {
    auto streams = std::make_unique<stream_pair>();
    int current = 0;
    std::uint32_t byte_counter = 1;

    for (unsigned block = 0; block < records_per_key; ++block) {
        const key_record& real = keys[block];
        if (!long_divide(real.Real_numerator, real.Real_divisor, n, streams->buffer[current]))
            return stopped(cipher_status::zero_divisor, byte_counter - 1, 0);
        // Deciphering counts no such bytes, so 0 is passed for ibc throughout.
        progress.block_start(static_cast<int>(block), byte_counter, 0);

        for (std::uint32_t k = 0; k < keys[block].block_length; ++k) {
            const std::uint32_t m = byte_counter - 1;
            std::uint8_t value[cipher_value_bytes];
            // Two input bytes per plaintext byte; a short read stops before this byte's record
            // changes.
            if (!in.read(value, sizeof value)) return stopped(cipher_status::read_failed, m, 0);
            key_record& r = keys[m % records_per_key];
            const int next = 1 - current;
            if (!long_divide_fed(r.IF_numerator, r.IF_divisor, streams->buffer[current], n,
                                 streams->buffer[next]))
                return stopped(cipher_status::zero_divisor, m, 0);
            current = next;

            std::uint32_t sdfs_total = 0;
            // Reassembled low byte first, as encipher_file wrote it.
            const auto v = static_cast<std::uint16_t>(value[0] | value[1] << 8);
            const std::uint8_t plain =
                decipher_value(v, r, streams->buffer[current], n, sdfs_total);
            // The check as plainly as it can be put: encipher the byte again.
            if (encipher_byte(plain, r, streams->buffer[current], n, nullptr).value != v)
                return stopped(cipher_status::check_failed, m, 0);
            // The check comes before the record is updated and the byte written, so a failing
            // value leaves both as they were after the previous byte.
            r.IF_numerator += sdfs_total;
            r.IF_divisor += sdfs_total;
            if (!out.write(&plain, 1)) return stopped(cipher_status::write_failed, m, 0);
            ++byte_counter;
        }
    }
    progress.run_end(byte_counter - 1, 0);
    return stopped(cipher_status::ok, byte_counter - 1, 0);
}

}  // namespace kry::plain
