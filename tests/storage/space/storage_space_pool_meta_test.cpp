// The pool metadata store on a file standing in for the reserved logical volume: whole
// images compared byte for byte, and the deletion of a pool volume with fake LVM tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "space_lock_keys.hpp"
#include "velm/space_meta.h"
#include "vlib/error.h"
#include "vlib/szhash.h"

using velmtest::FakePrograms;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Checks the store that maps keys to values in a pool's reserved volume, by writing an exact
// image, running an operation and comparing the bytes that result. An image is a header with a
// count, followed by records of fixed size; deleting marks a record free, and adding fills the
// first free one again. Changes go through an open handle and its table of operations, while
// look-ups and deletions also have forms that take the group's path. The second fixture adds fake
// LVM programs and a semaphore lock, to check that removing a volume removes its record too, in
// that order.
const char *kArea = "/dev/vg1/velm_vg_reserved_area";
// This key marks a free record. For that reason it can be neither added nor looked up as an
// ordinary key.
const char *kFree = "@deleted";

std::string Field(const std::string &text, size_t width)
{
    std::string f = text.substr(0, width);
    f.resize(width, '\0');
    return f;
}

// Shifting fixes the byte order on any host: 150 becomes 0, 0, 0, 0x96.
std::string Be32(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

/* An area image: header, then records {key, value}. */
std::string Image(uint32_t count, const std::vector<std::pair<std::string, std::string>> &records,
                  uint32_t version = 1, const std::string &magic = "VELMARIS_POOL_META_SUPER_BLOCK")
{
    // The count is passed apart from the records, because it covers live records only and because
    // some tests need it to disagree with what follows.
    std::string img = Field(magic, 64) + Be32(version) + Be32(count);
    for (const auto &r : records)
        img += Field(r.first, 1024) + Field(r.second, 1024);
    return img;
}

class PoolMeta : public ::testing::Test {
protected:
    void Put(const std::string &img) { sb.Write(kArea, img); }
    std::string Area() const { return sb.Read(kArea); }

    /* Opens the store read-write and runs one operation of the table. */
    int Run(const std::function<int(POOL_META *, const POOL_META_OPERATORS &)> &op)
    {
        // The value -100 stands for a failed open and cannot be mistaken for an operation's own
        // -1, 0 or 1. The store is closed whether or not the operation succeeded.
        POOL_META meta;
        POOL_META_OPERATORS ops;
        if (VELMSpacePoolMetaOpen("/dev/vg1", O_RDWR, &meta, &ops) != 0)
            return -100;
        int rc = op(&meta, ops);
        EXPECT_EQ(VELMSpacePoolMetaClose(&meta), 0);
        return rc;
    }

    Sandbox sb;
};

TEST_F(PoolMeta, AddPlacesRecordsAndRefusesWhatCannotBeStored)
{
    // A text of 1024 characters would fill the whole field and leave no byte for its terminator,
    // so adding it is refused.
    const std::string big(1024, 'k');
    // Reusing a free record must raise the count and overwrite the old value up to the end of its
    // field. With [A, free, B] and count 2, adding K gives [A, K, B] and count 3. The duplicate
    // behind a free record shows that the whole store is searched before the free place is used.
    const struct {
        const char *label;
        std::string before;
        std::string key, value;
        int result, err;
        std::string after;  // empty: unchanged
    } cases[] = {
        {"empty store", Image(0, {}), "volume_1", "v1", 0, 0, Image(1, {{"volume_1", "v1"}})},
        {"after the live ones", Image(1, {{"A", "a"}}), "K", "k", 0, 0, Image(2, {{"A", "a"}, {"K", "k"}})},
        {"into the first free record", Image(2, {{"A", "a"}, {kFree, "old value"}, {"B", "b"}}), "K", "k",
         0, 0, Image(3, {{"A", "a"}, {"K", "k"}, {"B", "b"}})},
        {"duplicate", Image(1, {{"A", "a"}}), "A", "x", -1, 0x2100, ""},
        {"duplicate behind a free record", Image(1, {{kFree, "z"}, {"A", "a"}}), "A", "x", -1, 0x2100, ""},
        {"key too long", Image(0, {}), big, "v", -1, VLIB_ERR_BAD_PARAM, ""},
        {"value too long", Image(0, {}), "K", big, -1, VLIB_ERR_BAD_PARAM, ""},
        {"free-record key", Image(0, {}), kFree, "v", -1, VLIB_ERR_BAD_PARAM, ""},
    };
    for (const auto &c : cases) {
        Put(c.before);
        VLIBCErrSet(0);
        int rc = Run([&](POOL_META *m, const POOL_META_OPERATORS &ops) {
            int r = ops.PoolMetaAdd(m, c.key.c_str(), c.value.c_str());
            if (r == 0) {
                // A successful add leaves the handle at 72, which is 64 + 4 + 4, the start of the
                // first record, so another operation on the same handle sees the whole store.
                EXPECT_EQ(lseek(m->fd, 0, SEEK_CUR), 72) << c.label;
            }
            return r;
        });
        EXPECT_EQ(rc, c.result) << c.label;
        if (c.err) {
            EXPECT_EQ(VLIBCErrGet(), c.err) << c.label;
        }
        // Comparing the whole area proves that a refused add wrote nothing, neither to a record
        // nor to the count.
        EXPECT_EQ(Area(), c.after.empty() ? c.before : c.after) << c.label;
    }
}

TEST_F(PoolMeta, LookupsWalkLiveRecordsOnly)
{
    // count 2 over [A, free, B, C]: C lies beyond the live records and is never seen.
    Put(Image(2, {{"A", "iscsi_12"}, {kFree, "ghost"}, {"B", "b"}, {"C", "c"}}));
    char buf[64];
    // A query goes by key or by value and returns the other half. Size 4 turns iscsi_12 into "isc"
    // plus the terminator, and the cut still counts as found.
    const struct {
        POOL_META_QUERY query;
        int size, result;
        const char *text;
    } cases[] = {
        {{"B", nullptr}, 64, 1, "b"},
        {{"A", nullptr}, 4, 1, "isc"},
        {{nullptr, "b"}, 64, 1, "B"},
        {{"B", "iscsi_12"}, 64, 1, "b"},  // the key wins
        {{"C", nullptr}, 64, 0, ""},
        {{kFree, nullptr}, 64, 0, ""},
        {{nullptr, "ghost"}, 64, 0, ""},
        {{nullptr, nullptr}, 64, 0, ""},
    };
    for (const auto &c : cases) {
        // The buffer is emptied first, so the text check below also shows that a miss leaves
        // nothing in it.
        buf[0] = '\0';
        EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &c.query, buf, c.size), c.result)
            << (c.query.szKey ? c.query.szKey : "-") << (c.query.szValue ? c.query.szValue : "-");
        EXPECT_STREQ(buf, c.text);
    }
    VLIBCErrSet(0);
    POOL_META_QUERY q = {"A", nullptr};
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &q, buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);

    PVLIB_SZHASH map = VLIBCSzHashAlloc(1024);
    ASSERT_EQ(VELMSpacePoolMetaEnum("/dev/vg1", &map), 0);
    // Only A and B are entered; the free record and C, beyond the count, are passed over.
    EXPECT_EQ(map->nItems, 2);
    EXPECT_STREQ(VLIBCSzHashGetValue(map, "A"), "iscsi_12");
    EXPECT_STREQ(VLIBCSzHashGetValue(map, "B"), "b");
    VLIBCSzHashFree(map);
}

