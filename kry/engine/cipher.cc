#include "kry/engine/cipher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "kry/engine/byte_rules.h"
#include "kry/engine/handoff.h"
#include "kry/engine/wavefront.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kry {
namespace {

constexpr std::size_t cipher_value_bytes = 2;

// Bytes or values a run may read ahead of the one it hands on: more than the streams
// that can be computed at once.
constexpr std::uint32_t lookahead = 64;
// Bytes whose early scans a run keeps: more than the streams computed at once.
constexpr std::uint32_t held_early = 32;

// The rule under each byte's trace: 75 double bars (code page 437).
constexpr char rule_glyph = '\xCD';
constexpr std::size_t rule_length = 75;

// A piece of trace text formatted by hand exactly as the printf formats of the trace
// would format it (right-aligned numbers in a minimum width): the trace is most of an
// enciphering run's output, and printf was most of its cost.
class trace_piece {
  public:
    template <std::size_t L>
    trace_piece& text(const char (&s)[L]) {
        std::memcpy(at_, s, L - 1);
        at_ += L - 1;
        return *this;
    }
    trace_piece& number(std::uint32_t v, int width = 0) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = count; i < width; ++i) *at_++ = ' ';
        while (count > 0) *at_++ = digits[--count];
        return *this;
    }
    const char* data() const { return text_; }
    std::size_t size() const { return static_cast<std::size_t>(at_ - text_); }

  private:
    char text_[256];
    char* at_ = text_;
};

// "00" to "99", for writing numbers two digits at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Text of STAT.LOG, gathered in a fixed buffer and handed on in whole pieces: one
// write per byte unless a byte's run of SDFS values outgrows the buffer. Every piece
// is far shorter than the buffer.
class trace_text {
  public:
    explicit trace_text(byte_writer& sink) : sink_(sink) {}

    // Appends formatted text; when it does not fit, what is gathered goes out first.
    [[gnu::format(printf, 2, 3)]] bool add(const char* format, ...) {
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        int written = std::vsnprintf(text_ + used_, capacity - used_, format, args);
        bool ok = true;
        if (written > 0 && static_cast<std::size_t>(written) >= capacity - used_) {
            ok = flush();
            if (ok) written = std::vsnprintf(text_, capacity, format, again);
        }
        va_end(again);
        va_end(args);
        if (ok && written > 0) used_ += static_cast<std::size_t>(written);
        return ok;
    }

    // Appends a piece as add() would append the same text.
    bool add(const trace_piece& p) {
        if (p.size() >= capacity - used_ && !flush()) return false;
        std::memcpy(text_ + used_, p.data(), p.size());
        used_ += p.size();
        return true;
    }

    // Appends one SDFS value as "%8u, " would. Written by hand: a byte meets dozens of
    // select hits, and formatting each through printf took half of the run.
    bool add_sdfs(std::uint16_t value) {
        constexpr std::size_t width = 8;
        if (capacity - used_ < width + 2 && !flush()) return false;
        char* field = text_ + used_;
        std::memcpy(field, "        , ", width + 2);
        // Two digits at a time from the end; a 16-bit value has at most five.
        std::size_t at = width;
        while (value >= 100) {
            at -= 2;
            std::memcpy(field + at, digit_pairs + 2 * (value % 100), 2);
            value = static_cast<std::uint16_t>(value / 100);
        }
        if (value >= 10) {
            at -= 2;
            std::memcpy(field + at, digit_pairs + 2 * value, 2);
        } else {
            field[at - 1] = static_cast<char>('0' + value);
        }
        used_ += width + 2;
        return true;
    }

    bool add_rule() {
        if (capacity - used_ < rule_length + 2 && !flush()) return false;
        for (std::size_t i = 0; i < rule_length; ++i) text_[used_++] = rule_glyph;
        text_[used_++] = '\n';
        text_[used_++] = '\n';
        return true;
    }

    bool flush() {
        if (used_ == 0) return true;
        const bool ok = sink_.write(text_, used_);
        used_ = 0;
        return ok;
    }

  private:
    static constexpr std::size_t capacity = 8192;
    byte_writer& sink_;
    std::size_t used_ = 0;
    char text_[capacity];
};

