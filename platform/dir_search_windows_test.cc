/*
 * Tests platform::find_entries and platform::is_directory on Windows against a scratch folder that
 * SetUp builds before each test and TearDown removes after it. The folder holds files of known
 * sizes and attributes, accented and non-BMP names, and a subfolder with one file. Each test turns
 * the result into text with describe or names and compares that text with a fixed string. TearDown
 * also deletes "hs" and "link", which single tests add. Tests that rely on hidden bits under wine,
 * or on the right to make links, skip themselves when the system cannot provide these.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/dir_search.h"
#include "platform/wide.h"

namespace {

using platform::found_entry;

// An entry as the cases below write it: name, the letters D R H S A of the bits set,
// size, and a * when no date is known.
std::string describe(const found_entry& e) {
    // Letters follow the order of the table below, so a read-only archive file reads "RA" and a
    // folder reads "D".
    std::string text = e.name + ' ';
    const std::pair<std::uint8_t, char> bits[] = {
        {platform::attr_directory, 'D'}, {platform::attr_read_only, 'R'},
        {platform::attr_hidden, 'H'},    {platform::attr_system, 'S'},
        {platform::attr_label, 'V'},     {platform::attr_archive, 'A'}};
    for (const auto& [bit, letter] : bits)
        if (e.attribute & bit) text += letter;
    text += ' ' + std::to_string(e.size);
    // A date of 0 is the only case marked with "*".
    if (e.date == 0) text += " *";
    return text + "\n";
}

std::string names(const std::optional<std::vector<found_entry>>& found) {
    // Nothing found and an unreadable folder differ: an empty list gives "", a missing result
    // gives this text.
    if (!found) return "(cannot be read)";
    std::string text;
    for (const found_entry& e : *found) text += e.name + " ";
    return text;
}

// CREATE_ALWAYS truncates any earlier file of that name, then size bytes of 'x' are written, so
// the listed size equals size.
void make_file(const std::wstring& path, std::size_t size, DWORD attributes = 0) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string bytes(size, 'x');
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    ::CloseHandle(h);
    // The attributes are set after the handle is closed, so a read-only bit cannot stand in the
    // way of the write; 0 leaves the file as created.
    if (attributes != 0) ::SetFileAttributesW(path.c_str(), attributes);
}

// Wine keeps the hidden and system bits only where the file system takes extended
// attributes; Windows always does.
bool running_on_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Only wine's ntdll exports wine_get_version, so finding that export tells wine from Windows.
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class FindEntriesWindows : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id in the folder name keeps test processes that run at the same time apart.
        home_ = std::wstring(temp) + L"dir_search_test_" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(home_.c_str(), nullptr);
        make_file(home_ + L"\\a.txt", 5);
        make_file(home_ + L"\\B.TXT", 3);
        // Read-only together with archive checks that two letters are both shown, as "RA".
        make_file(home_ + L"\\ro.txt", 2, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        make_file(home_ + L"\\Makefile", 0);
        make_file(home_ + L"\\\u00E9t\u00E9.txt", 6);
        make_file(home_ + L"\\\U0001F600.txt", 7);  // a name outside the BMP
        ::CreateDirectoryW((home_ + L"\\sub").c_str(), nullptr);
        make_file(home_ + L"\\sub\\inner.txt", 9);
    }
    void TearDown() override {
        ::SetFileAttributesW((home_ + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        // Names that a test never made simply fail to delete, which is ignored.
        for (const wchar_t* name :
             {L"a.txt", L"B.TXT", L"ro.txt", L"Makefile", L"\u00E9t\u00E9.txt", L"\U0001F600.txt",
              L"sub\\inner.txt", L"hs", L"link"})
            ::DeleteFileW((home_ + L"\\" + name).c_str());
        ::RemoveDirectoryW((home_ + L"\\sub").c_str());
        ::RemoveDirectoryW(home_.c_str());
    }
    // find_entries takes UTF-8 paths, so the wide folder name is narrowed for each call.
    std::string home() const { return platform::narrow(home_); }

    std::wstring home_;
};

TEST_F(FindEntriesWindows, AttributesSizesAndUtf8Names) {
    std::string listed;
    // The expected text pins the order: ordinal, with upper case before lower case and the
    // multi-byte names last. It also pins that new files carry the archive bit and that folders
    // carry none.
    const auto found = platform::find_entries(home(), "*.*");
    ASSERT_TRUE(found);
    for (const found_entry& e : *found) listed += describe(e);
    EXPECT_EQ(listed,
              ". D 0\n"
              ".. D 0\n"
              "B.TXT A 3\n"
              "Makefile A 0\n"
              "a.txt A 5\n"
              "ro.txt RA 2\n"
              "sub D 0\n"  // a folder's size is 0
              "\xC3\xA9t\xC3\xA9.txt A 6\n"
              "\xF0\x9F\x98\x80.txt A 7\n");
    // The separator may be either, or already there.
    EXPECT_EQ(names(platform::find_entries(home() + "/sub", "*")), ". .. inner.txt ");
    // A trailing backslash gives the same listing as no separator.
    EXPECT_EQ(names(platform::find_entries(home() + "\\sub\\", "*")), ". .. inner.txt ");
}

TEST_F(FindEntriesWindows, PatternsMatchWhateverTheCase) {
    const struct {
        const char* pattern;
        const char* listed;
    } rows[] = {
        {"*.TXT", "B.TXT a.txt ro.txt \xC3\xA9t\xC3\xA9.txt \xF0\x9F\x98\x80.txt "},
        {"?.txt", "B.TXT a.txt \xF0\x9F\x98\x80.txt "},     // ? takes both UTF-16 units of one
        {"\xC3\x89T\xC3\x89.*", "\xC3\xA9t\xC3\xA9.txt "},  // ÉTÉ.* finds été.txt
        {"\xF0\x9F\x98\x80.*", "\xF0\x9F\x98\x80.txt "},
        {"MAKEFILE.*", "Makefile "},
        {"inner.txt", ""},  // entries of subfolders are not searched
    };
    // Streaming the pattern names the failing row in the test report.
    for (const auto& r : rows)
        EXPECT_EQ(names(platform::find_entries(home(), r.pattern)), r.listed) << r.pattern;
}

TEST_F(FindEntriesWindows, WhatCannotBeSearched) {
    // A missing folder and a plain file both give no result at all, not an empty list.
    EXPECT_EQ(names(platform::find_entries(home() + "\\missing", "*")), "(cannot be read)");
    EXPECT_EQ(names(platform::find_entries(home() + "\\a.txt", "*")), "(cannot be read)");
    EXPECT_TRUE(platform::is_directory(home()));
    EXPECT_TRUE(platform::is_directory(home() + "\\sub\\"));
    EXPECT_FALSE(platform::is_directory(home() + "\\a.txt"));
    EXPECT_FALSE(platform::is_directory(home() + "\\missing"));
    // The first three characters of the temp path are its drive root, such as "C:\", which has to
    // count as a folder.
    EXPECT_TRUE(platform::is_directory(platform::narrow(home_.substr(0, 3))));  // C:\ .
}

TEST_F(FindEntriesWindows, HiddenAndSystemBitsAsTheFileSystemKeepsThem) {
    make_file(home_ + L"\\hs", 1,
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    const DWORD kept = ::GetFileAttributesW((home_ + L"\\hs").c_str());
    // The test skips only under wine when the bit was dropped; on Windows it always goes on.
    if (running_on_wine() && !(kept & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system does not keep the hidden bit under wine";
    const auto found = platform::find_entries(home(), "hs");
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(describe(found->at(0)), "hs HSA 1\n");
}

TEST_F(FindEntriesWindows, LastWriteInLocalTime) {
    // 1994-03-09 14:05:08 here, whatever the zone and its summer time.
    SYSTEMTIME local{1994, 3, 0, 9, 14, 5, 8, 0};
    SYSTEMTIME utc{};
    // Converting with the zone's rules for that date means that find_entries, turning the time
    // back to local, must show 14:05:08 again.
    ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME written{};
    ASSERT_TRUE(::SystemTimeToFileTime(&utc, &written));
    const HANDLE h = ::CreateFileW((home_ + L"\\a.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
    ::CloseHandle(h);
    const auto found = platform::find_entries(home(), "a.txt");
    ASSERT_EQ(found->size(), 1u);
    // The DOS time packs hour<<11 | minute<<5 | seconds/2: 14<<11 + 5<<5 + 8/2 = 28672 + 160 + 4 =
    // 28836.
    EXPECT_EQ(found->at(0).time, 14 << 11 | 5 << 5 | 4);
    // The DOS date packs (year-1980)<<9 | month<<5 | day: 14<<9 + 3<<5 + 9 = 7168 + 96 + 9 = 7273.
    EXPECT_EQ(found->at(0).date, 14 << 9 | 3 << 5 | 9);
}

TEST_F(FindEntriesWindows, ALinkIsListedAsItself) {
    const std::wstring link = home_ + L"\\link";
    // Making a link needs a right that not every user has (and wine only says it did).
    if (!::CreateSymbolicLinkW(link.c_str(), L"a.txt",
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no symbolic link could be made here";
    const auto found = platform::find_entries(home(), "link");
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->at(0).size, 0u);  // the link's own, not the 5 bytes of a.txt
}

}  // namespace
