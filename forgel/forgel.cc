// forgel: appends new keys for kry to a key file.
#include "forgel/cli.h"

int main(int argc, char** argv) {
    return forgel::run(argc, argv);
}
