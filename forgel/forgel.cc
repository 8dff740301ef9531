// forgel: appends new keys for kry to a key file.
#include "forgel/cli.h"
#include "platform/wide.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    return forgel::run(argc, argv);
}
