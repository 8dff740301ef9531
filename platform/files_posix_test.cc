#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/files_test_folder.h"

namespace {

TEST_F(FilesTest, OutputReplacesTheOldFileOnlyWhenCommitted) {
    const auto out = path("OUT.KRY");
    put(out, "old contents");
    ::chmod(out.c_str(), 0640);
    {
        platform::output_file f;
        ASSERT_TRUE(f.open(out));
        ASSERT_TRUE(f.write("new", 3));
        EXPECT_EQ(slurp(out), "old contents");  // untouched while the run goes on
        EXPECT_EQ(entries(), 1u);               // the new file has no name yet
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(slurp(out), "new");
    EXPECT_EQ(entries(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, AnOutputTakesOnlyTheNameAsItWasAtTheStart) {
    // Free at the start, taken meanwhile: the other file keeps the name.
    const auto out = path("OUT.KRY");
    platform::output_file free_at_start;
    ASSERT_TRUE(free_at_start.open(out));
    ASSERT_TRUE(free_at_start.write("late", 4));
    put(out, "first");
    EXPECT_FALSE(free_at_start.commit());
    EXPECT_EQ(free_at_start.error(), EEXIST);
    EXPECT_EQ(slurp(out), "first");

    // Held a file at the start, another one meanwhile: neither is the one agreed to.
    platform::output_file agreed;
    ASSERT_TRUE(agreed.open(out));
    ASSERT_TRUE(agreed.write("late", 4));
    const auto other = path("OTHER");
    put(other, "second");
    ASSERT_EQ(::rename(other.c_str(), out.c_str()), 0);
    EXPECT_FALSE(agreed.commit());
    EXPECT_EQ(slurp(out), "second");
    EXPECT_EQ(entries(), 1u);  // no temporary left
}

TEST_F(FilesTest, LinksResolveFromTheirOwnFolders) {
    fs::create_directories(dir_ / "a" / "b");
    fs::create_symlink("b/TARGET", dir_ / "a" / "ONE");   // relative to a/
    fs::create_symlink("a/ONE", dir_ / "TWO");            // relative to the top
    EXPECT_EQ(platform::resolve_links(path("TWO")), path("a/b/TARGET"));  // missing: still given
    EXPECT_EQ(platform::resolve_links(path("NOLINK")), path("NOLINK"));
    fs::create_symlink("LOOP", dir_ / "LOOP");
    EXPECT_FALSE(platform::resolve_links(path("LOOP")).has_value());
}

TEST_F(FilesTest, DevicesAreWrittenDirectly) {
    platform::output_file null_out;
    ASSERT_TRUE(null_out.open("/dev/null"));
    EXPECT_TRUE(null_out.write("x", 1));
    EXPECT_TRUE(null_out.commit());

    // A full device reports the failure by commit() at the latest.
    platform::output_file full_out;
    ASSERT_TRUE(full_out.open("/dev/full"));
    full_out.write("x", 1);
    EXPECT_FALSE(full_out.commit());
}

TEST_F(FilesTest, StaleTemporariesGoButHeldOnesAndOtherNamesStay) {
    const auto out = path("OUT.KRY");
    put(path("OUT.KRY.partial-abc123"), "left by a killed run");
    put(path("OUT.KRY.partial-held00"), "a live run's");
    put(path("OUT.KRY.backup"), "the user's");
    const int held = ::open(path("OUT.KRY.partial-held00").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    platform::output_file f;
    ASSERT_TRUE(f.open(out));
    ASSERT_TRUE(f.commit());
    ::close(held);
    EXPECT_FALSE(fs::exists(path("OUT.KRY.partial-abc123")));
    EXPECT_TRUE(fs::exists(path("OUT.KRY.partial-held00")));
    EXPECT_TRUE(fs::exists(path("OUT.KRY.backup")));
}

TEST_F(FilesTest, OutputPermissionsAreLimited) {
    const auto fresh = path("NEW.TXT");
    const auto old = path("OLD.TXT");
    put(old, "x");
    ::chmod(old.c_str(), 0755);
    const mode_t mask = ::umask(022);
    for (const auto& name : {fresh, old}) {
        platform::output_file f;
        ASSERT_TRUE(f.open(name, 0700));
        ASSERT_TRUE(f.commit());
    }
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FilesTest, NamesSameFileWithOrWithoutTheFile) {
    put(path("A"), "x");
    ASSERT_EQ(::symlink("A", path("L").c_str()), 0);
    EXPECT_TRUE(platform::names_same_file(path("L"), path("A")));
    EXPECT_TRUE(platform::names_same_file(path("NEW"), dir_.string() + "/./NEW"));
    EXPECT_FALSE(platform::names_same_file(path("NEW"), path("A")));
    EXPECT_FALSE(platform::names_same_file(path("NEW"), path("OTHER")));
    EXPECT_FALSE(platform::foreign_link(path("L")));  // this user's own link
}

TEST_F(FilesTest, NamesOpenFileSeesLinksToTheSameFile) {
    const auto a = path("A");
    put(a, "x");
    ASSERT_EQ(::link(a.c_str(), path("B").c_str()), 0);
    platform::file f;
    ASSERT_TRUE(f.open(a, platform::file::access::read));
    EXPECT_TRUE(f.is_named(a));
    EXPECT_TRUE(f.is_named(path("B")));
    EXPECT_TRUE(f.is_named(dir_.string() + "/./A"));
    EXPECT_FALSE(f.is_named(path("C")));
    EXPECT_EQ(f.facts().names, 2u);
    EXPECT_EQ(platform::facts_of(path("B")).kind, platform::file_kind::regular);
}

TEST_F(FilesTest, RecordLogAppendsWholeRecordsWithCrLfForItsOwnerOnly) {
    const auto log = path("KRY.LOG");
    platform::record_log r;
    ASSERT_TRUE(r.open(log, 0600));
    EXPECT_TRUE(r.append("one\ntwo\n"));
    EXPECT_TRUE(r.append("three\n"));
    r.close();
    EXPECT_EQ(slurp(log), "one\r\ntwo\r\nthree\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A record that cannot be written is reported, not taken as written.
    platform::record_log full;
    ASSERT_TRUE(full.open("/dev/full"));
    EXPECT_FALSE(full.append("lost\n"));
}

TEST_F(FilesTest, LogsOthersMayReadAreToldApart) {
    const auto log = path("STAT.LOG");
    put(log, "");
    for (const mode_t mode : {0644u, 0640u, 0604u, 0600u, 0620u}) {
        ::chmod(log.c_str(), mode);
        platform::text_log t;
        ASSERT_TRUE(t.open(log, 0600, platform::log_made::by_first_append));
        EXPECT_EQ(t.shared(), (mode & 0044) != 0) << std::oct << mode;
        platform::record_log r;
        ASSERT_TRUE(r.open(log, 0600));
        EXPECT_EQ(r.shared(), (mode & 0044) != 0) << std::oct << mode;
    }
}

// Outputs placed beneath the current folder pass no symbolic link and no "..".
TEST_F(FilesTest, OutputBeneathTheFolderPassesNoLink) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    fs::create_directories("real/sub");
    fs::create_directory_symlink("real", "lnk");
    fs::create_symlink("real/X", "L");
    struct row {
        const char* name;
        int error;  // 0: opens
    };
    const row rows[] = {
        {"real/sub/X", 0}, {"./real/X", 0},   {"lnk/X", ELOOP}, {"real/../X", EXDEV},
        {"../X", EXDEV},   {"/tmp/X", EXDEV}, {"L", ELOOP},     {"missing/X", ENOENT},
    };
    for (const auto& r : rows) {
        platform::output_file f;
        errno = 0;
        EXPECT_EQ(f.open(r.name, 0700, true), r.error == 0) << r.name;
        if (r.error != 0) {
            EXPECT_EQ(errno, r.error) << r.name;
        }
        EXPECT_EQ(platform::leaves_folder_by_link(r.name), r.error == ELOOP || r.error == EXDEV)
            << r.name;
        if (r.error == 0) {
            EXPECT_TRUE(f.commit());
        }
    }
    EXPECT_TRUE(fs::exists("real/sub/X"));
    EXPECT_TRUE(fs::exists("real/X"));
    // Followed as typed, the link leads where it points.
    platform::output_file typed;
    ASSERT_TRUE(typed.open("lnk/Y"));
    ASSERT_TRUE(typed.commit());
    EXPECT_TRUE(fs::exists("real/Y"));
    fs::current_path(before);
}

}  // namespace