TEST_F(PoolMeta, EmptyStoreAndFieldsWithoutEnd)
{
    Put(Image(0, {}));
    PVLIB_SZHASH map = VLIBCSzHashAlloc(1024);
    // An entry present beforehand shows that the enumeration adds to the caller's map without
    // clearing it.
    VLIBCSzHashSetValue(&map, "kept", "1");
    ASSERT_EQ(VELMSpacePoolMetaEnum("/dev/vg1", &map), 0);
    EXPECT_EQ(map->nItems, 1);
    char buf[8];
    POOL_META_QUERY q = {"kept", nullptr};
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &q, buf, sizeof(buf)), 0);

    // A key filling its whole field is read within it, never beyond into the value.
    const std::string full(1024, 'k');
    Put(Image(1, {{full, "value"}}));
    ASSERT_EQ(VELMSpacePoolMetaEnum("/dev/vg1", &map), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(map, full.c_str()), "value");
    VLIBCSzHashFree(map);
}

TEST_F(PoolMeta, StoresLongerThanOneReadAndCutRecords)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < 150; i++)
        records.push_back({"volume_" + std::to_string(i), "space_" + std::to_string(i)});
    // One of the 150 records is free, which leaves the count of 149 used below. At 2048 bytes each
    // they exceed 300,000 bytes in all.
    records[70].first = kFree;
    Put(Image(149, records));
    char buf[32];
    POOL_META_QUERY last = {"volume_149", nullptr}, byValue = {nullptr, "space_100"};
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &last, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "space_149");
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &byValue, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "volume_100");
    // An update returns the number of records it changed, here one that lies behind the free
    // record.
    EXPECT_EQ(Run([](POOL_META *m, const POOL_META_OPERATORS &ops) { return ops.PoolMetaUpdate(m, "volume_90", "new"); }),
              1);
    EXPECT_EQ(Run([&](POOL_META *m, const POOL_META_OPERATORS &ops) {
                  // Unlike adding, a look-up leaves the handle just after the record it found.
                  // Asking for volume_1 next works because it follows volume_0.
                  EXPECT_EQ(ops.PoolMetaGet(m, "volume_0", buf, sizeof(buf)), 1);
                  return ops.PoolMetaGet(m, "volume_1", buf, sizeof(buf));
              }),
              1)
        << "a second look-up goes on after the record the first one found";
    records[90].second = "new";
    // The extra 2048 bytes stand where the next record will go. K takes free place 70 and brings
    // the count to 150, then L overwrites the tail and makes it 151.
    Put(Image(149, records) + Field("tail", 2048));
    records[70].first = "K";
    records[70].second = "k";
    records.push_back({"L", "l"});
    EXPECT_EQ(Run([](POOL_META *m, const POOL_META_OPERATORS &ops) { return ops.PoolMetaAdd(m, "K", "k"); }), 0);
    EXPECT_EQ(Run([](POOL_META *m, const POOL_META_OPERATORS &ops) { return ops.PoolMetaAdd(m, "L", "l"); }), 0);
    EXPECT_EQ(Area(), Image(151, records)) << "the free record, then after the live ones";

    const struct {
        const char *label;
        size_t cut;  // bytes of the last record left
        int ret;
    } cuts[] = {{"in the key", 10, 10}, {"in the value", 1024 + 20, 20}, {"at the record's start", 0, 0}};
    for (const auto &c : cuts) {
        std::string img = Image(151, records);
        // The image is cut inside L, the last record. Leaving 1024 + 20 bytes keeps its key whole,
        // so the read of the value is the one that falls short, by returning 20.
        Put(img.substr(0, img.size() - 2048 + c.cut));
        LogCapture log;
        // This look-up ends at volume_149, before the damage, and so still succeeds. A key that is
        // not there has to be sought up to the cut record, and that must give an error and not
        // "not found".
        EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &last, buf, sizeof(buf)), 1) << c.label;
        POOL_META_QUERY missing = {"none", nullptr};
        EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &missing, buf, sizeof(buf)), -1) << c.label;
        EXPECT_TRUE(log.Contains("Failed to velm-block string: ret = " + std::to_string(c.ret) +
                                 "(total should be 1024)"))
            << c.label << log.All();
        EXPECT_TRUE(log.Contains("failed to read meta from /dev/vg1/velm_vg_reserved_area")) << log.All();
    }
}

