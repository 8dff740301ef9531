/*
 * Checks on a POSIX system that current_directory reports the root as "/" and a current directory
 * by its path, and gives no value once that directory is removed; the starting directory is
 * restored at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/directory.h"

namespace {

TEST(CurrentDirectory, RootEndsInItsSeparatorAndAGoneDirectoryIsUnknown) {
    const auto here = std::filesystem::current_path();
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(platform::current_directory(), std::optional<std::string>("/"));

    const auto gone = std::filesystem::temp_directory_path() /
                      ("platform_test_gone_" + std::to_string(::getpid()));
    std::filesystem::create_directory(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    EXPECT_EQ(platform::current_directory(), std::optional<std::string>(gone.string()));
    std::filesystem::remove(gone);
    // The working directory still refers to the removed directory, which has no path left to
    // report.
    EXPECT_EQ(platform::current_directory(), std::nullopt);
    ASSERT_EQ(::chdir(here.c_str()), 0);
}

}  // namespace
