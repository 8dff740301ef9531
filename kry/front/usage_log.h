// The usage log KRY.LOG: one entry per run, and the figures it shares with the
// shutdown report.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kry {

// The process time in three units of the same duration (not a breakdown): 125
// seconds are 125 seconds, 2 minutes, 0 hours.
struct process_time {
    std::uint32_t seconds = 0;
    std::uint32_t minutes = 0;
    std::uint32_t hours = 0;
};

// The process time between two readings of the tick counter.
process_time process_time_of(std::uint32_t start_ticks, std::uint32_t end_ticks);

// What an entry tells about its run.
struct run_facts {
    bool enciphering = true;
    std::string in_name;
    std::string out_name;
    std::uint32_t plain_bytes = 0;
    std::int16_t key_number = 0;
    std::uint16_t otp_size = 0;
};

// The stamp that follows "Started:" and "Completed:", line end included.
std::string log_stamp(const std::tm& t);

// Lines 1 to 7 of an entry, with the start stamp.
std::string log_header(const run_facts& run, const std::tm& started);
// Lines 8 to 10 of an entry, with the end stamp and the process time.
std::string log_footer(const std::tm& completed, const process_time& time);

}  // namespace kry