TEST_F(PoolMeta, DeleteLeavesATombstoneAndUpdateReplacesTheValue)
{
    Put(Image(3, {{"A", "a"}, {"B", "b"}, {"C", "c"}}));
    EXPECT_EQ(Run([](POOL_META *m, const POOL_META_OPERATORS &ops) { return ops.PoolMetaUpdate(m, "B", "new"); }),
              1);
    EXPECT_EQ(Area(), Image(3, {{"A", "a"}, {"B", "new"}, {"C", "c"}}));
    EXPECT_EQ(Run([](POOL_META *m, const POOL_META_OPERATORS &ops) { return ops.PoolMetaUpdate(m, "Z", "z"); }),
              0);
    // Deleting replaces the key and lowers the count, but the old value stays in place and the
    // other records do not move.
    EXPECT_EQ(VELMSpacePoolMetaDelete("/dev/vg1", "A"), 0);
    EXPECT_EQ(Area(), Image(2, {{kFree, "a"}, {"B", "new"}, {"C", "c"}}));
    EXPECT_EQ(VELMSpacePoolMetaDelete("/dev/vg1", "A"), 0) << "not found is no failure";
    // The second delete must not lower the count again, or a live record would drop out of reach.
    EXPECT_EQ(Area(), Image(2, {{kFree, "a"}, {"B", "new"}, {"C", "c"}}));
    char buf[8];
    POOL_META_QUERY q = {"A", nullptr};
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &q, buf, sizeof(buf)), 0);
    // C is the third record while the count is 2. It is still found because free records are
    // skipped without being counted.
    q.szKey = "C";
    EXPECT_EQ(VELMSpacePoolMetaGet("/dev/vg1", &q, buf, sizeof(buf)), 1);
}

