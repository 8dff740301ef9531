#include "zema-s/outputs.h"

#include <cerrno>

#include "platform/files_test_folder.h"

namespace {

using zema_s::run_files;

class RunFilesTest : public FilesTest {
  protected:
    // Opens the three outputs in the test folder and writes a short run into them.
    void open_and_write(run_files& files) {
        ASSERT_EQ(files.open(dir_.string() + "/"), nullptr);
        files.write_headers(1, 7, 4, 3);
        files.write_start(1, 7);
        files.write_digit(1);
        files.write_step(10, 7, 4);
        files.write_address(2);
    }
    // The three files as they stand, "-" for one that is not there.
    std::string set() const {
        std::string all;
        for (const char* name : {zema_s::RFR_DIGITS, zema_s::RFR_FRACTIONS,
                                 zema_s::RF_ADDRESSES}) {
            all += fs::exists(dir_ / name) ? slurp(path(name)) : "-";
            all += '|';
        }
        return all;
    }
};

// Another run's set placed while this run was under way wins whole: a name that changed
// since the start stops all three, not just the files from that one on.
TEST_F(RunFilesTest, ANameTakenSinceTheStartPlacesNoneOfTheThree) {
    struct row {
        const char* old_set;     // the files there when the run starts ("" none)
        const char* taken;       // the name another writer gives a new file meanwhile
        int stopped_at;
    } rows[] = {
        {"", zema_s::RF_ADDRESSES, 2},
        {"", zema_s::RFR_FRACTIONS, 1},
        {"old", zema_s::RFR_DIGITS, 0},
        {"old", zema_s::RF_ADDRESSES, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.old_set) + " " + r.taken);
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        if (*r.old_set != '\0') {
            for (const char* name : {zema_s::RFR_DIGITS, zema_s::RFR_FRACTIONS,
                                     zema_s::RF_ADDRESSES})
                put(path(name), r.old_set);
        }
        run_files files;
        open_and_write(files);
        const std::string other = path("other");
        put(other, "another run's");
        fs::rename(other, dir_ / r.taken);
        const std::string before = set();

        const run_files::outcome done = files.commit();
        EXPECT_TRUE(done.written);
        EXPECT_EQ(done.placed, 0);
        EXPECT_EQ(done.stopped_at, r.stopped_at);
        EXPECT_EQ(done.error, EEXIST);
        EXPECT_EQ(set(), before);
        EXPECT_EQ(entries(), *r.old_set != '\0' ? 3u : 1u);  // no temporary left
    }
}

TEST_F(RunFilesTest, NamesAsTheyWerePlaceAllThree) {
    put(path(zema_s::RFR_DIGITS), "old");
    run_files files;
    open_and_write(files);
    const run_files::outcome done = files.commit();
    EXPECT_EQ(done.placed, 3);
    EXPECT_EQ(done.stopped_at, 3);
    EXPECT_EQ(slurp(path(zema_s::RFR_DIGITS)), "1");
    EXPECT_EQ(entries(), 3u);
}

}  // namespace
