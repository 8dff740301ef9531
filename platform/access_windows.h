// Who a file belongs to on Windows, and who else may read it, from its access list; and
// the access list of a new file that holds secrets: the user's alone, the way the
// system's own tools keep private keys.
#pragma once

#include <windows.h>

namespace platform::detail {

struct access_facts {
    bool own = true;  // the user running owns it (or the owner the user's new files get)
    bool others_may_read = false;  // an account but the user, the system and the
                                   // administrators may read it
};

// Judges an owner and an access list: no list at all lets everyone in. Entries that
// only pass down to new files are not looked at; one that denies is not counted
// against one that allows, so that a file is never taken for private when it may not be.
access_facts judge_access(PSID owner, PACL list);

// The facts of an open file (opened with READ_CONTROL); a file system that keeps no
// access lists tells nothing, and the file counts as the user's own.
access_facts access_of(HANDLE h);

// Security attributes for a new file that gives the user running every right and
// nobody else any, inheriting nothing from its folder; nullptr when they cannot be
// made, and the file then gets the folder's.
SECURITY_ATTRIBUTES* private_access();

// The SID of the user running.
PSID user_sid();

}  // namespace platform::detail
