/*
 * Tests the drawing of numbers, divisors and whole keys with scripted, a source that serves a
 * fixed list of 32-bit words so every draw can be traced. It fails on any request of another size,
 * or once the list is spent.
 */
#include "forgel/keygen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "forgel/primes.h"

namespace {

// A source that hands out a given list of 32-bit words, then fails.
class scripted : public forgel::random_source {
  public:
    explicit scripted(std::deque<std::uint32_t> words) : words_(std::move(words)) {}
    bool fill(void* dst, std::size_t n) override {
        if (n != sizeof(std::uint32_t) || words_.empty()) return false;
        std::memcpy(dst, &words_.front(), n);
        words_.pop_front();
        return true;
    }
    std::size_t left() const { return words_.size(); }

  private:
    std::deque<std::uint32_t> words_;
};

TEST(Uniform, ThrowsAwayTheDrawsThatWouldFavourSmallValues) {
    // 2^32 = 3 * 1431655765 + 1: the one word 0xFFFFFFFF would make 0 likelier.
    scripted rng({0xFFFFFFFFu, 5});
    std::uint32_t v = 99;
    ASSERT_TRUE(forgel::uniform(rng, 10, 12, v));
    EXPECT_EQ(v, 12u);  // 10 + 5 % 3
    // Both words were used: the first was rejected, not reduced.
    EXPECT_EQ(rng.left(), 0u);

    scripted whole({0xFFFFFFFFu});
    // The full 32-bit range takes a word as it is, with nothing rejected.
    ASSERT_TRUE(forgel::uniform(whole, 0, 0xFFFFFFFFu, v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST(DrawDivisor, KeepsTheFirstCandidateThatQualifies) {
    // Candidate 20001 + word for each word; the first few do not qualify.
    std::deque<std::uint32_t> words;
    std::uint32_t expected = 0;
    // Word w maps to candidate 20001 + w only while w stays below the 1001 values of the range
    // drawn from.
    for (std::uint32_t w = 0; expected == 0; ++w) {
        words.push_back(w);
        if (forgel::ten_is_primitive_root(20001 + w)) expected = 20001 + w;
    }
    // More than two words means at least two candidates were rejected before one was kept.
    ASSERT_GT(words.size(), 2u);
    scripted rng(words);
    std::uint32_t p = 0;
    ASSERT_TRUE(forgel::draw_divisor(rng, 20001, 20001 + 1000, p));
    EXPECT_EQ(p, expected);
    // No word was drawn past the qualifying one.
    EXPECT_EQ(rng.left(), 0u);
}

TEST(MakeKey, AFailingSourceLeavesNoKeyMaterial) {
    forgel::system_random real;
    std::deque<std::uint32_t> words;
    for (int i = 0; i < 200; ++i) {
        std::uint32_t w = 0;
        ASSERT_TRUE(real.fill(&w, sizeof w));
        words.push_back(w);
    }
    scripted rng(words);  // runs dry somewhere in the middle of the key
    suite::key k;
    ASSERT_FALSE(forgel::make_key(rng, k));
    // Every record, including those finished before the failure, must be zeroed.
    for (const auto& r : k) {
        EXPECT_EQ(r.Real_divisor, 0u);
        EXPECT_EQ(r.Real_numerator, 0u);
        EXPECT_EQ(r.IF_divisor, 0u);
        EXPECT_EQ(r.IF_numerator, 0u);
        EXPECT_EQ(r.SABV, 0);
    }
}

}  // namespace