void store16_le(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t load16_le(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

cipher_outcome stopped(cipher_status status, std::uint32_t byte_number, std::uint32_t ibc) {
    return {status, byte_number, ibc};
}

// The per-byte trace after the scan, in the pieces the original wrote it in. Formats
// and argument types reproduce the 16-bit original byte for byte ("%d" and "%u" of
// 16-bit ints, "%lu" of 32-bit unsigned longs); every value printed is positive.
bool trace_figures(trace_text& t, unsigned j, const key_record& r, std::uint8_t plain,
                   const byte_conversion& c) {
    // The original divides by a XOR count of 0 when the byte met no hit; that value
    // has no meaning, and we print 0.
    const unsigned average =
        c.xor_count == 0 ? 0u : static_cast<std::uint16_t>(c.sdfs_total / c.xor_count);
    trace_piece keys_before, growth, figures, verdict;
    keys_before.text("END SDFS\n\nFile Block Key Used>       ")
        .number(j, 8)
        .text("\nKRY_KEYS[")
        .number(j)
        .text("].IF_numerator> ")
        .number(r.IF_numerator, 9)
        .text("\nKRY_KEYS[")
        .number(j)
        .text("].IF_divisor  > ")
        .number(r.IF_divisor, 9)
        .text("\nKRY_KEYS[")
        .number(j)
        .text("].select_digit> ")
        .number(r.select_digit, 9)
        .text("\n");
    growth.text("KRY_KEYS[")
        .number(j)
        .text("].SABV        > ")
        .number(r.SABV, 9)
        .text("\nKRY_KEYS[")
        .number(j)
        .text("].IF_ numerator & denominator increased by> ")
        .number(c.sdfs_total, 9)
        .text("\n");
    figures.text("Cipher Function Random XOR's > ")
        .number(c.xor_count, 4)
        .text("\nPLAIN BINARY Decimal Input   > ")
        .number(plain, 4)
        .text("\nKRY Cipher Function Output   > ")
        .number(c.value, 4)
        .text("\nAverage SDFS value           > ")
        .number(average, 4)
        .text("\n");
    verdict.text("KRY Cipher Function Plaintext-to-SABV conversion Successful: ");
    if (c.value > scan_start)
        verdict.text("+ YES +\n");
    else
        verdict.text("-  NO -\n");
    return t.add(keys_before) && t.add(growth) && t.add(figures) && t.add(verdict) && t.add_rule();
}

// ---------------------------------------------------------------------------------
// Whole runs. The streams come from run_streams in the order the run uses them; the
// classes below do, for each, exactly what the run does around its stream: the reads,
// the trace, the writes and the progress calls, in the same order and with the same
// stops, so that a run that fails ends at the same byte with the same bytes written.

// The scans of the runs, over a stream whose position N reads 0 (and the 16 after it).
// No position past N can be a select hit (its digit is 0 and the running sum stays as
// it was at N), so a scan to a later end stops at N. on_hit(p, sdfs) returns true to
// end the scan at p. One position at a time, they are scan_stream_portable.
#ifdef __SSE2__
// The scan sixteen positions at a time: the positions holding the select digit come
// from one comparison, and the running sum at each of them from the sums of the digits
// before it in the block (16-bit, wrapping exactly as the running sum does).
template <class OnHit>
void scan_stream_sse2(const std::uint8_t* f, std::uint32_t from, std::uint32_t end,
                      std::uint8_t select, std::uint16_t& sum, OnHit&& on_hit) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(select));
    for (std::uint32_t p0 = from; p0 <= end; p0 += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + p0));
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
        if (end - p0 < 15) candidates &= (2u << (end - p0)) - 1;
        // Digit sums of positions p0 to p0 + i, for each i.
        __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
        low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
        const __m128i last_low = _mm_shufflehi_epi16(low, 0xFF);
        high = _mm_add_epi16(high, _mm_unpackhi_epi64(last_low, last_low));
        alignas(16) std::uint16_t upto[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(upto), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(upto + 8), high);
        std::uint16_t taken = 0;  // digit sum of the block up to the last hit in it
        while (candidates != 0) {
            const int i = __builtin_ctz(candidates);
            candidates &= candidates - 1;
            const auto running = static_cast<std::uint16_t>(sum + upto[i] - taken);
            if (running <= hit_threshold) continue;
            if (on_hit(p0 + static_cast<std::uint32_t>(i), running)) return;
            sum = 0;
            taken = upto[i];
        }
        const std::uint32_t last = std::min<std::uint32_t>(15, end - p0);
        sum = static_cast<std::uint16_t>(sum + upto[last] - taken);
    }
}
#endif

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from an undefined register, which it then reports
// as maybe uninitialized; the intrinsics are correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same with AVX-512, in two passes over up to 256 positions at a time. The first
// (wide_candidates) takes 32 positions at a time and keeps, of every position holding
// the select digit, where it is and the sum of the digits up to it (16-bit, wrapping as
// the running sum does), packed one after the other; the second goes through those
// alone: a position is a hit when the sum since the last hit is above the threshold,
// and the SDFS value is that sum. The first pass does not branch on the digits at all.
// Reads no position past `end` (the last block's load is masked).
constexpr std::uint32_t wide_part = 256;

