// vantor: copies one key of a key file out as text into KRY_KEY.ASC.
#include "cli/arguments.h"
#include "console/console.h"
#include "platform/wide.h"
#include "vantor/extract.h"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    if (const auto code = suite::answer_version(argc, argv, "vantor")) return *code;
    console::session session;
    return vantor::run(argc, argv);
}
