// zema: writes the decimal digits of a fraction, one natural period, to DIGITS.RF.
#include "platform/wide.h"
#include "zema/cli.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    return zema::run(argc, argv);
}