// Positions `from` to `last` (at most wide_part of them): the candidates' digit sums and
// positions, to `sums` and `positions` (room for 32 more than there are positions);
// `upto` is the digit sum before `from`, and after `last` when done. Returns their count.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")]] std::uint32_t wide_candidates(
    const std::uint8_t* f, std::uint32_t from, std::uint32_t last, std::uint8_t select,
    std::uint16_t& upto, std::uint16_t* sums, std::uint16_t* positions) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(select));
    // Element i of lane L (eight 16-bit elements a lane) from lane L - 1's last, and from
    // lane L - 2's: the two steps that carry the lanes' sums across the vector.
    alignas(64) static constexpr auto carry = [] {
        struct {
            std::uint16_t one[32], two[32], iota[32];
        } c{};
        for (unsigned i = 0; i < 32; ++i) {
            c.one[i] = static_cast<std::uint16_t>(i >= 8 ? i / 8 * 8 - 1 : 0);
            c.two[i] = static_cast<std::uint16_t>(i >= 16 ? i / 8 * 8 - 9 : 0);
            c.iota[i] = static_cast<std::uint16_t>(i);
        }
        return c;
    }();
    const __m512i carry_one = _mm512_load_si512(carry.one);
    const __m512i carry_two = _mm512_load_si512(carry.two);
    const __m512i offsets = _mm512_load_si512(carry.iota);
    // The digit sum so far in every element: carried from block to block by a permute of
    // the last element, which keeps the chain from block to block short.
    const __m512i last_element = _mm512_set1_epi16(31);
    __m512i sum = _mm512_set1_epi16(static_cast<short>(upto));
    std::uint32_t count = 0;
    for (std::uint32_t q = from; q <= last; q += 32) {
        const std::uint32_t len = std::min<std::uint32_t>(32, last - q + 1);
        const __mmask32 valid = len == 32 ? ~__mmask32{0} : (__mmask32{1} << len) - 1;
        const __m256i digits = _mm256_maskz_loadu_epi8(valid, f + q);
        const __mmask32 candidates = _mm256_mask_cmpeq_epi8_mask(valid, digits, wanted);
        __m512i x = _mm512_cvtepu8_epi16(digits);
        x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
        x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
        x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
        x = _mm512_add_epi16(x, _mm512_maskz_permutexvar_epi16(0xFFFFFF00u, carry_one, x));
        x = _mm512_add_epi16(x, _mm512_maskz_permutexvar_epi16(0xFFFF0000u, carry_two, x));
        x = _mm512_add_epi16(x, sum);
        sum = _mm512_permutexvar_epi16(last_element, x);
        if (candidates == 0) continue;
        _mm512_storeu_si512(sums + count, _mm512_maskz_compress_epi16(candidates, x));
        _mm512_storeu_si512(
            positions + count,
            _mm512_maskz_compress_epi16(
                candidates, _mm512_add_epi16(offsets, _mm512_set1_epi16(static_cast<short>(q)))));
        count += static_cast<std::uint32_t>(__builtin_popcount(candidates));
    }
    upto = static_cast<std::uint16_t>(_mm512_cvtsi512_si32(sum));
    return count;
}

template <class OnHit>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")]] void scan_stream_wide(
    const std::uint8_t* f, std::uint32_t from, std::uint32_t end, std::uint8_t select,
    std::uint16_t& sum, OnHit&& on_hit) {
    alignas(64) std::uint16_t sums[wide_part + 32], positions[wide_part + 32];
    // The digit sum up to the position (from the last hit before `from`, whose running
    // sum is `sum`), and its value at the last hit: their difference is the running sum.
    std::uint16_t upto = sum, at_hit = 0;
    for (std::uint32_t p0 = from; p0 <= end; p0 += wide_part) {
        const std::uint32_t count = wide_candidates(f, p0, std::min(end, p0 + wide_part - 1),
                                                    select, upto, sums, positions);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto running = static_cast<std::uint16_t>(sums[i] - at_hit);
            if (running <= hit_threshold) continue;
            if (on_hit(std::uint32_t{positions[i]}, running)) return;
            at_hit = sums[i];
        }
    }
    sum = static_cast<std::uint16_t>(upto - at_hit);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The scan from position `from` to `end` (included), with the running sum as it was
// before `from`; it is left as it is after `end` (after a hit that ended the scan it
// means nothing).
template <class OnHit>
void scan_stream(const std::uint8_t* f, std::uint32_t from, std::uint32_t end, std::uint8_t select,
                 std::uint16_t& sum, OnHit&& on_hit) {
#if defined(__x86_64__)
    if (wide_scans_in_use()) return scan_stream_wide(f, from, end, select, sum, on_hit);
#endif
#ifdef __SSE2__
    if (vector_kernels_in_use()) return scan_stream_sse2(f, from, end, select, sum, on_hit);
#endif
    scan_stream_portable(f, from, end, select, sum, on_hit);
}

template <class OnHit>
void scan_stream(const std::uint8_t* f, std::uint32_t end, std::uint8_t select, OnHit&& on_hit) {
    std::uint16_t sum = 0;
    scan_stream(f, scan_start, end, select, sum, on_hit);
}

// What enciphering does at each hit of a byte's scan; the first `room` SDFS values go
// to `hits`.
struct encipher_hits {
    bool operator()(std::uint32_t p, std::uint16_t sdfs) {
        if (c.xor_count < room) hits[c.xor_count] = sdfs;
        ++c.xor_count;
        b = xor_sdfs(b, sdfs);
        c.sdfs_total += sdfs;
        if (c.xor_count == room) last_kept = {p + 1, b, c.sdfs_total};
        if (b != sabv) return false;
        c.value = static_cast<std::uint16_t>(p);
        reached = true;
        return true;
    }

    // Where a scan can go on from after the last value kept: the next position, the
    // byte and the SDFS total there (the running sum is 0 after a hit).
    struct resume_point {
        std::uint32_t next = 0;
        std::uint8_t b = 0;
        std::uint32_t sdfs_total = 0;
    };

    std::uint16_t* hits;
    std::uint32_t room;
    std::uint8_t sabv;
    std::uint8_t b;  // the byte after the hits so far
    byte_conversion c;
    bool reached = false;
    resume_point last_kept{};
};

