/*
 * Finds whether an output of fixed name is one this user's run may not write, and tells on
 * standard error why it is not written. A link owned by another user is refused before anything
 * else is checked.
 */
#include "cli/foreign_output.h"

#include <cerrno>

#include "console/console.h"
#include "console/cp437.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace suite {

foreign_output foreign_output_at(const std::string& name) {
    if (platform::foreign_link(name)) return foreign_output::link;
    // An existing name whose removal would fail with EPERM counts as foreign; a missing name or
    // any other errno leaves the output to the run.
    if (platform::facts_of(name, false).kind != platform::file_kind::missing &&
        platform::why_not_removable(name) == EPERM)
        return foreign_output::file;
    return foreign_output::none;
}

void tell_foreign_output(const std::string& name, foreign_output why, const char* program) {
    // errors_follow comes before any line of the complaint is printed.
    console::errors_follow();
    if (why == foreign_output::link) {
        console::print_names("■ Error: < %s > is a symbolic link owned by another user\n"_cp,
                             {name});
        console::print("         It could lead anywhere and is not followed.  Remove it, or\n");
    } else {
        console::print_names("■ Error: < %s > belongs to another user, and this folder lets\n"_cp,
                             {name});
        console::print("         only its owner replace it.  Ask them to remove it, or\n");
    }
    // Both complaints end with this shared line naming the program.
    console::print("         run %s in a folder of your own.  Nothing was written.\n", program);
}

}  // namespace suite