TEST_F(PoolMeta, OpenRefusesOtherStoresAndLongPaths)
{
    const struct {
        const char *label;
        std::string img;
    } cases[] = {
        {"magic", Image(0, {}, 1, "SOMETHING_ELSE")},
        {"version 2", Image(0, {}, 2)},
        {"short header", Image(0, {}).substr(0, 70)},
    };
    for (const auto &c : cases) {
        Put(c.img);
        POOL_META meta;
        POOL_META_OPERATORS ops;
        EXPECT_EQ(VELMSpacePoolMetaOpen("/dev/vg1", O_RDONLY, &meta, &ops), -1) << c.label;
        // A failed open leaves -1 in the handle, so the close that follows reports an error and
        // cannot touch some other descriptor.
        EXPECT_EQ(meta.fd, -1) << c.label;
        EXPECT_EQ(VELMSpacePoolMetaClose(&meta), -1);
    }
    POOL_META meta;
    POOL_META_OPERATORS ops;
    VLIBCErrSet(0);
    // The group path has 245 characters, and the name of the reserved area brings it to 267.
    std::string longVg = "/dev/" + std::string(240, 'v');
    EXPECT_EQ(VELMSpacePoolMetaOpen(longVg.c_str(), O_RDONLY, &meta, &ops), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpacePoolMetaOpen(nullptr, O_RDONLY, &meta, &ops), -1);
    EXPECT_EQ(VELMSpacePoolMetaOpen("/dev/vg9", O_RDONLY, &meta, &ops), -1) << "no area";
}

class PoolLvDelete : public PoolMeta {
protected:
    PoolLvDelete()
    {
        sb.Mkdir("/var/log");
        fakes.Install("/sbin/lvremove");
        fakes.Install("/bin/rm");
        // The fake dmsetup prints a message and exits with 1, but the tests expect it never to be
        // called.
        fakes.Install("/sbin/dmsetup", {{"*", "dmsetup said this\n", 1, ""}});
        Put(Image(3, {{"volume_1", "one"}, {"volume_2", "two"}, {"volume_3", "three"}}));
        // The result is only stored here, because a fatal assertion cannot be used in a
        // constructor; SetUp checks it.
        reserved_ = velmtest::SpaceLockFilesReserve(sb);
    }
    // Semaphore sets live in the kernel and outlast both the process and the sandbox's files, so
    // they are removed explicitly.
    ~PoolLvDelete() override { velmtest::SpaceLockSetsRemove(sb); }
    void SetUp() override { ASSERT_TRUE(reserved_) << "no free lock keys"; }
    // The flags are 0, so this finds an existing set and never creates one. A negative result
    // therefore means that nobody has made the lock.
    int LockSet() const { return semget(ftok(sb.Path("/tmp/space/lock/action_lvm_vg.lock").c_str(), 0), 1, 0); }
    int LockValue() const { return semctl(LockSet(), 0, GETVAL); }
    FakePrograms fakes{sb};
    bool reserved_ = false;
};

