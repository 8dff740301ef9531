// zema: writes the decimal digits of a fraction, one natural period, to DIGITS.RF.
#include "zema/cli.h"

int main(int argc, char** argv) {
    return zema::run(argc, argv);
}
