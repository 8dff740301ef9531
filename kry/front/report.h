// The end of a run on the screen: the shutdown report of the command-line run and the
// closing screen of the interactive run, and the date stamp both use.
#pragma once

#include <optional>
#include <string>

#include "kry/front/usage_log.h"

namespace kry {

// The date stamp on the screen: the date text at (12, 27), continuing the shutdown line
// (the log's stamps are log_stamp's).
void date_stamp_on_screen();

// The report lines of the command-line run from the cursor on (rows 10 to 12), the
// date continuing the shutdown line.
void shutdown_report(const process_time& time, const std::optional<std::string>& cwd_path);

// The closing screen of the interactive run, with the trailer in its plain form.
void closing_screen();

}  // namespace kry
