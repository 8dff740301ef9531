// adngram: the address-distance n-gram table of DIGITS.RF.
#include "adngram/compiler.h"
#include "console/console.h"
#include "platform/wide.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    console::session session;
    return adngram::run(argc, argv);
}