// Enciphering's scan of one byte, which may go on in pieces as the digits come.
struct encipher_scanning {
    explicit encipher_scanning(std::uint8_t plain) : b(plain) {}

    // Scans on to `end` (included), or to the hit at which the byte becomes SABV (then
    // reached, and c.value is that position; a scan that has reached it goes no
    // further). The first `room` SDFS values go to hits.
    void advance(const std::uint8_t* f, std::uint32_t end, const key_record& r, std::uint16_t* hits,
                 std::uint32_t room) {
        if (reached) return;
        encipher_hits at_hit{hits, room, r.SABV, b, c};
        scan_stream(f, next, end, r.select_digit, sum, at_hit);
        b = at_hit.b;
        c = at_hit.c;
        reached = at_hit.reached;
        if (at_hit.last_kept.next != 0) last_kept = at_hit.last_kept;
        next = std::max(next, end + 1);
    }

    // The byte's conversion once the scan has gone to N: a byte that never met SABV is
    // stored as it is, or as N + 1 if it is SABV without a hit.
    byte_conversion conversion(std::uint16_t n, std::uint8_t sabv) const {
        byte_conversion whole = c;
        if (!reached) whole.value = b == sabv ? static_cast<std::uint16_t>(n + 1) : b;
        return whole;
    }

    // The scan from just after the last of `kept` SDFS values kept, as it stood there.
    encipher_scanning after_last_kept(std::uint16_t kept) const {
        encipher_scanning rest(last_kept.b);
        rest.next = last_kept.next;
        rest.c.xor_count = kept;
        rest.c.sdfs_total = last_kept.sdfs_total;
        return rest;
    }

    std::uint8_t b;                   // the byte after the hits so far
    std::uint32_t next = scan_start;  // the next position to scan
    std::uint16_t sum = 0;            // the running sum before it
    bool reached = false;
    byte_conversion c;
    encipher_hits::resume_point last_kept;
};

byte_conversion encipher_scan(std::uint8_t b, const key_record& r, const std::uint8_t* f,
                              std::uint16_t n, std::uint16_t* hits) {
    encipher_scanning scan(b);
    scan.advance(f, n, r, hits, UINT32_MAX);
    return scan.conversion(n, r.SABV);
}

#if defined(__x86_64__)
// Whether `b` is among the first `count` bytes of `bytes`.
[[gnu::target("avx512f,avx512bw")]] bool among(const std::uint8_t* bytes, std::uint32_t count,
                                               std::uint8_t b) {
    const __m512i wanted = _mm512_set1_epi8(static_cast<char>(b));
    for (std::uint32_t k = 0; k < count; k += 64) {
        const std::uint32_t left = count - k;
        const __mmask64 valid = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        if (_mm512_mask_cmpeq_epi8_mask(valid, _mm512_maskz_loadu_epi8(valid, bytes + k), wanted))
            return true;
    }
    return false;
}

// decipher_scan with the scan in AVX-512. Deciphering does the same at every hit and
// never stops early, so its second pass takes each candidate without a branch: a
// candidate that is no hit changes nothing. The working bytes after the hits go to a
// list, one after the other (a candidate that is no hit writes its byte where the next
// hit will), and the check looks through it at the end: a table of the bytes met would
// make each candidate wait for the one before it to be stored.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")]] byte_recovery decipher_scan_wide(
    std::uint16_t v, const key_record& r, const std::uint8_t* f, std::uint16_t n) {
    std::uint8_t b = is_literal(v) ? static_cast<std::uint8_t>(v & 0xFF) : r.SABV;
    const std::uint32_t end = is_literal(v) ? n : std::min<std::uint32_t>(v, n);
    alignas(64) std::uint16_t sums[wide_part + 32], positions[wide_part + 32];
    // One byte a candidate at most: no more candidates than positions from the scan
    // start to N.
    alignas(64) std::uint8_t after_hit[otp_max + 1];
    std::uint32_t hits = 0, last_hit = 0;
    std::uint32_t total = 0;
    std::uint16_t upto = 0, at_hit = 0;
    for (std::uint32_t p0 = scan_start; p0 <= end; p0 += wide_part) {
        const std::uint32_t count = wide_candidates(f, p0, std::min(end, p0 + wide_part - 1),
                                                    r.select_digit, upto, sums, positions);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto running = static_cast<std::uint16_t>(sums[i] - at_hit);
            const bool hit = running > hit_threshold;
            const std::uint16_t sdfs = hit ? running : 0;  // XORs and adds nothing
            at_hit = hit ? sums[i] : at_hit;
            b = xor_sdfs(b, sdfs);
            total += sdfs;
            after_hit[hits] = b;
            hits += hit ? 1 : 0;
            last_hit = hit ? positions[i] : last_hit;
        }
    }
    const bool last_met_before = hits > 0 && among(after_hit, hits - 1, after_hit[hits - 1]);
    const bool holds = value_holds(v, n, r.SABV, b, last_hit, last_met_before,
                                   [&](std::uint8_t met) { return among(after_hit, hits, met); });
    return {b, total, holds};
}
#endif

