// Outputs of a fixed name (zema-s's three files, adngram's table) that another user
// has put in the way: checked before any work, so that a run never ends in a failure
// the user could not have helped.
#pragma once

#include <string>

namespace suite {

enum class foreign_output {
    none,
    link,  // a symbolic link another user owns: it could lead anywhere, and is not followed
    file,  // another user's file in a folder that lets only its owner replace it (sticky)
};

// Whether name is an output this user's run may not write, and why.
foreign_output foreign_output_at(const std::string& name);

// Tells on standard error why name is not written, for the given program; the caller
// ends the run.
void tell_foreign_output(const std::string& name, foreign_output why, const char* program);

}  // namespace suite
