// Verdicts on cache files that outlive the process: a recorded identity spares the next
// process the check of the whole file, and only while the file is exactly what was recorded
// and the record is one that only root could have made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bdb_verify.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/bdb.h"
#include "vlib/bdb_verdict.hpp"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

class BdbVerdict : public ::testing::Test {
public:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        file = sb.Path("/tmp/.db.test");
        folder = sb.Path("/tmp/.db.verdict");
    }
    /* A closed cache of 600 records, some 40 pages. */
    void MakeFile()
    {
        unlink(file.c_str());
        VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR | O_CREAT, 0);
        ASSERT_NE(db, nullptr);
        for (int i = 0; i < 600; ++i) {
            char key[16];
            snprintf(key, sizeof(key), "key%05d", i);
            std::string value(200, (char)('a' + i % 26));
            ASSERT_EQ(VLIBCBdbSet(db, key, strlen(key), value.data(), value.size()), 0);
        }
        ASSERT_EQ(VLIBCBdbClose(db), 0);
    }
    /* Records the file as its builder does once it is written and closed. */
    int Record()
    {
        int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        int rc = fd >= 0 ? vlib::BdbVerdictRecord(fd) : -2;
        if (fd >= 0)
            close(fd);
        return rc;
    }
    /* The one record in the folder. */
    std::string RecordPath()
    {
        std::vector<std::string> names = sb.List("/tmp/.db.verdict");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : folder + "/" + names[0];
    }
    /* The whole-file checks an open of the file costs, -1 when it fails. */
    int ChecksOfOpen()
    {
        const int before = vlib::BdbChecksRun();
        VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR, 0);
        if (!db)
            return -1;
        VLIBCBdbClose(db);
        return vlib::BdbChecksRun() - before;
    }
    /* A change made through a handle of ours whose pages are not written yet: the file's
     * times still read as recorded, yet the next open checks it. */
    void ChangeThroughHandle(const std::function<int(VLIB_BDB *)> &change)
    {
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        VLIB_BDB *w = VLIBCBdbOpen(file.c_str(), O_RDWR, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(change(w), 0);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        ASSERT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the change is still in the handle";
        ASSERT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(ChecksOfOpen(), 1);
        VLIBCBdbClose(w);
    }
    void Clear()
    {
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(sb.Path("/tmp/moved"));
        unlink(sb.Path("/tmp/second").c_str());
        unlink(sb.Path("/outside").c_str());
    }

    Sandbox sb;
    std::string file, folder;
};

}  // namespace