byte_recovery decipher_scan(std::uint16_t v, const key_record& r, const std::uint8_t* f,
                            std::uint16_t n) {
#if defined(__x86_64__)
    if (wide_scans_in_use()) return decipher_scan_wide(v, r, f, n);
#endif
    std::uint8_t b = is_literal(v) ? static_cast<std::uint8_t>(v & 0xFF) : r.SABV;
    const std::uint32_t end = is_literal(v) ? n : std::min<std::uint32_t>(v, n);
    std::uint32_t total = 0;
    recheck check;
    scan_stream(f, end, r.select_digit, [&](std::uint32_t p, std::uint16_t sdfs) {
        b = xor_sdfs(b, sdfs);
        total += sdfs;
        check.hit(p, b);
        return false;
    });
    return {b, total, check.holds(v, n, r.SABV, b)};
}

// What enciphering hands from the arithmetic to the writing side: one event of the run,
// in order, with every figure the trace prints of it. The SDFS values of a byte lie in
// a ring of their own.
struct run_event {
    enum class kind : std::uint8_t { block_start, byte, no_stream, block_end, read_failed, end };
    kind what = kind::end;
    bool ok = true;                                  // block_start: its real divisor is not 0
    std::uint8_t plain = 0;                          // byte, no_stream
    std::uint8_t select_digit = 0, SABV = 0;         // the record's, as the byte used it
    std::uint16_t block = 0;                         // block_start, block_end
    std::uint32_t m = 0;                             // the byte's number
    std::uint32_t IF_numerator = 0, IF_divisor = 0;  // the record's, before the byte's growth
    byte_conversion c;
    std::uint32_t hits_at = 0;   // where the byte's SDFS values start in the ring
    std::uint32_t hits_end = 0;  // how far the ring is used once the byte is written
};

// The writing side of enciphering: the STAT.LOG trace, the cipher values and the progress
// calls, in exactly the original order and with the same stops, so that a run that
// fails ends at the same byte with the same bytes written. It sees the events after
// the arithmetic has moved on: the outcome is decided here.
class encipher_writing {
  public:
    encipher_writing(byte_writer& out, byte_writer& stat, progress_sink& progress,
                     clear_bytes clear)
        : out_(out),
          progress_(progress),
          tracing_(!stat.discards()),
          refuse_clear_(clear == clear_bytes::refuse),
          trace_(stat) {}

    // Takes the next event; false once the run has stopped (the event is ignored).
    bool take(const run_event& e, const std::uint16_t* hits) {
        if (stopped_) {
            not_written(e);
            return false;
        }
        switch (e.what) {
            case run_event::kind::block_start:
                if (tracing_ && !trace_.add("File Block %2d\n\n", static_cast<int>(e.block)))
                    return stop(cipher_status::trace_failed, byte_counter_ - 1);
                if (!e.ok) return fail(cipher_status::zero_divisor);
                progress_.block_start(static_cast<int>(e.block), byte_counter_, ibc_);
                return true;
            case run_event::kind::byte:
            case run_event::kind::no_stream:
                return take_byte(e, hits);
            case run_event::kind::block_end:
                if (tracing_ && !trace_.add("\n-----------------------------File Block %d "
                                            "Completed--------------------\n",
                                            static_cast<int>(e.block)))
                    return stop(cipher_status::trace_failed, byte_counter_ - 1);
                return true;
            case run_event::kind::read_failed:
                return fail(cipher_status::read_failed);
            case run_event::kind::end:
                if (!trace_.flush()) return stop(cipher_status::trace_failed, byte_counter_ - 1);
                progress_.run_end(byte_counter_ - 1, ibc_);
                return stop(cipher_status::ok, byte_counter_ - 1);
        }
        return false;
    }

    cipher_outcome outcome() const { return outcome_; }

    void wipe() { secure_zero(restore_, sizeof restore_); }

    // Takes back the growth of the records by the bytes the run did not write (the
    // arithmetic runs ahead of the writing), so that keys end as a run on one thread
    // leaves them.
    void restore(key& keys) const {
        for (unsigned j = 0; j < records_per_key; ++j) {
            if (!restore_[j].due) continue;
            keys[j].IF_numerator = restore_[j].IF_numerator;
            keys[j].IF_divisor = restore_[j].IF_divisor;
        }
    }

  private:
    // A byte whose record grew but that the run did not write: the first of each record
    // holds what the record was before.
    void not_written(const run_event& e) {
        if (e.what != run_event::kind::byte) return;
        auto& r = restore_[e.m % records_per_key];
        if (r.due) return;
        r = {true, e.IF_numerator, e.IF_divisor};
    }
    bool trace_failed_at(const run_event& e) {
        not_written(e);
        return stop(cipher_status::trace_failed, e.m);
    }

