#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Links of another user (nobody's, here) in the folder: the files the runs write are
// reached through the user's own links only, and judged on what was opened.
TEST_F(FilesTest, AnotherUsersLinkIsNeverFollowedToALogOrOutput) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    const uid_t nobody = 65534;
    const auto target = path("MINE");
    put(target, "mine\r\n");
    ::chmod(target.c_str(), 0600);
    const auto link = path("KRY.LOG");
    ASSERT_EQ(::symlink("MINE", link.c_str()), 0);

    // The user's own link is followed.
    {
        platform::record_log r;
        ASSERT_TRUE(r.open(link, 0600));
        EXPECT_FALSE(r.shared());
        EXPECT_TRUE(r.append("own\n"));
    }
    ASSERT_EQ(::lchown(link.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    platform::record_log r;
    errno = 0;
    EXPECT_FALSE(r.open(link, 0600));
    EXPECT_EQ(errno, ELOOP);
    platform::text_log t;
    EXPECT_FALSE(t.open(link, 0600, platform::log_made::by_first_append));
    EXPECT_EQ(errno, ELOOP);

    // Planted after the open, while the log was still to be made by the first record.
    const auto late = path("LATE.LOG");
    platform::record_log made_late;
    ASSERT_TRUE(made_late.open(late, 0600));
    ASSERT_EQ(::symlink("MINE", late.c_str()), 0);
    ASSERT_EQ(::lchown(late.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(made_late.append("lost\n"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(slurp(target), "mine\r\nown\r\n");

    // A device reached through another user's link is no output either.
    const auto dev = path("DEV");
    ASSERT_EQ(::symlink("/dev/null", dev.c_str()), 0);
    platform::output_file own_dev;
    ASSERT_TRUE(own_dev.open(dev));
    EXPECT_TRUE(own_dev.direct());
    EXPECT_FALSE(own_dev.shared());
    own_dev.abandon();
    ASSERT_EQ(::lchown(dev.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    platform::output_file foreign_dev;
    EXPECT_FALSE(foreign_dev.open(dev));
    EXPECT_EQ(errno, ELOOP);

    // Another user's pipe, or file to be replaced, is told as shared.
    const auto pipe = path("PIPE");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::chown(pipe.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    const auto theirs = path("THEIRS");
    put(theirs, "x");
    ASSERT_EQ(::chown(theirs.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    for (const auto& name : {pipe, theirs}) {
        platform::output_file f;
        ASSERT_TRUE(f.open(name)) << name;
        EXPECT_TRUE(f.shared()) << name;
    }
    ::close(reader);
}

TEST_F(FilesTest, ARunRecordIsJudgedOnItselfNeverThroughALink) {
    const auto log = path("STAT.LOG");
    put(log, "earlier\r\nmore\r\n");
    ::chmod(log.c_str(), 0600);
    // A file of this user's that holds a small number, reached by a link.
    put(path("ZERO"), "0\n");
    ASSERT_EQ(::symlink("ZERO", (log + ".run").c_str()), 0);
    platform::text_log t;
    ASSERT_TRUE(t.open(log));
    EXPECT_TRUE(t.close());
    EXPECT_EQ(slurp(log), "earlier\r\nmore\r\n");
    EXPECT_EQ(slurp(path("ZERO")), "0\n");

    if (::geteuid() != 0) return;
    // Another user's record cuts nothing, and the run still writes its lines.
    fs::remove(log + ".run");
    put(log + ".run", "0\n");
    ASSERT_EQ(::chown((log + ".run").c_str(), 65534, static_cast<gid_t>(-1)), 0);
    ASSERT_TRUE(t.open(log));
    ASSERT_TRUE(t.write("next\n", 5));
    EXPECT_TRUE(t.close());
    EXPECT_EQ(slurp(log), "earlier\r\nmore\r\nnext\r\n");
}

TEST_F(FilesTest, AFileSetAsideGoesWithTheNextRunUnlessALiveRunHoldsIt) {
    const auto name = path("A.TXT");
    put(name, "plain");
    const auto aside = platform::rename_aside(name, ".overwritten-");
    ASSERT_TRUE(aside);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(slurp(*aside), "plain");
    EXPECT_EQ(aside->size(), name.size() + std::strlen(".overwritten-") + 6);

    // Held by a live run: it stays.
    const int held = ::open(aside->c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    put(path("B.TXT.overwritten-"), "no tail: the user's");
    put(path("C.TXT.overwritten-abcdefg"), "a longer tail: the user's");
    platform::remove_leftovers(path("X"), ".overwritten-");
    EXPECT_TRUE(fs::exists(*aside));
    ::close(held);

    // Back under its name when it may; never over a file that took the name meanwhile.
    put(name, "new");
    EXPECT_FALSE(platform::rename_back(*aside, name));
    EXPECT_EQ(errno, EEXIST);
    fs::remove(name);
    ASSERT_TRUE(platform::rename_back(*aside, name));
    EXPECT_EQ(slurp(name), "plain");

    // Left by a killed run: it goes, and nothing else does.
    const auto left = platform::rename_aside(name, ".overwritten-");
    ASSERT_TRUE(left);
    platform::remove_leftovers(path("X"), ".overwritten-");
    EXPECT_FALSE(fs::exists(*left));
    EXPECT_EQ(entries(), 2u);
}

// A signal takes this run's lines back from every log it holds, however long the log's
// name: a log made for the run goes, one that was there is cut back to what it held,
// and neither keeps a record of the run.
TEST_F(FilesTest, ASignalTakesBackTheLinesOfLogsWithLongNames) {
    const std::string folder = path(std::string(200, 'f').c_str());
    fs::create_directory(folder);
    const std::string made = folder + "/" + std::string(100, 'm') + ".LOG";
    const std::string found = folder + "/" + std::string(100, 'e') + ".LOG";
    put(found, "earlier\r\n");
    ::chmod(found.c_str(), 0600);
    ASSERT_GT(made.size(), 300u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::text_log mine, theirs;
        if (!mine.open(made, 0600, platform::log_made::by_first_append) || !theirs.open(found))
            ::_exit(2);
        if (!mine.write("mine\n", 5) || !theirs.write("mine\n", 5)) ::_exit(3);
        if (!mine.flush() || !theirs.flush()) ::_exit(4);
        if (!fs::exists(made + ".run") || !fs::exists(found + ".run")) ::_exit(5);
        std::raise(SIGTERM);
        ::_exit(6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_FALSE(fs::exists(made + ".run"));
    EXPECT_EQ(slurp(found), "earlier\r\n");
    EXPECT_FALSE(fs::exists(found + ".run"));
}

}  // namespace
