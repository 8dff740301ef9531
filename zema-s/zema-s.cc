// zema-s: divides a fraction one decimal digit at a time while the digits of DIGITS.RF
// are fed into the division, and shows how the digits of the result are spread.
#include "cli/arguments.h"
#include "console/console.h"
#include "platform/wide.h"
#include "zema-s/driver.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    if (const auto code = suite::answer_version(argc, argv, "zema-s")) return *code;
    console::session session;
    return zema_s::run(argc, argv);
}