    bool take_byte(const run_event& e, const std::uint16_t* hits) {
        if (tracing_) {
            trace_piece begin;
            begin.text("Begin KRY Encode Translation.  Binary Plaintext: ")
                .number(e.plain, 3)
                .text(",  Byte: ")
                .number(e.m, 6)
                .text("\nSelect Digit Frame Summation Values shown below.\n\n");
            if (!trace_.add(begin)) return trace_failed_at(e);
        }
        if (e.what == run_event::kind::no_stream) return fail(cipher_status::zero_divisor);
        if (e.c.xor_count == 0 && refuse_clear_) {
            not_written(e);
            return fail(cipher_status::clear_byte);
        }

        if (is_literal(e.c.value)) ++ibc_;
        if (tracing_) {
            for (std::uint16_t i = 0; i < e.c.xor_count; ++i)
                if (!trace_.add_sdfs(hits[i])) return trace_failed_at(e);
            key_record r{};
            r.IF_numerator = e.IF_numerator;
            r.IF_divisor = e.IF_divisor;
            r.select_digit = e.select_digit;
            r.SABV = e.SABV;
            const bool traced =
                trace_figures(trace_, e.m % records_per_key, r, e.plain, e.c) && trace_.flush();
            secure_zero(&r, sizeof r);
            if (!traced) return trace_failed_at(e);
        }
        std::uint8_t value[cipher_value_bytes];
        store16_le(value, e.c.value);
        if (!out_.write(value, sizeof value)) return fail(cipher_status::write_failed);
        progress_.byte_done(byte_counter_++, ibc_);
        return true;
    }

    bool stop(cipher_status status, std::uint32_t byte_number) {
        outcome_ = stopped(status, byte_number, ibc_);
        stopped_ = true;
        return false;
    }
    // On a failure of the input, the output or the arithmetic, whatever trace the run
    // had gathered still goes to STAT.LOG, so the log ends where the run stopped.
    bool fail(cipher_status status) {
        trace_.flush();
        return stop(status, byte_counter_ - 1);
    }

    byte_writer& out_;
    progress_sink& progress_;
    bool tracing_;       // false when the trace goes nowhere: nothing is formatted
    bool refuse_clear_;  // a byte that met no select hit stops the run
    trace_text trace_;
    std::uint32_t byte_counter_ = 1;
    std::uint32_t ibc_ = 0;
    bool stopped_ = false;
    cipher_outcome outcome_;
    struct {
        bool due = false;
        std::uint32_t IF_numerator = 0, IF_divisor = 0;
    } restore_[records_per_key];
};

// The arithmetic side of enciphering: reads each byte, converts it, grows its record and
// hands the event to the writing side. When the trace is kept, its formatting is most
// of a run's work, so the writing side runs on a thread of its own, started and joined
// within the run, behind a ring of events; when the trace goes nowhere, or no thread can
// be had, each event is written at once on the calling thread. The arithmetic never
// waits for the writing except for room in the ring, and stops soon after the writing
// has stopped; the outcome is always the writing side's, so a failure of either side
// shows exactly as it would with one thread.
class encipher_run : public stream_consumer {
  public:
    encipher_run(key& keys, std::uint16_t n, byte_reader& in, byte_writer& out, byte_writer& stat,
                 progress_sink& progress, clear_bytes clear)
        : keys_(keys),
          n_(n),
          in_(in),
          tracing_(!stat.discards()),
          writing_(out, stat, progress, clear) {
        // Where the streams are computed on a thread of their own, this one has time to
        // write as well, and a third thread would only take turns with the two.
        if (stat.discards() || runs_in_lanes(taking_cost())) return;
        try {
            thread_ = std::thread([this] { write_events(); });
        } catch (const std::system_error&) {
            // No second thread: the events are written as they come.
        }
    }
    encipher_run(const encipher_run&) = delete;
    encipher_run& operator=(const encipher_run&) = delete;
    ~encipher_run() override {
        if (thread_.joinable()) {
            push({});
            thread_.join();
        }
        secure_zero(hits_, sizeof hits_);
        secure_zero(events_, sizeof events_);
        secure_zero(ahead_, sizeof ahead_);
        secure_zero(early_, sizeof early_);
        writing_.wipe();
    }

    bool block_start(unsigned block, bool ok) override {
        run_event e;
        e.what = run_event::kind::block_start;
        e.block = static_cast<std::uint16_t>(block);
        e.ok = ok;
        return push(e) && ok;
    }

    bool byte_stream(std::uint32_t m, const std::uint8_t* f, std::uint32_t& sdfs_total) override {
        run_event e;
        e.m = m;
        if (!plain_byte(m, e.plain)) {
            e.what = run_event::kind::read_failed;
            push(e);
            return false;
        }
        if (f == nullptr) {
            e.what = run_event::kind::no_stream;
            push(e);
            return false;
        }
        e.what = run_event::kind::byte;
        key_record& r = keys_[m % records_per_key];
        e.IF_numerator = r.IF_numerator;
        e.IF_divisor = r.IF_divisor;
        e.select_digit = r.select_digit;
        e.SABV = r.SABV;
        e.hits_at = room_for_hits();
        early_scan& early = early_[m % held_early];
        if (early.begun && early.m == m) {
            // The early scan goes on to the end; the values past those it kept come
            // again from its later part.
            early.scan.advance(f, n_, r, early.hits, kept_hits);
            const std::uint16_t kept = std::min(early.scan.c.xor_count, kept_hits);
            std::memcpy(hits_ + e.hits_at, early.hits, kept * sizeof early.hits[0]);
            encipher_scanning whole = early.scan;
            if (whole.c.xor_count > kept) {
                whole = early.scan.after_last_kept(kept);
                whole.advance(f, n_, r, hits_ + e.hits_at, UINT32_MAX);
            }
            e.c = whole.conversion(n_, r.SABV);
        } else {
            e.c = encipher_scan(e.plain, r, f, n_, hits_ + e.hits_at);
        }
        early.begun = false;
        hits_used_ += e.c.xor_count;
        e.hits_end = hits_used_;

        // Every byte's SDFS total feeds the record's next fraction, so each stream
        // depends on every byte before it. Wraps modulo 2^32, as the original does.
        r.IF_numerator += e.c.sdfs_total;
        r.IF_divisor += e.c.sdfs_total;
        sdfs_total = e.c.sdfs_total;
        return push(e);
    }

