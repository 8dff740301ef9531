// kry: enciphers or deciphers one file per run with a key from KRY.KEY.
#include "console/console.h"
#include "kry/front/driver.h"

int main(int argc, char** argv) {
    console::session session;
    return kry::run(argc, argv);
}
