// The access lists the file code builds for secrets and reads back, on the real
// system's calls.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/access_windows.h"
#include "platform/files.h"
#include "platform/wide.h"

namespace {

// A well-known SID, such as the local users' group.
std::vector<BYTE> well_known(WELL_KNOWN_SID_TYPE type) {
    // SECURITY_MAX_SID_SIZE is as large as any SID can be, so one call is enough. A failed call
    // leaves the vector empty.
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) sid.clear();
    return sid;
}

// An access list of the given entries: each allows its rights to its SID, maybe only
// for what the folder passes down.
struct entry {
    // The SID is copied into the entry when the list is built, so it only needs to live until
    // list_of returns.
    PSID who;
    DWORD rights;
    // When true, the entry is marked inherit-only and object-inherit: it reaches new files made
    // inside, not the object the list belongs to.
    bool inherit_only = false;
};
std::vector<BYTE> list_of(const std::vector<entry>& entries) {
    // The ACL header plus, for each entry, the fixed entry struct and its SID. For one entry for
    // the world SID (12 bytes) that is 8 + 12 + 12 = 32 bytes; SidStart is already inside the
    // struct, so the total has a few spare bytes.
    DWORD size = sizeof(ACL);
    for (const auto& e : entries) size += sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(e.who);
    std::vector<BYTE> list(size);
    // The ACL lives in the vector's bytes, so a PACL taken from it is valid only while that vector
    // lives and is not resized.
    auto* acl = reinterpret_cast<PACL>(list.data());
    ::InitializeAcl(acl, size, ACL_REVISION);
    for (const auto& e : entries)
        ::AddAccessAllowedAceEx(acl, ACL_REVISION,
                                e.inherit_only ? INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE : 0,
                                e.rights, e.who);
    return list;
}

// Every row passes the user's SID as owner, so own must be true throughout; only others_may_read
// changes with the entries.
TEST(AccessLists, WhoElseMayReadIsToldFromTheEntries) {
    const PSID me = platform::detail::user_sid();
    ASSERT_NE(me, nullptr);
    auto users = well_known(WinBuiltinUsersSid);
    auto everyone = well_known(WinWorldSid);
    auto system = well_known(WinLocalSystemSid);
    auto admins = well_known(WinBuiltinAdministratorsSid);
    struct row {
        const char* what;
        std::vector<entry> entries;
        bool others_may_read;
    };
    // The system and the administrators do not count as others. Read rights given through the
    // file-specific or the generic masks do count, append-only rights do not, and an inherit-only
    // entry is ignored.
    const row rows[] = {
        {"the user alone", {{me, FILE_ALL_ACCESS}}, false},
        {"the user, the system and the administrators",
         {{me, FILE_ALL_ACCESS}, {system.data(), FILE_ALL_ACCESS}, {admins.data(), GENERIC_ALL}},
         false},
        {"everyone may read", {{me, FILE_ALL_ACCESS}, {everyone.data(), FILE_GENERIC_READ}}, true},
        {"the users may read", {{users.data(), GENERIC_READ}}, true},
        {"the users may do anything", {{users.data(), GENERIC_ALL}}, true},
        {"the users may only add to it", {{users.data(), FILE_APPEND_DATA | SYNCHRONIZE}}, false},
        {"only new files in it would be readable",
         {{me, FILE_ALL_ACCESS}, {everyone.data(), GENERIC_READ, true}},
         false},
    };
    for (const auto& r : rows) {
        auto list = list_of(r.entries);
        const auto facts = platform::detail::judge_access(me, reinterpret_cast<PACL>(list.data()));
        EXPECT_TRUE(facts.own) << r.what;
        EXPECT_EQ(facts.others_may_read, r.others_may_read) << r.what;
    }
    // No list at all lets everyone in; another owner is not the user.
    EXPECT_TRUE(platform::detail::judge_access(me, nullptr).others_may_read);
    // The list allows only the user, but the owner passed is the users' group, so own must be
    // false: ownership comes from the owner SID, not from the entries.
    auto mine = list_of({{me, FILE_ALL_ACCESS}});
    EXPECT_FALSE(
        platform::detail::judge_access(users.data(), reinterpret_cast<PACL>(mine.data())).own);
}