TEST_F(PoolLvDelete, RemovesTheVolumeAndItsRecordUnderTheLock)
{
    ASSERT_EQ(VELMSpacePoolLvDelete("/dev/vg1", "volume_3"), 0);
    // The fake records its arguments, which show the full path inside the sandbox.
    EXPECT_EQ(fakes.Calls("/sbin/lvremove"),
              (std::vector<std::vector<std::string>>{{"-f", sb.Path("/dev/vg1/volume_3")}}));
    EXPECT_TRUE(fakes.Calls("/bin/rm").empty());
    EXPECT_TRUE(fakes.Calls("/sbin/dmsetup").empty());
    EXPECT_EQ(Area(), Image(2, {{"volume_1", "one"}, {"volume_2", "two"}, {kFree, "three"}}));
    EXPECT_EQ(LockValue(), 1) << "taken and given back";

    // A full path names the same volume by its last component.
    ASSERT_EQ(VELMSpacePoolLvDelete("/dev/vg1", "/dev/vg1/volume_1"), 0);
    EXPECT_EQ(fakes.Calls("/sbin/lvremove").back(),
              (std::vector<std::string>{"-f", sb.Path("/dev/vg1/volume_1")}));
    // The count falls to 1 and the surviving record keeps its place between the two free ones.
    EXPECT_EQ(Area(), Image(1, {{kFree, "one"}, {"volume_2", "two"}, {kFree, "three"}}));
}

// A volume lvremove did not remove is still there: its device and its record (an iSCSI
// volume's names its target) stay.
TEST_F(PoolLvDelete, FailedRemovalKeepsTheDeviceAndTheRecord)
{
    // Installing the program again replaces its answer: every call now ends with exit status 5.
    fakes.Install("/sbin/lvremove", {{"*", "", 5, ""}});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpacePoolLvDelete("/dev/vg1", "volume_2"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_TRUE(fakes.Calls("/bin/rm").empty());
    EXPECT_TRUE(fakes.Calls("/sbin/dmsetup").empty());
    EXPECT_EQ(Area(), Image(3, {{"volume_1", "one"}, {"volume_2", "two"}, {"volume_3", "three"}}));
    // The lock must be given back on the failure path as well, or the next operation on a volume
    // group would wait for it.
    EXPECT_EQ(LockValue(), 1);
}

TEST_F(PoolLvDelete, VolumeRemovedIsReportedRemovedThoughItsStoreCannotBeOpened)
{
    // The wrong magic makes the open fail after lvremove has already run. The volume is gone by
    // then, so the call returns 0 and the record it could not delete is only logged.
    Put(Image(0, {}, 1, "BROKEN"));
    LogCapture log;
    EXPECT_EQ(VELMSpacePoolLvDelete("/dev/vg1", "volume_1"), 0);
    EXPECT_EQ(fakes.Calls("/sbin/lvremove"),
              (std::vector<std::vector<std::string>>{{"-f", sb.Path("/dev/vg1/volume_1")}}));
    EXPECT_TRUE(log.Contains("failed to delete meta of lv 'volume_1' of space: /dev/vg1")) << log.All();
    EXPECT_EQ(LockValue(), 1);
}

TEST_F(PoolLvDelete, UnsafeNamesRunNothing)
{
    // Each pair is a group path and a volume name. The group must be a single component directly
    // under /dev/, and the volume's last component must be a real name, not empty, "." or "..".
    const std::pair<const char *, const char *> cases[] = {
        {"/dev/vg1", ""},      {"/dev/vg1", "."},        {"/dev/vg1", "/dev/vg1/.."},
        {"/dev/vg1", "x/"},    {"/dev/../etc", "lv"},    {"/dev/vg1/sub", "lv"},
        {"vg1", "lv"},         {"/dev/", "lv"},          {"/devices/vg1", "lv"},
    };
    for (const auto &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpacePoolLvDelete(c.first, c.second), -1) << c.first << " " << c.second;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    EXPECT_EQ(VELMSpacePoolLvDelete(nullptr, "lv"), -1);
    EXPECT_TRUE(fakes.Calls("/sbin/lvremove").empty());
    EXPECT_TRUE(fakes.Calls("/bin/rm").empty());
    // The names are checked before the lock is touched, so not even its semaphore set exists.
    EXPECT_LT(LockSet(), 0) << "no lock taken";
}

}  // namespace
