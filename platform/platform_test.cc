#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/directory.h"
#include "platform/ticks.h"

namespace {

TEST(Ticks, CountAboutEighteenPointTwoASecondFromMidnight) {
    EXPECT_EQ(platform::ticks_at(0), 0u);
    EXPECT_EQ(platform::ticks_at(1000), 18u);  // 18.2 ticks, truncated
    EXPECT_EQ(platform::ticks_at(10000), 182u);
    EXPECT_EQ(platform::ticks_at(3600000), 65543u);
    EXPECT_EQ(platform::ticks_at(86399999), platform::ticks_per_day - 1);
    EXPECT_LT(platform::bios_ticks(), platform::ticks_per_day);
}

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
    EXPECT_EQ(platform::current_directory(), std::nullopt);
    ASSERT_EQ(::chdir(here.c_str()), 0);
}

}  // namespace
