// kry: enciphers or deciphers one file per run with a key from KRY.KEY.
#include "console/console.h"
#include "kry/front/driver.h"
#include "platform/wide.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    console::session session;
    return kry::run(argc, argv);
}