// Each test gets a folder in the temp directory named after the process ID. TearDown deletes the
// four leaf names the tests use before it removes the folder, which fails if anything else is left
// in it.
class SecretFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        folder_ = platform::narrow(temp) + "access_test_" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryW(platform::widen(folder_).c_str(), nullptr);
    }
    void TearDown() override {
        for (const char* leaf : {"KEY", "LOG", "TRACE", "OUT"})
            ::DeleteFileW(platform::widen(path(leaf)).c_str());
        ::RemoveDirectoryW(platform::widen(folder_).c_str());
    }
    std::string path(const char* leaf) const { return folder_ + "\\" + leaf; }

    // The entries of a file's own access list, and whether it takes any from its folder.
    static std::vector<ACCESS_ALLOWED_ACE*> entries_of(const std::string& name,
                                                       bool& protected_list,
                                                       PSECURITY_DESCRIPTOR& held) {
        // held receives the descriptor that owns both list and the returned entry pointers; the
        // caller frees it with LocalFree only after it is done with them.
        PACL list = nullptr;
        std::vector<ACCESS_ALLOWED_ACE*> out;
        if (::GetNamedSecurityInfoW(platform::widen(name).c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                                    &held) != ERROR_SUCCESS ||
            list == nullptr)
            return out;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(held, &control, &revision);
        // SE_DACL_PROTECTED means no entries flow into this list from the folder.
        protected_list = (control & SE_DACL_PROTECTED) != 0;
        for (DWORD i = 0; i < list->AceCount; ++i) {
            void* e = nullptr;
            if (::GetAce(list, i, &e)) out.push_back(static_cast<ACCESS_ALLOWED_ACE*>(e));
        }
        return out;
    }

    // Everyone may read name from now on.
    static void open_to_everyone(const std::string& name) {
        auto everyone = well_known(WinWorldSid);
        // Replaces the whole list: the user keeps full rights and the world SID gets
        // FILE_GENERIC_READ, the same shape that judge_access must report as others_may_read.
        auto list = list_of({{platform::detail::user_sid(), FILE_ALL_ACCESS},
                             {everyone.data(), FILE_GENERIC_READ}});
        // ASSERT_EQ in a void helper returns only from the helper, not from the calling test.
        ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(platform::widen(name).c_str()),
                                          SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, reinterpret_cast<PACL>(list.data()), nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }

    std::string folder_;
};

// The descriptor must be protected and hold exactly one plain allow entry for the user's SID with
// FILE_ALL_ACCESS and no inheritance flags, so folders made with it pass nothing on either.
TEST(AccessLists, TheListForSecretsGivesTheUserAloneEverythingAndInheritsNothing) {
    const SECURITY_ATTRIBUTES* secret = platform::detail::private_access();
    ASSERT_NE(secret, nullptr);
    const PSECURITY_DESCRIPTOR descriptor = secret->lpSecurityDescriptor;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    BOOL present = FALSE, defaulted = TRUE;
    PACL list = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->AceCount, 1);
    void* e = nullptr;
    ASSERT_TRUE(::GetAce(list, 0, &e));
    const auto* only = static_cast<const ACCESS_ALLOWED_ACE*>(e);
    EXPECT_EQ(only->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(only->Header.AceFlags, 0);
    EXPECT_EQ(only->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    // SidStart is the first DWORD of the SID stored inline in the entry, so its address is the SID
    // itself.
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&only->SidStart), platform::detail::user_sid()));
}

// Each of the four writers creates its file, with modes 0600 and 0700 alike. Every file is then
// checked twice, by reading its list back through the system and through facts_of.
TEST_F(SecretFiles, NewSecretsAreTheUsersAlone) {
    platform::file key;
    ASSERT_TRUE(key.create(path("KEY"), 0600));
    key.close();
    platform::record_log log;
    ASSERT_TRUE(log.open(path("LOG"), 0600));
    ASSERT_TRUE(log.append("entry\n"));
    log.close();
    platform::text_log trace;
    ASSERT_TRUE(trace.open(path("TRACE"), 0600));
    ASSERT_TRUE(trace.write("x\n", 2));
    ASSERT_TRUE(trace.close());
    platform::output_file plain;
    ASSERT_TRUE(plain.open(path("OUT"), 0700));
    ASSERT_TRUE(plain.commit());
    for (const char* leaf : {"KEY", "LOG", "TRACE", "OUT"}) {
        // As the system keeps it: the user may do everything, nobody else may read.
        bool protected_list = false;
        PSECURITY_DESCRIPTOR held = nullptr;
        const auto entries = entries_of(path(leaf), protected_list, held);
        bool user_has_all = false;
        // If the user's SID appears in several entries, the last one decides user_has_all.
        for (const auto* e : entries)
            if (::EqualSid(const_cast<DWORD*>(&e->SidStart), platform::detail::user_sid()))
                user_has_all = (e->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        EXPECT_TRUE(user_has_all) << leaf;
        ::LocalFree(held);
        const auto facts = platform::facts_of(path(leaf));
        EXPECT_TRUE(facts.own) << leaf;
        EXPECT_FALSE(facts.group_or_others_may_read) << leaf;
    }
}

// LOG is private when first reopened, then opened to everyone. After that, record_log, text_log
// and facts_of must all report it shared. OUT is never opened up, so output_file must not report
// shared, and it is dropped with abandon rather than committed.
TEST_F(SecretFiles, ALogOrOutputOthersMayReadIsTold) {
    for (const char* leaf : {"LOG", "OUT"}) {
        platform::file f;
        ASSERT_TRUE(f.create(path(leaf), 0600));
        f.close();
    }
    platform::record_log private_log;
    ASSERT_TRUE(private_log.open(path("LOG"), 0600));
    EXPECT_FALSE(private_log.shared());
    private_log.close();
    open_to_everyone(path("LOG"));
    platform::record_log log;
    ASSERT_TRUE(log.open(path("LOG"), 0600));
    EXPECT_TRUE(log.shared());
    log.close();
    platform::text_log trace;
    ASSERT_TRUE(trace.open(path("LOG"), 0600, platform::log_made::by_first_append));
    EXPECT_TRUE(trace.shared());
    trace.close();
    EXPECT_TRUE(platform::facts_of(path("LOG")).group_or_others_may_read);
    platform::output_file own_out;
    ASSERT_TRUE(own_out.open(path("OUT"), 0700));
    EXPECT_FALSE(own_out.shared());
    own_out.abandon();
}

}  // namespace