// The record is trusted only when root made it, in a folder of root that no one else may
// write, reached without a link; any other counts as none and the file is checked.
TEST_F(BdbVerdict, ARecordCountsOnlyWhenOnlyRootCouldHaveMadeIt)
{
    const struct {
        const char *what;
        std::function<void(BdbVerdict &, const std::string &)> tamper;
        int checks;
    } cases[] = {
        {"as recorded", [](BdbVerdict &, const std::string &) {}, 0},
        {"no record", [](BdbVerdict &, const std::string &rec) { ASSERT_EQ(unlink(rec.c_str()), 0); }, 1},
        {"the record another user's",
         [](BdbVerdict &, const std::string &rec) { ASSERT_EQ(chown(rec.c_str(), velmtest::kOtherUser, 0), 0); }, 1},
        {"the record open to others' writes",
         [](BdbVerdict &, const std::string &rec) { ASSERT_EQ(chmod(rec.c_str(), 0666), 0); }, 1},
        {"the record of a second name",
         [](BdbVerdict &t, const std::string &rec) { ASSERT_EQ(link(rec.c_str(), t.sb.Path("/tmp/second").c_str()), 0); },
         1},
        {"the record a link to root's file of the same text",
         [](BdbVerdict &t, const std::string &rec) {
             velmtest::WriteHostFile(t.sb.Path("/outside"), velmtest::ReadHostFile(rec));
             ASSERT_EQ(unlink(rec.c_str()), 0);
             ASSERT_EQ(symlink(t.sb.Path("/outside").c_str(), rec.c_str()), 0);
         },
         1},
        {"the folder another user's",
         [](BdbVerdict &t, const std::string &) { ASSERT_EQ(chown(t.folder.c_str(), velmtest::kOtherUser, 0), 0); }, 1},
        {"the folder open to others' writes",
         [](BdbVerdict &t, const std::string &) { ASSERT_EQ(chmod(t.folder.c_str(), 0777), 0); }, 1},
        {"the folder a link to root's folder",
         [](BdbVerdict &t, const std::string &) {
             ASSERT_EQ(rename(t.folder.c_str(), t.sb.Path("/tmp/moved").c_str()), 0);
             ASSERT_EQ(symlink(t.sb.Path("/tmp/moved").c_str(), t.folder.c_str()), 0);
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        MakeFile();
        ASSERT_EQ(Record(), 0);
        c.tamper(*this, RecordPath());
        EXPECT_EQ(ChecksOfOpen(), c.checks);
    }
}

// Any change after the record makes the next open check the file: a change through a
// handle of ours even while its pages are not yet written back (its times may still read
// as recorded), any other write by the file's times, and a damaged file is refused; one
// damaged in place is removed with its record.
TEST_F(BdbVerdict, AFileChangedSinceItsRecordIsCheckedAgain)
{
    enum Damage { kWhole, kInPlace, kCopyMovedOver };
    auto damagedCopy = [](const std::string &bytes) {
        std::string out = bytes;
        out.replace(out.size() / 4096 / 2 * 4096, 4096, std::string(4096, '\0'));
        return out;
    };
    const struct {
        const char *what;
        std::function<void(BdbVerdict &)> change;
        Damage damage;
    } cases[] = {
        {"a value set through a handle, not yet written back",
         [](BdbVerdict &t) {
             t.ChangeThroughHandle([](VLIB_BDB *w) {
                 const std::string value(200, 'z');
                 return VLIBCBdbSet(w, "key00001", 8, value.data(), value.size());
             });
         },
         kWhole},
        {"a key deleted through a handle, not yet written back",
         [](BdbVerdict &t) { t.ChangeThroughHandle([](VLIB_BDB *w) { return VLIBCBdbDelete(w, "key00001", 8); }); },
         kWhole},
        {"a page zeroed in place, the modification time put back",
         [&](BdbVerdict &t) {
             usleep(50000);  // past a tick of the clock that stamps the file
             struct stat st;
             ASSERT_EQ(stat(t.file.c_str(), &st), 0);
             int fd = open(t.file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             const std::string bytes = damagedCopy(velmtest::ReadHostFile(t.file));
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(futimens(fd, times), 0);
             close(fd);
         },
         kInPlace},
        {"a damaged copy moved over it, the modification time put back",
         [&](BdbVerdict &t) {
             struct stat st;
             ASSERT_EQ(stat(t.file.c_str(), &st), 0);
             const std::string copy = t.file + ".copy";
             velmtest::WriteHostFile(copy, damagedCopy(velmtest::ReadHostFile(t.file)));
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
             ASSERT_EQ(rename(copy.c_str(), t.file.c_str()), 0);
         },
         kCopyMovedOver},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        MakeFile();
        ASSERT_EQ(Record(), 0);
        c.change(*this);
        if (c.damage != kWhole) {
            const int before = vlib::BdbChecksRun();
            EXPECT_EQ(VLIBCBdbOpen(file.c_str(), O_RDWR, 0), nullptr);
            EXPECT_EQ(VLIBCErrGet(), 0xB100);
            EXPECT_GT(vlib::BdbChecksRun() - before, 0);
        }
        if (c.damage == kInPlace)
            EXPECT_TRUE(sb.List("/tmp/.db.verdict").empty()) << "the removed file's record stays";
    }
}

// A record is made only of a file that no one but root can change and that no writer of
// ours has open (one that opened it could change it in the same tick of the clock as the
// recorded times).
TEST_F(BdbVerdict, NoRecordOfAFileOthersOrAnOpenWriterCanChange)
{
    const struct {
        const char *what;
        std::function<void(BdbVerdict &)> make;
    } cases[] = {
        {"a writer holds it open", [](BdbVerdict &) {}},
        {"another user's",
         [](BdbVerdict &t) { ASSERT_EQ(chown(t.file.c_str(), velmtest::kOtherUser, 0), 0); }},
        {"open to others' writes", [](BdbVerdict &t) { ASSERT_EQ(chmod(t.file.c_str(), 0646), 0); }},
        {"of two names",
         [](BdbVerdict &t) { ASSERT_EQ(link(t.file.c_str(), t.sb.Path("/tmp/second").c_str()), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        MakeFile();
        c.make(*this);
        VLIB_BDB *writer = strcmp(c.what, "a writer holds it open") == 0 ? VLIBCBdbOpen(file.c_str(), O_RDWR, 0) : nullptr;
        EXPECT_EQ(Record(), -1);
        if (writer)
            VLIBCBdbClose(writer);
        EXPECT_TRUE(sb.List("/tmp/.db.verdict").empty());
    }
}
