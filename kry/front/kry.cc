// kry: enciphers or deciphers one file per run with a key from KRY.KEY.
#include <cstdio>

#include "console/console.h"
#include "kry/front/driver.h"
#include "kry/front/help.h"
#include "platform/wide.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    if (argc > 1) {
        if (const char* text = kry::early_answer(argv[1])) {
            std::fputs(text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    console::session session;
    return kry::run(argc, argv);
}