    // The scans and the trace take about the same whatever N (they end where the byte
    // meets SABV); measured at N = 20000.
    double taking_cost() const override { return (tracing_ ? 0.55 : 0.3) * 20000.0 / n_; }

    // Decided once the byte has met SABV within the digits there are. Each call goes on
    // from where the byte's last one stopped.
    bool early_total(std::uint32_t m, const std::uint8_t* f, std::uint32_t available,
                     std::uint32_t& sdfs_total) override {
        early_scan& early = early_[m % held_early];
        if (early.m != m || !early.begun) {
            std::uint8_t b = 0;
            if (!plain_byte(m, b)) return false;
            early.m = m;
            early.begun = true;
            early.scan = encipher_scanning(b);
        }
        early.scan.advance(f, available - 1, keys_[m % records_per_key], early.hits, kept_hits);
        if (early.scan.reached) sdfs_total = early.scan.c.sdfs_total;
        return early.scan.reached;
    }

    bool block_end(unsigned block) override {
        run_event e;
        e.what = run_event::kind::block_end;
        e.block = static_cast<std::uint16_t>(block);
        return push(e);
    }

    cipher_outcome finish() {
        push({});  // a writing side that has stopped ignores it
        if (thread_.joinable()) thread_.join();
        writing_.restore(keys_);
        return writing_.outcome();
    }

  private:
    // Events in the ring, and SDFS values: a byte's values lie together, and a byte has
    // at most one per position of its scan.
    static constexpr std::uint32_t event_slots = 1024;
    static constexpr std::uint32_t hit_slots = 1 << 16;
    static constexpr std::uint32_t batch = 64;  // events that wake a sleeping writer
    static_assert(hit_slots >= 2 * (otp_max + 1u));

    // Plaintext byte m, read ahead of its turn when a total was asked for early. A read
    // that fails is reported at the byte it failed at.
    bool plain_byte(std::uint32_t m, std::uint8_t& b) {
        while (read_ <= m) {
            if (read_failed_ || !in_.read(&ahead_[read_ % lookahead], 1)) {
                read_failed_ = true;
                return false;
            }
            ++read_;
        }
        b = ahead_[m % lookahead];
        return true;
    }

    // Hands an event on; false once the writing has stopped.
    bool push(const run_event& e) {
        if (!thread_.joinable()) return writing_.take(e, hits_ + e.hits_at);
        while (pushed_ - ring_.taken() == event_slots) ring_.wait_taken(pushed_ - event_slots / 2);
        events_[pushed_ % event_slots] = e;
        ring_.publish(++pushed_);
        if (e.what == run_event::kind::end) ring_.wake();
        return !writing_stopped_.load(std::memory_order_relaxed);
    }

    // Where the next byte's SDFS values go: room for the most a scan can meet, in one
    // piece, past those the writing side has not written yet.
    std::uint32_t room_for_hits() {
        const std::uint32_t most = n_ + 1u;
        if (!thread_.joinable()) return 0;
        std::uint32_t at = hits_used_ % hit_slots;
        if (hit_slots - at < most) {
            hits_used_ += hit_slots - at;  // the tail is too short: start over at 0
            at = 0;
        }
        while (hits_used_ + most - hits_written_.load() > hit_slots) {
            const std::uint32_t waiting = pushed_ - ring_.taken();
            ring_.wait_taken(pushed_ - waiting / 2);
        }
        return at;
    }

    // The writing thread: takes the events in order until the end, past a stop too, so
    // that the arithmetic never waits for room that will not come.
    void write_events() {
        std::uint32_t taken = 0;
        for (;;) {
            const std::uint32_t pushed = ring_.wait_pushed(taken, batch);
            for (; taken != pushed; ++taken) {
                const run_event& e = events_[taken % event_slots];
                if (!writing_.take(e, hits_ + e.hits_at))
                    writing_stopped_.store(true, std::memory_order_relaxed);
                const bool last = e.what == run_event::kind::end;
                if (e.what == run_event::kind::byte) hits_written_.store(e.hits_end);
                ring_.release(taken + 1);
                if (last) return;
            }
        }
    }

    key& keys_;
    std::uint16_t n_;
    byte_reader& in_;
    std::uint8_t ahead_[lookahead] = {};  // plaintext bytes read, by number
    std::uint32_t read_ = 0;              // bytes read so far
    bool read_failed_ = false;
    bool tracing_;
    // Where the scans for early totals stand, by byte number. A byte that met SABV
    // keeps its conversion for byte_stream, and its SDFS values when there are not too
    // many of them.
    static constexpr std::uint16_t kept_hits = 768;
    struct early_scan {
        std::uint32_t m = 0;
        bool begun = false;
        encipher_scanning scan{0};
        std::uint16_t hits[kept_hits];
    } early_[held_early];
    encipher_writing writing_;  // on the writing thread while it runs
    std::thread thread_;
    handoff ring_;
    std::uint32_t pushed_ = 0;
    std::uint32_t hits_used_ = 0;  // SDFS slots handed out so far, skipped ones included
    std::atomic<std::uint32_t> hits_written_{0};
    std::atomic<bool> writing_stopped_{false};
    run_event events_[event_slots];
    std::uint16_t hits_[hit_slots];
};

