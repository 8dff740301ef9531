// What outputs, logs and files do alike on every system.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files_test_folder.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/access_windows.h"
#include "platform/wide.h"
#endif

namespace {

// A log that is this user's alone, as the programs make them.
void make_private(const std::string& p) {
#ifdef _WIN32
    // The user's alone by its access list, as the suite makes its own secrets.
    ::SetFileSecurityW(platform::widen(p).c_str(),
                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                       platform::detail::private_access()->lpSecurityDescriptor);
#else
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(FilesTest, AbandonedOutputLeavesTheOldFileAndNoTemporary) {
    const auto out = path("OUT.KRY");
    put(out, "old contents");
    {
        platform::output_file f;
        ASSERT_TRUE(f.open(out));
        ASSERT_TRUE(f.write("partial", 7));
        // destroyed without commit
    }
    EXPECT_EQ(slurp(out), "old contents");
    EXPECT_EQ(entries(), 1u);

    const auto fresh = path("NEW.KRY");
    {
        platform::output_file f;
        ASSERT_TRUE(f.open(fresh));
        f.abandon();
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, OutputInMissingFolderCannotBeCreated) {
    platform::output_file f;
    EXPECT_FALSE(f.open(path("NO/SUCH/DIR/OUT")));
}

TEST_F(FilesTest, TextLogWritesCrLfAndRollsBackThisRunOnly) {
    const auto log = path("STAT.LOG");
    put(log, "earlier run\r\n");
    platform::text_log t;
    ASSERT_TRUE(t.open(log));
    ASSERT_TRUE(t.write("a\nb\n\n", 5));
    ASSERT_TRUE(t.flush());
    EXPECT_EQ(slurp(log), "earlier run\r\na\r\nb\r\n\r\n");
    ASSERT_TRUE(t.write("more\n", 5));
    t.rollback();
    EXPECT_TRUE(t.close());
    EXPECT_EQ(slurp(log), "earlier run\r\n");
}

TEST_F(FilesTest, TwoRunsOnOneLogEachAppendWholeAndTakeBackOnlyTheirOwn) {
    const auto log = path("STAT.LOG");
    put(log, "earlier\r\n");
    make_private(log);
    platform::text_log first, second;
    ASSERT_TRUE(first.open(log));   // takes the log: writes in place
    ASSERT_TRUE(second.open(log));  // finds it held: writes aside
    ASSERT_TRUE(first.write("a1\n", 3));
    ASSERT_TRUE(second.write("b1\n", 3));
    ASSERT_TRUE(first.write("a2\n", 3));
    ASSERT_TRUE(second.write("b2\n", 3));
    EXPECT_EQ(slurp(log), "earlier\r\n");  // nothing is in the log before a flush
    ASSERT_TRUE(first.close());
    ASSERT_TRUE(second.flush());
    EXPECT_EQ(slurp(log), "earlier\r\na1\r\na2\r\nb1\r\nb2\r\n");
    second.rollback();
    EXPECT_TRUE(second.close());
    EXPECT_EQ(slurp(log), "earlier\r\na1\r\na2\r\n");
}

TEST_F(FilesTest, AFreeLogIsWrittenInPlaceAndARunThatFindsItHeldWaitsItsTurn) {
    const auto log = path("STAT.LOG");
    put(log, "earlier\r\n");
    make_private(log);
    platform::text_log first, second;
    ASSERT_TRUE(first.open(log));   // takes the log
    ASSERT_TRUE(second.open(log));  // finds it held: writes aside
    ASSERT_TRUE(first.write("a1\n", 3));
    ASSERT_TRUE(second.write("b1\n", 3));
    ASSERT_TRUE(first.flush());
    EXPECT_EQ(slurp(log), "earlier\r\na1\r\n");
    EXPECT_TRUE(fs::exists(log + ".run"));  // where the run's lines begin, while it runs
    ASSERT_TRUE(first.write("a2\n", 3));
    first.rollback();
    EXPECT_EQ(slurp(log), "earlier\r\n");
    ASSERT_TRUE(first.write("a3\n", 3));
    EXPECT_TRUE(first.close());
    EXPECT_FALSE(fs::exists(log + ".run"));
    EXPECT_TRUE(second.close());
    EXPECT_EQ(slurp(log), "earlier\r\na3\r\nb1\r\n");
}

TEST_F(FilesTest, WhatARunKilledOutrightLeftIsCutAwayByTheNextOne) {
    const auto log = path("STAT.LOG");
    put(log, "earlier\r\nhalf a tra");
    put(log + ".run", "9\n");  // the killed run's lines began after "earlier"
    make_private(log);
    make_private(log + ".run");
    platform::text_log t;
    ASSERT_TRUE(t.open(log));
    ASSERT_TRUE(t.write("next\n", 5));
    EXPECT_TRUE(t.close());
    EXPECT_EQ(slurp(log), "earlier\r\nnext\r\n");
    EXPECT_FALSE(fs::exists(log + ".run"));

    // A record that says more than the log holds cuts nothing.
    put(log + ".run", "999\n");
    make_private(log + ".run");
    ASSERT_TRUE(t.open(log));
    EXPECT_TRUE(t.close());
    EXPECT_EQ(slurp(log), "earlier\r\nnext\r\n");
}

TEST_F(FilesTest, LogsMadeByTheFirstAppendGoWithARollback) {
    const auto log = path("STAT.LOG");
    platform::text_log t;
    {
        platform::text_log empty;
        ASSERT_TRUE(empty.open(log, 0600, platform::log_made::by_first_append));
        EXPECT_TRUE(empty.close());
        EXPECT_FALSE(fs::exists(log));  // nothing written, nothing left
    }
    ASSERT_TRUE(t.open(log, 0600, platform::log_made::by_first_append));
    ASSERT_TRUE(t.write("trace\n", 6));
    ASSERT_TRUE(t.flush());
    EXPECT_EQ(slurp(log), "trace\r\n");
    t.rollback();
    t.close();  // on Windows the name goes when the last handle closes
    EXPECT_FALSE(fs::exists(log));

    const auto usage = path("KRY.LOG");
    platform::record_log r;
    ASSERT_TRUE(r.open(usage, 0600));
    EXPECT_FALSE(fs::exists(usage));
    ASSERT_TRUE(r.append("entry\n"));
    EXPECT_EQ(slurp(usage), "entry\r\n");
}

TEST_F(FilesTest, FilesAreToldApartAndLockedAgainstOtherRuns) {
    const auto a = path("A.TXT");
    put(a, "plain");
    EXPECT_EQ(platform::facts_of(a).kind, platform::file_kind::regular);
    EXPECT_EQ(platform::facts_of(a).size, 5u);
    EXPECT_EQ(platform::facts_of(dir_.string()).kind, platform::file_kind::folder);
    EXPECT_EQ(platform::facts_of(path("NONE")).kind, platform::file_kind::missing);

    platform::file first, second;
    ASSERT_TRUE(first.open(a, platform::file::access::update));
    ASSERT_TRUE(second.open(a, platform::file::access::read));
    EXPECT_TRUE(first.is_named(a));
    EXPECT_FALSE(first.is_named(path("NONE")));
    EXPECT_TRUE(first.facts().same_file(second.facts()));
    EXPECT_TRUE(first.try_lock());
    EXPECT_FALSE(second.try_lock());  // as a second run on the same input finds it
    first.close();
    EXPECT_TRUE(second.try_lock());

    // Read in pieces, written in place, cut back: what the wipe and the key maker do.
    char got[8] = {};
    EXPECT_EQ(second.read(got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "pla");
    platform::file update;
    ASSERT_TRUE(update.open(a, platform::file::access::update));
    ASSERT_TRUE(update.write_at(1, "XY", 2));
    ASSERT_TRUE(update.sync());
    ASSERT_TRUE(update.truncate(4));
    EXPECT_EQ(slurp(a), "pXYi");
    EXPECT_FALSE(update.read_at(2, got, 3));  // past the end

    // The name goes while the file is open, as the consumed input does.
    second.close();
    EXPECT_TRUE(platform::remove_file(a.c_str()));
    update.close();
    EXPECT_FALSE(fs::exists(a));

    platform::file none;
    errno = 0;
    EXPECT_FALSE(none.open(path("NONE"), platform::file::access::read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::open_regular(none, dir_.string(), platform::file::access::read),
              platform::opened::folder);
}

TEST_F(FilesTest, StoredNamesStayInTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory("sub");
    struct row {
        const char* name;
        bool opens;  // on this system
    };
#ifdef _WIN32
    // Here a stored name names a file of the current folder, nothing else.
    const row rows[] = {{"X", true},      {"sub\\X", false}, {"sub/X", false}, {"C:X", false},
                        {"..\\X", false}, {"..", false},     {"\\X", false},   {"/X", false}};
#else
    const row rows[] = {{"X", true}, {"sub/X", true}, {"../X", false}, {"/X", false}};
#endif
    for (const auto& r : rows) {
        platform::output_file f;
        EXPECT_EQ(f.open(r.name, 0700, true), r.opens) << r.name;
        EXPECT_EQ(platform::leaves_folder_by_link(r.name), !r.opens) << r.name;
        if (r.opens) {
            EXPECT_TRUE(f.commit());
        }
    }
    EXPECT_TRUE(fs::exists("X"));
    fs::current_path(before);
}

TEST_F(FilesTest, AnOpenFileSetAsideIsNamedByItsNewName) {
    const auto name = path("A.TXT");
    put(name, "plain");
    platform::file f;
    ASSERT_TRUE(f.open(name, platform::file::access::update));
    ASSERT_TRUE(f.try_lock());
    const auto aside = platform::rename_aside(name, ".overwritten-");
    ASSERT_TRUE(aside);
    EXPECT_TRUE(f.is_named(*aside));
    EXPECT_FALSE(f.is_named(name));
    // A live run's file stays; once it is let go, the next run removes it.
    platform::remove_leftovers(name, ".overwritten-");
    EXPECT_TRUE(fs::exists(*aside));
    f.close();
    platform::remove_leftovers(name, ".overwritten-");
    EXPECT_FALSE(fs::exists(*aside));
}

}  // namespace
