// adngram: the address-distance n-gram table of DIGITS.RF.
#include "adngram/compiler.h"
#include "cli/arguments.h"
#include "console/console.h"
#include "platform/wide.h"

// Turns the arguments into UTF-8, returns early if a version request is answered, then runs
// adngram while a console session lives and returns its exit code.
int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    if (const auto code = suite::answer_version(argc, argv, "adngram")) return *code;
    console::session session;
    return adngram::run(argc, argv);
}
