// adngram: the address-distance n-gram table of DIGITS.RF.
#include "adngram/compiler.h"
#include "console/console.h"

int main(int argc, char** argv) {
    console::session session;
    return adngram::run(argc, argv);
}
