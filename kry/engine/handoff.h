// The counters of a bounded ring that one thread fills and another empties.
//
// Each side moves its own counter and reads the other's without a lock; a side that has
// to wait sleeps on a condition variable, and the other side wakes it only when the
// count it asked for is reached, so a sleeper is woken once per batch, not per record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kry {

class handoff {
  public:
    // Filling side: `pushed` records are now in the ring.
    void publish(std::uint32_t pushed) {
        pushed_.store(pushed);
        if (pushed == consumer_wants_.load()) wake();
    }
    // Filling side: sleeps until at least `target` records have been taken (target at
    // most the number pushed); first wakes the other side, whatever it waits for.
    void wait_taken(std::uint32_t target) {
        wake();
        std::unique_lock<std::mutex> lock(mutex_);
        producer_wants_.store(target);
        cv_.wait(lock, [&] { return reached(taken_.load(), target); });
    }
    // Emptying side: `taken` records are now out of the ring.
    void release(std::uint32_t taken) {
        taken_.store(taken);
        if (taken == producer_wants_.load()) wake();
    }
    // Emptying side, with `taken` records taken: sleeps until there are more, woken when
    // `batch` more are there or when the filling side waits or ends. Returns the count.
    std::uint32_t wait_pushed(std::uint32_t taken, std::uint32_t batch) {
        std::uint32_t pushed = pushed_.load();
        if (pushed != taken) return pushed;
        std::unique_lock<std::mutex> lock(mutex_);
        consumer_wants_.store(taken + batch);
        cv_.wait(lock, [&] { return (pushed = pushed_.load()) != taken; });
        return pushed;
    }
    // Filling side, at the end: wakes the other side for the last records.
    void wake() {
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }
    std::uint32_t taken() const { return taken_.load(); }

  private:
    // Counters wrap: `count` has reached `target` when it is at most half the range past.
    static bool reached(std::uint32_t count, std::uint32_t target) {
        return count - target < (std::uint32_t{1} << 31);
    }

    // Sequentially consistent throughout: a side stores what it waits for before it
    // reads the other's counter, and the other stores its counter before it reads what
    // is waited for, so one of them always sees the other.
    std::atomic<std::uint32_t> pushed_{0};
    std::atomic<std::uint32_t> taken_{0};
    std::atomic<std::uint32_t> consumer_wants_{0};
    std::atomic<std::uint32_t> producer_wants_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace kry