class decipher_run : public stream_consumer {
  public:
    decipher_run(key& keys, std::uint16_t n, byte_reader& in, byte_writer& out,
                 progress_sink& progress)
        : keys_(keys), n_(n), in_(in), out_(out), progress_(progress) {}

    bool block_start(unsigned block, bool ok) override {
        if (!ok) return stop(cipher_status::zero_divisor, byte_counter_ - 1);
        progress_.block_start(static_cast<int>(block), byte_counter_, 0);
        return true;
    }

    bool byte_stream(std::uint32_t m, const std::uint8_t* f, std::uint32_t& sdfs_total) override {
        std::uint16_t value = 0;
        if (!cipher_value(m, value)) return stop(cipher_status::read_failed, m);
        if (f == nullptr) return stop(cipher_status::zero_divisor, m);
        key_record& r = keys_[m % records_per_key];
        recovered& early = recovered_[m % lookahead];
        const byte_recovery b =
            early.valid && early.m == m ? early.b : decipher_scan(value, r, f, n_);
        early.valid = false;
        // A wrong key or pad size, or a damaged value, shows at once: the byte would
        // not encipher back to what is stored. Nothing wrong is written.
        if (!b.checks) return stop(cipher_status::check_failed, m);
        sdfs_total = b.sdfs_total;
        r.IF_numerator += sdfs_total;
        r.IF_divisor += sdfs_total;
        if (!out_.write(&b.plain, 1)) return stop(cipher_status::write_failed, m);
        progress_.byte_done(byte_counter_++, 0);
        return true;
    }

    bool block_end(unsigned) override { return true; }

    // The scans take about the same whatever N (they end at the value); measured at
    // N = 20000.
    double taking_cost() const override { return 0.3 * 20000.0 / n_; }

    // Decided once the digits reach the value's scan end: a position below N. A byte
    // stored as itself is scanned to N.
    bool early_total(std::uint32_t m, const std::uint8_t* f, std::uint32_t available,
                     std::uint32_t& sdfs_total) override {
        std::uint16_t v = 0;
        if (!cipher_value(m, v) || is_literal(v) || v >= available || v >= n_) return false;
        // The whole recovery, kept for byte_stream: the scan is most of its work.
        recovered& done = recovered_[m % lookahead];
        done = {m, true, decipher_scan(v, keys_[m % records_per_key], f, n_)};
        sdfs_total = done.b.sdfs_total;
        return true;
    }

    ~decipher_run() override {
        secure_zero(ahead_, sizeof ahead_);
        secure_zero(recovered_, sizeof recovered_);
    }

    cipher_outcome finish() {
        if (!stopped_) {
            progress_.run_end(byte_counter_ - 1, 0);
            outcome_ = stopped(cipher_status::ok, byte_counter_ - 1, 0);
        }
        return outcome_;
    }

  private:
    bool stop(cipher_status status, std::uint32_t byte_number) {
        outcome_ = stopped(status, byte_number, 0);
        stopped_ = true;
        return false;
    }

    // Cipher value m, read ahead of its turn when a total was asked for early. A read
    // that fails is reported at the value it failed at.
    bool cipher_value(std::uint32_t m, std::uint16_t& v) {
        while (read_ <= m) {
            std::uint8_t bytes[cipher_value_bytes];
            if (read_failed_ || !in_.read(bytes, sizeof bytes)) {
                read_failed_ = true;
                return false;
            }
            ahead_[read_ % lookahead] = load16_le(bytes);
            ++read_;
        }
        v = ahead_[m % lookahead];
        return true;
    }

    key& keys_;
    std::uint16_t n_;
    byte_reader& in_;
    byte_writer& out_;
    progress_sink& progress_;
    std::uint16_t ahead_[lookahead] = {};  // cipher values read, by number
    std::uint32_t read_ = 0;               // values read so far
    bool read_failed_ = false;
    // Bytes recovered early, by number.
    struct recovered {
        std::uint32_t m = 0;
        bool valid = false;
        byte_recovery b;
    } recovered_[lookahead];
    std::uint32_t byte_counter_ = 1;
    bool stopped_ = false;
    cipher_outcome outcome_;
};

}  // namespace

cipher_outcome encipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, byte_writer& stat, progress_sink& progress,
                             clear_bytes clear) {
    (void)plain_bytes;  // the block lengths carry it
    auto run = std::make_unique<encipher_run>(keys, n, in, out, stat, progress, clear);
    run_streams(keys, n, *run);
    return run->finish();
}

cipher_outcome decipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, progress_sink& progress) {
    (void)plain_bytes;  // the block lengths carry it
    decipher_run run(keys, n, in, out, progress);
    run_streams(keys, n, run);
    return run.finish();
}

}  // namespace kry
