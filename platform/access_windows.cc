/*
 * Judges files' access on Windows from the process token and from security descriptors. The
 * token's user SID and its default owner SID are each read once and kept for the process.
 * judge_access decides whether an owner is the user's and whether an allow entry gives read rights
 * to anyone other than the user, LocalSystem or Administrators. access_of reads the owner and the
 * DACL of an open handle and hands them to judge_access, and private_access builds, once,
 * attributes that give only the user access.
 */
#include "platform/access_windows.h"

#include <aclapi.h>

#include <vector>

namespace platform::detail {
namespace {

// Uses the two-call pattern: the first call with no buffer only reports the size, and the second
// fills the buffer. Any failure gives an empty vector, which callers read as a missing SID.
std::vector<BYTE> token_information(TOKEN_INFORMATION_CLASS what) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    if (size == 0 || !::GetTokenInformation(token, what, data.data(), size, &size)) data.clear();
    ::CloseHandle(token);
    return data;
}

// The owner the system gives the user's new files: the user, or for an elevated
// administrator the administrators' group.
PSID default_owner() {
    // The returned SID points into this static vector, so it stays valid for the whole process.
    static const std::vector<BYTE> owner = token_information(TokenOwner);
    return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
}

bool is_user(PSID sid) {
    const PSID user = user_sid();
    const PSID owner = default_owner();
    // A SID counts as the user's when it equals either the user SID or the default owner; a
    // missing one is skipped.
    return (user != nullptr && ::EqualSid(sid, user)) || (owner != nullptr && ::EqualSid(sid, owner));
}

// Who may read any file anyway.
bool is_system(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// An allow entry holding any of these bits counts as letting someone read, since GENERIC_ALL and
// MAXIMUM_ALLOWED include reading.
constexpr DWORD read_rights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace

PSID user_sid() {
    static const std::vector<BYTE> user = token_information(TokenUser);
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

access_facts judge_access(PSID owner, PACL list) {
    access_facts f;
    // A missing owner counts as the user's own.
    f.own = owner == nullptr || is_user(owner);
    // A null DACL gives everyone full access, so others may read.
    if (list == nullptr) {
        f.others_may_read = true;
        return f;
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Only access-allowed entries that apply to the file itself are weighed; inherit-only
        // entries apply just to a folder's children.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored inline in the entry, starting at SidStart.
        const PSID who = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & read_rights) != 0 && !is_user(who) && !is_system(who))
            f.others_may_read = true;
    }
    return f;
}

access_facts access_of(HANDLE h) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // When the query fails, a default-constructed access_facts is returned.
    if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    // A file system without access lists gives no owner.
    const access_facts f = owner == nullptr ? access_facts{} : judge_access(owner, list);
    ::LocalFree(descriptor);
    return f;
}

// Built once through a function-local static. Returns null when the user SID is unknown or any
// step failed, so callers then fall back to default security.
SECURITY_ATTRIBUTES* private_access() {
    struct built {
        std::vector<BYTE> list;
        SECURITY_DESCRIPTOR descriptor{};
        SECURITY_ATTRIBUTES attributes{};
        bool ok = false;

        built() {
            const PSID user = user_sid();
            if (user == nullptr) return;
            // Room for the ACL header, one allow entry and the user's SID, which is all the list
            // ever holds.
            const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
            list.resize(size);
            const auto acl = reinterpret_cast<PACL>(list.data());
            ok = ::InitializeAcl(acl, size, ACL_REVISION) &&
                 ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
                 ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                 ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
                 // Nothing the folder passes down is added to it.
                 ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
            attributes.nLength = sizeof attributes;
            attributes.lpSecurityDescriptor = &descriptor;
            // Handles created with these attributes are not inherited by child processes.
            attributes.bInheritHandle = FALSE;
        }
    };
    static built made;
    return made.ok ? &made.attributes : nullptr;
}

}  // namespace platform::detail
