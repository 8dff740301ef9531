// vantor: copies one key of a key file out as text into KRY_KEY.ASC.
#include "console/console.h"
#include "platform/wide.h"
#include "vantor/extract.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    console::session session;
    return vantor::run(argc, argv);
}
