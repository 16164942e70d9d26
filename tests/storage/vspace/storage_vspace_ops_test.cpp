// The public layer operations over a recording implementation table, in the sandbox: what
// each layer is asked to do, in which order, and what the layer status file and its copy
// hold afterwards.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vspace_recording.hpp"

using velmtest::kVSpaceCopy;
using velmtest::kVSpaceStatus;
using velmtest::Sandbox;
using velmtest::VSpaceConf;
using velmtest::VSpaceRecorder;
using velmtest::VSpaceTestSpace;
using Lines = std::vector<std::string>;

namespace {

// A status line maps the array's UUID to one quoted list of NAME:device items, written from the
// bottom of the stack to the top, with the reference last. Tests also cut it with substr(3), so
// its key has to keep a three-character prefix before "-uuid".
const std::string kFcacheLine = "old-uuid=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\n";
// The same space with the snapshot origin between the array and the cache. Creating SNAPSHOT_ORG
// on kFcacheLine leads here, and deleting it leads back.
const std::string kStackLine =
    "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"
    "REFERENCE:/volume1\"\n";

// A file-level counter, because the request takes a plain function pointer that cannot carry the
// fixture. SetUp resets it so that counts do not leak between tests.
int gEvents = 0;
void CountEvent(SPACE_PROGRESS *)
{
    ++gEvents;
}

// Gives each test a fresh sandbox, a recording table and one space on /dev/md2 with the UUID
// old-uuid. Member order matters: rec is built from sb, and s points into ts, so both sb and ts
// must be declared before their users.
class VSpaceOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        // The copy of the status file is kept below this folder. The test of a failing copy relies
        // on that when it puts a plain file in its place.
        sb.Mkdir("/etc/space");
        rec.Install(table.data());
        // The error value outlives a call, so it is cleared here to keep one test from passing on
        // an error left by another.
        VLIBCErrSet(0);
        gEvents = 0;
    }
    // Starts a test from a given stack by writing both files alike, as a finished operation would
    // have left them. The layers themselves are not called for this.
    void Status(const std::string &text)
    {
        sb.Write(kVSpaceStatus, text);
        sb.Write(kVSpaceCopy, text);
    }
    // Checks the status file and its copy against the same text, so an operation that updates one
    // of them and forgets the other fails. Empty text means that no line is left.
    void ExpectFiles(const std::string &text)
    {
        EXPECT_EQ(sb.Read(kVSpaceStatus), text);
        EXPECT_EQ(sb.Read(kVSpaceCopy), text);
    }
    Sandbox sb;
    // Kept as a member so that a test can empty a single slot and install the table again, as the
    // missing Load case does.
    std::array<VSPACE_IMPLEMENT, 4> table = VSpaceRecorder::Table();
    VSpaceRecorder rec{sb};
    VSpaceTestSpace ts;
    SPACE_INFO *s = &ts.space;
    // Receives the device on top of the stack after an operation. Several failing calls fill it
    // too, since the caller still has to know what stands there.
    char out[128] = "";
};

// One long story in which each step starts from the files and the space the previous one left, so
// the steps cannot be reordered. rec.Clear() between them restarts both the call list and the
// operation numbering.
TEST_F(VSpaceOps, CacheThenOriginUnderItThenNewRaidUuidThenDeleteAll)
{
    // The cache over the bare space.
    ASSERT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_FCACHE, nullptr, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
    // The first five calls are the check that the create is allowed; it fetches and frees its own
    // configuration list. The create then fetches the list a second time and frees it after the
    // layer is made, hence two ConfGet and two ConfFree.
    EXPECT_EQ(rec.Calls(), (Lines{"FCACHE.ConfGet", "FCACHE.ConfSearch confs-FCACHE", "FCACHE.IsSupport",
                                  "FCACHE.CanDo type=1 action=0 flags=1 conf=conf-FCACHE",
                                  "FCACHE.ConfFree confs-FCACHE", "FCACHE.ConfGet", "FCACHE.ConfSearch confs-FCACHE",
                                  "FCACHE.Create /dev/md2 conf=conf-FCACHE", "FCACHE.ConfFree confs-FCACHE"}));
    ExpectFiles(kFcacheLine);
    EXPECT_STREQ(s->szTopLayerPath, "/dev/mapper/cachedev_1");

    // The snapshot origin goes under the cache: the cache leaves and comes back on the origin.
    rec.Clear();
    ASSERT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
    // The check for the origin runs in full before the cache is unloaded, so a refusal costs
    // nothing. The origin's own list is held across the cache's reload and is therefore freed
    // last, after the list that the reload fetched for FCACHE.
    EXPECT_EQ(rec.Calls(),
              (Lines{"SNAPSHOT_ORG.ConfGet", "SNAPSHOT_ORG.ConfSearch confs-SNAPSHOT_ORG", "SNAPSHOT_ORG.IsSupport",
                     "SNAPSHOT_ORG.CanDo type=1 action=0 flags=1 conf=conf-SNAPSHOT_ORG",
                     "SNAPSHOT_ORG.ConfFree confs-SNAPSHOT_ORG", "FCACHE.UnLoad /dev/mapper/cachedev_1",
                     "SNAPSHOT_ORG.ConfGet", "SNAPSHOT_ORG.ConfSearch confs-SNAPSHOT_ORG",
                     "SNAPSHOT_ORG.Create /dev/md2 conf=conf-SNAPSHOT_ORG", "FCACHE.ConfGet",
                     "FCACHE.ConfSearch confs-FCACHE", "FCACHE.Load /dev/mapper/vol1-origin conf=conf-FCACHE",
                     "FCACHE.ConfFree confs-FCACHE", "SNAPSHOT_ORG.ConfFree confs-SNAPSHOT_ORG"}));
    // Operations count from 0 and questions are not counted: UnLoad is 0, Create is 1 and Load is
    // 2. Index 2 therefore shows the file as it was when the cache's Load was called.
    EXPECT_EQ(rec.StatusAtOp(2), kStackLine);  // written before the cache came back
    ExpectFiles(kStackLine);
    EXPECT_STREQ(s->szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_STREQ(s->szTopLayerPath, "/dev/mapper/cachedev_1");

    // The array got a new UUID: the line moves to it, the layers hear of it, no events.
    rec.Clear();
    // The fields are the change flags, the space, the new reference, the new array UUID and the
    // progress callback. The callback is given here so that the test can show it is not called.
    VSPACE_CHANGE_REQ req{VSPACE_CHANGE_RAID_UUID, s, nullptr, "new-uuid", CountEvent};
    ASSERT_EQ(VELMVSpaceChangeAll(&req), 0);
    // The layer is told both UUIDs, the old one and the new one, and "-" stands for the reference
    // that was not given. The origin is in the stack too, but no Change call is recorded for it.
    EXPECT_EQ(rec.Calls(), (Lines{"FCACHE.Change flags=2 uuid=old-uuid raid=new-uuid ref=-"}));
    // Dropping the three characters "old" and putting "new" in front turns the key old-uuid into
    // new-uuid and leaves every item as it was.
    std::string moved = "new" + kStackLine.substr(3);
    ExpectFiles(moved);
    // The UUID in memory has to move together with the line, because the delete-all below works
    // from this same space.
    EXPECT_STREQ(ts.raid.szUUID, "new-uuid");
    EXPECT_EQ(gEvents, 0);

    // Delete-all: top down, the line rewritten after each layer, then removed.
    rec.Clear();
    // Overwrites the cache device left by the earlier create, so the next check proves that
    // delete-all fills the buffer itself.
    strcpy(out, "x");
    ASSERT_EQ(VELMVSpaceDeleteAll(s, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/md2");
    // "under" is the device a layer stands on: the origin for the cache, the array for the origin.
    // Going from the top down means that no layer loses its base while another still uses it.
    EXPECT_EQ(rec.Calls(), (Lines{"FCACHE.Delete /dev/mapper/cachedev_1 under=/dev/mapper/vol1-origin",
                                  "SNAPSHOT_ORG.Delete /dev/mapper/vol1-origin under=/dev/md2"}));
    // At index 1 the cache is gone and the origin's Delete is just being called. The line already
    // lacks FCACHE, so an interruption at this point would leave a true record.
    EXPECT_EQ(rec.StatusAtOp(1),
              "new-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");
    ExpectFiles("");
    EXPECT_FALSE(rec.DirtyOutput());
    // Counts configuration lists that were fetched and not yet freed. Zero after the whole story
    // shows that each fetch was paired with a free.
    EXPECT_EQ(rec.ConfsLive(), 0);
}

TEST_F(VSpaceOps, CreateOfAPresentLayerIsRefusedBeforeAnythingIsUnloaded)
{
    Status(kStackLine);
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_PRESENT);
    // Ops() keeps just the calls that act on a layer, such as Create, Delete, Load, UnLoad and
    // Change. The questions and configuration calls, which Calls() also lists, may well have been
    // made before the refusal.
    EXPECT_EQ(rec.Ops(), Lines{});
    ExpectFiles(kStackLine);
}

TEST_F(VSpaceOps, FailedCreateBringsTheLayersAboveBackAndKeepsTheFile)
{
    Status(kFcacheLine);
    // Makes the recorder's Create return -5. The exact code does not reach the caller: a failing
    // layer step is reported as VSPACE_ERR_STEP.
    rec.Reply("SNAPSHOT_ORG.Create", -5);
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // The cache is loaded on /dev/md2, the device it stood on before, because the origin that
    // should have come between them was not made.
    EXPECT_EQ(rec.Ops(), (Lines{"FCACHE.UnLoad /dev/mapper/cachedev_1", "SNAPSHOT_ORG.Create /dev/md2 conf=conf-SNAPSHOT_ORG",
                                "FCACHE.Load /dev/md2 conf=conf-FCACHE"}));
    EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
    ExpectFiles(kFcacheLine);
    EXPECT_EQ(rec.ConfsLive(), 0);
}

TEST_F(VSpaceOps, CreateFailsWhenTheLayersAboveCannotComeBack)
{
    Status(kFcacheLine);
    // Here the origin itself is made and recorded, and the failure comes afterwards. The origin is
    // not rolled back, so the line names it even though the call returns -1.
    rec.Reply("FCACHE.Load", -1);
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");  // what stands on top now
    ExpectFiles(kStackLine);
}

TEST_F(VSpaceOps, CreateTakesTheCallersConfiguration)
{
    // This configuration lives on the test's stack, so it stays the caller's property and the
    // library must not free it. It replaces the one that would be searched for, which is why the
    // create shows conf=caller.
    VSpaceConf mine{"caller"};
    ASSERT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_HA, &mine, out, sizeof(out)), 0);
    EXPECT_EQ(rec.Ops(), Lines{"HA.Create /dev/md2 conf=caller"});
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n");
    EXPECT_EQ(rec.ConfsLive(), 0);
}

TEST_F(VSpaceOps, CreateWhoseCopyCannotBeWrittenSucceedsAndIsRecorded)
{
    // rmdir succeeds only on an empty folder, so this also confirms that no copy exists yet. With
    // a plain file under that name, a path below it cannot be opened.
    ASSERT_EQ(rmdir(sb.Path("/etc/space").c_str()), 0);
    sb.Write("/etc/space", "not a folder");
    // The status file is the record that counts. A copy that cannot be written does not turn a
    // layer that was made and recorded into a failed create.
    ASSERT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_HA, nullptr, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/drbd2");
    EXPECT_EQ(sb.Read(kVSpaceStatus), "old-uuid=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n");
    EXPECT_EQ(sb.Read("/etc/space"), "not a folder");
}

TEST_F(VSpaceOps, CreateNeverCutsTheDeviceToTheCallersBuffer)
{
    // The cache device has 22 characters and needs 23 bytes with its terminator, so 8 cannot hold
    // it. The call has to refuse and leave the old text, since a shortened path could name another
    // device.
    char small[8] = "keep";
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_FCACHE, nullptr, small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_STREQ(small, "keep");
}

TEST_F(VSpaceOps, DeleteOfTheMiddleLayerReloadsTheCacheOnTheSpace)
{
    Status(kStackLine);
    ASSERT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), 0);
    // The same detour as for a create in the middle: unload what is above, change the layer, load
    // again on what is now below. With the origin gone, that is the array's own device.
    EXPECT_EQ(rec.Ops(), (Lines{"FCACHE.UnLoad /dev/mapper/cachedev_1",
                                "SNAPSHOT_ORG.Delete /dev/mapper/vol1-origin under=/dev/md2",
                                "FCACHE.Load /dev/md2 conf=conf-FCACHE"}));
    EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
    ExpectFiles(kFcacheLine);
    // The path cached in the space must be emptied along with the layer, or later code would go on
    // using an origin that no longer exists.
    EXPECT_STREQ(s->szSnapOriginPath, "");
}

TEST_F(VSpaceOps, LayersReloadedOnANewDeviceAreRecordedUnderIt)
{
    // The cache comes back over the new origin under another name: the file follows it.
    Status(kFcacheLine);
    // The third argument is the device that the recorder's Load reports. It differs from the
    // cachedev_1 in the file, so the line has to be written a second time after the reload.
    rec.Reply("FCACHE.Load", 0, "/dev/mapper/cachedev_vol1");
    ASSERT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_vol1");
    const std::string moved =
        "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_vol1,"
        "REFERENCE:/volume1\"\n";
    ExpectFiles(moved);
    EXPECT_STREQ(s->szTopLayerPath, "/dev/mapper/cachedev_vol1");

    // So the next delete unloads the device that is really there, and records the next one.
    rec.Clear();
    rec.Reply("FCACHE.Load", 0, "/dev/mapper/cachedev_md2");
    ASSERT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), 0);
    // The name comes from the line recorded by the create before. Had the file kept cachedev_1,
    // this unload would have gone to a device that is not there.
    EXPECT_EQ(rec.Ops().front(), "FCACHE.UnLoad /dev/mapper/cachedev_vol1");
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_md2,REFERENCE:/volume1\"\n");

    // A failed step records nothing, whatever the reload gave.
    rec.Clear();
    rec.Reply("SNAPSHOT_ORG.Create", -5);
    rec.Reply("FCACHE.Load", 0, "/dev/mapper/cachedev_other");
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_md2,REFERENCE:/volume1\"\n");
}

TEST_F(VSpaceOps, LayersAboveThatCannotBeRecordedFailTheCreate)
{
    // The reloaded device cannot stand in a line (a comma would add an item).
    Status(kFcacheLine);
    rec.Reply("FCACHE.Load", 0, "/dev/mapper/cache,HA:/dev/x");
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // The line written before the reload stays. It holds the new origin and the cache's earlier
    // device, because the reported one could not be put into it.
    ExpectFiles(kStackLine);
}

TEST_F(VSpaceOps, DeleteOfTheLastLayerRemovesTheLine)
{
    // A second space in the same files. Changing or removing the first line must leave this one
    // exactly as it is.
    const std::string other = "u-1=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n";
    Status(kFcacheLine + other);
    ASSERT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/md2");
    ExpectFiles(other);
    // With no layer left the top path becomes empty rather than the array's device, whereas out
    // does name /dev/md2.
    EXPECT_STREQ(s->szTopLayerPath, "");

    // One by one from a stack of two: the line stays while a layer is left.
    Status(kStackLine + other);
    ASSERT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0);
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n" + other);
    ASSERT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), 0);
    ExpectFiles(other);
}

TEST_F(VSpaceOps, CreateOnASpaceWithoutUuidFailsAndSaysWhy)
{
    // The capture has to exist before the call, since it is meant to catch what the call logs.
    velmtest::LogCapture log;
    // The argument is the array's UUID. It is the key of the status line, so with an empty one
    // there is nothing to record a new layer under, and the create must fail before a layer is
    // touched.
    VSpaceTestSpace blank("");
    EXPECT_EQ(VELMVSpaceCreate(&blank.space, VSPACE_TYPE_FCACHE, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_TRUE(log.Contains("no UUID")) << log.All();
    EXPECT_EQ(rec.Ops(), Lines{}) << "no layer is made that no line could record";
    ExpectFiles("");
}

// A layer made whose line cannot be written is taken down again: the file still says what
// exists, and a retry does not make a second one.
TEST_F(VSpaceOps, ALayerThatCannotBeRecordedIsDeletedAgain)
{
    Status(kFcacheLine);
    // The comma separates items, so this device cannot stand in a line. The layer's Create
    // succeeds and writing the line is what fails.
    rec.Reply("SNAPSHOT_ORG.Create", 0, "/dev/mapper/vol1,origin");
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // The unrecorded origin is deleted before the cache is loaded, so the cache returns to
    // /dev/md2 and the stack matches the unchanged file again.
    EXPECT_EQ(rec.Ops(), (Lines{"FCACHE.UnLoad /dev/mapper/cachedev_1", "SNAPSHOT_ORG.Create /dev/md2 conf=conf-SNAPSHOT_ORG",
                                "SNAPSHOT_ORG.Delete /dev/mapper/vol1,origin under=/dev/md2",
                                "FCACHE.Load /dev/md2 conf=conf-FCACHE"}));
    EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
    ExpectFiles(kFcacheLine);

    // When it cannot be taken down either, it stays on top and the log says so.
    rec.Clear();
    // Clear() empties the call list but keeps the replies, so Create still answers with the device
    // that cannot be recorded. Now its removal fails as well.
    rec.Reply("SNAPSHOT_ORG.Delete", -1);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_TRUE(log.Contains("stays but is not recorded")) << log.All();
    // The origin could not be removed and is still on the array, so the cache has to go on top of
    // it. Loading it on /dev/md2 would bypass a live layer.
    EXPECT_EQ(rec.Ops().back(), "FCACHE.Load /dev/mapper/vol1,origin conf=conf-FCACHE");
    ExpectFiles(kFcacheLine);
}

TEST_F(VSpaceOps, FailedDeleteReloadsOnTheLayerThatStayed)
{
    Status(kStackLine);
    rec.Reply("SNAPSHOT_ORG.Delete", -2);
    EXPECT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // The origin's Delete failed, so it is still there and the cache returns to it, not to the
    // array. Nothing changed, so the line does not change either.
    EXPECT_EQ(rec.Ops().back(), "FCACHE.Load /dev/mapper/vol1-origin conf=conf-FCACHE");
    ExpectFiles(kStackLine);

    // Sets the reply back to success, because replies last until they are replaced. This time the
    // delete works and the reload after it fails.
    rec.Reply("SNAPSHOT_ORG.Delete", 0);
    rec.Reply("FCACHE.Load", -1);
    EXPECT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles(kFcacheLine);  // the delete itself was recorded
}

TEST_F(VSpaceOps, DeleteOfASpaceWhoseUuidIsEmptyRemovesTheLineItWasFoundUnder)
{
    // A delete has an existing line to work with, unlike a create. The line is found by the
    // space's device, here /dev/md2, and its key u-9 is then used in place of the empty UUID.
    VSpaceTestSpace blank("");
    Status("u-9=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\nu-1=\"SPACE:/dev/md3,"
           "HA:/dev/drbd3,REFERENCE:/volume3\"\n");
    ASSERT_EQ(VELMVSpaceDelete(&blank.space, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/md2");
    ExpectFiles("u-1=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n");
}

// The layers left stay in the line a space whose UUID reads as empty text was found under:
// without it the live mirror layer would be forgotten and the volume taken to sit on the
// array below it.
TEST_F(VSpaceOps, DeleteOfASpaceWhoseUuidIsEmptyKeepsTheLayersLeft)
{
    VSpaceTestSpace blank("");
    const std::string other = "u-1=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n";
    Status("u-9=\"SPACE:/dev/md2,HA:/dev/drbd2,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\n" + other);
    ASSERT_EQ(VELMVSpaceDelete(&blank.space, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/drbd2");
    ExpectFiles("u-9=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n" + other);
}

// A layer that comes back on another device after a layer under it went is recorded in the
// line the space was found under also when its UUID reads as empty text: a later delete then
// names the device that stands.
TEST_F(VSpaceOps, ALayerLoadedAgainIsRecordedForASpaceWhoseUuidIsEmpty)
{
    VSpaceTestSpace blank("");
    const std::string other = "u-1=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n";
    Status("u-9=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"
           "REFERENCE:/volume1\"\n" + other);
    // The cache comes back as cachedev_2 on /dev/drbd2, the mirror below the removed origin. That
    // name has to be written under u-9, though the space itself has no UUID to offer.
    rec.Reply("FCACHE.Load", 0, "/dev/mapper/cachedev_2");
    ASSERT_EQ(VELMVSpaceDelete(&blank.space, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_2");
    ExpectFiles("u-9=\"SPACE:/dev/md2,HA:/dev/drbd2,FCACHE:/dev/mapper/cachedev_2,REFERENCE:/volume1\"\n" + other);
    rec.Clear();
    ASSERT_EQ(VELMVSpaceDelete(&blank.space, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0);
    EXPECT_EQ(rec.Ops(), Lines{"FCACHE.Delete /dev/mapper/cachedev_2 under=/dev/drbd2"});
}

TEST_F(VSpaceOps, DeleteAllFailingPartWayLeavesALineThatTellsTheTruth)
{
    Status(kStackLine);
    rec.Reply("SNAPSHOT_ORG.Delete", -3);
    EXPECT_EQ(VELMVSpaceDeleteAll(s, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // The cache was deleted and its item taken out before the origin's Delete returned -3. The
    // origin therefore stays in the line as the top layer, and a retry can start from there.
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");

    // A space without layers: nothing asked, nothing left.
    VSpaceTestSpace other("u-2");
    // Both paths move to /dev/md3 because the line left above belongs to /dev/md2. Without this
    // the space would share its device with that stack and would not count as one without layers.
    snprintf(other.space.szPath, sizeof(other.space.szPath), "/dev/md3");
    snprintf(other.space.szPoolPath, sizeof(other.space.szPoolPath), "/dev/md3");
    rec.Clear();
    ASSERT_EQ(VELMVSpaceDeleteAll(&other.space, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/md3");
    EXPECT_EQ(rec.Calls(), Lines{});
}

TEST_F(VSpaceOps, ChangeAllOfTheReferenceRewritesTheLineUnderTheSameUuid)
{
    Status(kFcacheLine);
    VSPACE_CHANGE_REQ req{VSPACE_CHANGE_REFERENCE, s, "/volume7", nullptr, nullptr};
    ASSERT_EQ(VELMVSpaceChangeAll(&req), 0);
    // A UUID that was not given shows as "-", while the current one is still passed so that the
    // layer can tell which space is meant.
    EXPECT_EQ(rec.Ops(), Lines{"FCACHE.Change flags=1 uuid=old-uuid raid=- ref=/volume7"});
    ExpectFiles("old-uuid=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume7\"\n");
    EXPECT_STREQ(s->szReference, "/volume7");
}

TEST_F(VSpaceOps, ChangeAllReportsFailuresAndNeverLosesTheOldLine)
{
    Status(kFcacheLine);
    // A layer that fails its change: the line still follows the array, the call fails.
    rec.Reply("FCACHE.Change", -4);
    VSPACE_CHANGE_REQ req{VSPACE_CHANGE_RAID_UUID, s, nullptr, "new-uuid", nullptr};
    EXPECT_EQ(VELMVSpaceChangeAll(&req), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles("new" + kFcacheLine.substr(3));

    // The new line cannot be written: the old one stays.
    rec.Reply("FCACHE.Change", 0);
    // A double quote encloses the item list, so a UUID that contains one cannot be written as part
    // of a line.
    VSPACE_CHANGE_REQ quote{VSPACE_CHANGE_RAID_UUID, s, nullptr, "bad\"uuid", nullptr};
    EXPECT_EQ(VELMVSpaceChangeAll(&quote), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles("new" + kFcacheLine.substr(3));
    // Sets the space to the UUID its line is stored under, so the next request does not depend on
    // what the two failed calls left in memory.
    strcpy(ts.raid.szUUID, "new-uuid");
    // Written as it is, this reference would be read back as /volume1 followed by an HA layer on
    // /dev/x.
    VSPACE_CHANGE_REQ comma{VSPACE_CHANGE_REFERENCE, s, "/volume1,HA:/dev/x", nullptr, nullptr};
    EXPECT_EQ(VELMVSpaceChangeAll(&comma), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles("new" + kFcacheLine.substr(3));
}

TEST_F(VSpaceOps, ChangeAllRefusesIncompleteRequests)
{
    // Both values are refused for their length, 257 characters for a reference and 64 for a UUID.
    // They must be rejected, not cut, because a shortened UUID would be a different key.
    std::string longRef(257, 'r');
    std::string longUuid(64, 'u');
    VSPACE_CHANGE_REQ cases[] = {
        {0, s, "/volume2", "n", nullptr},
        {VSPACE_CHANGE_REFERENCE, nullptr, "/volume2", nullptr, nullptr},
        {VSPACE_CHANGE_REFERENCE, s, nullptr, nullptr, nullptr},
        {VSPACE_CHANGE_RAID_UUID, s, nullptr, nullptr, nullptr},
        {VSPACE_CHANGE_RAID_UUID, s, nullptr, "", nullptr},
        {VSPACE_CHANGE_REFERENCE, s, longRef.c_str(), nullptr, nullptr},
        {VSPACE_CHANGE_RAID_UUID, s, nullptr, longUuid.c_str(), nullptr},
    };
    for (VSPACE_CHANGE_REQ &req : cases) {
        // All the cases expect the same error, so without this reset a case that set none would
        // pass on the value of the one before.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMVSpaceChangeAll(&req), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    EXPECT_EQ(VELMVSpaceChangeAll(nullptr), -1);
    // Refusal comes before any effect: no layer hears of the change, and the reference and UUID in
    // memory keep their values.
    EXPECT_EQ(rec.Calls(), Lines{});
    EXPECT_STREQ(s->szReference, "/volume1");
    EXPECT_STREQ(ts.raid.szUUID, "old-uuid");
}

TEST_F(VSpaceOps, CanDoFollowsTheActionTable)
{
    // Three spaces for the table below: a cache on md2, just an origin on md3 and no layer at all
    // on md4. Rows that differ only in the space show how the stack affects the answer.
    Status("old-uuid=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\n"
           "u-3=\"SPACE:/dev/md3,SNAPSHOT_ORG:/dev/mapper/o3,REFERENCE:/volume3\"\n"
           "u-4=\"SPACE:/dev/md4,REFERENCE:/volume4\"\n");
    // rc is 1 for allowed and 0 for refused; notify is the separate value handed back through the
    // pointer. For example, action 1 on FCACHE is allowed on both md2 and md4, but notify is 1
    // only on md2, where the cache exists.
    struct Case {
        const char *space;
        int action;
        int type;
        int rc;
        int notify;
        int err;  // checked on refusal
    } cases[] = {
        {"/dev/md2", 0, VSPACE_TYPE_FCACHE, 0, 0, VSPACE_ERR_PRESENT},
        {"/dev/md2", 0, VSPACE_TYPE_SNAPSHOT_ORG, 1, 1, 0},
        {"/dev/md2", 1, VSPACE_TYPE_FCACHE, 1, 1, 0},
        {"/dev/md4", 1, VSPACE_TYPE_FCACHE, 1, 0, 0},
        {"/dev/md2", 2, VSPACE_TYPE_FCACHE, 0, 0, VSPACE_ERR_PRESENT},
        {"/dev/md2", 3, VSPACE_TYPE_SNAPSHOT_ORG, 1, 1, 0},
        {"/dev/md2", 4, VSPACE_TYPE_SNAPSHOT_ORG, 0, 1, 0},
        {"/dev/md2", 4, VSPACE_TYPE_FCACHE, 1, 1, 0},
        {"/dev/md2", 5, VSPACE_TYPE_ALL, 0, 0, VSPACE_ERR_PRESENT},
        {"/dev/md2", 5, 0, 1, 1, 0},
        {"/dev/md4", 7, VSPACE_TYPE_ALL, 1, 1, 0},
        {"/dev/md2", 8, VSPACE_TYPE_HA, 1, 1, 0},
        {"/dev/md2", 9, 0, 1, 1, 0},
        {"/dev/md4", 10, 0, 1, 0, 0},
        {"/dev/md2", 11, 0, 1, 1, 0},  // the cache has no size update
        {"/dev/md3", 11, 0, 1, 0, 0},
        {"/dev/md4", 11, 0, 1, 0, 0},
        {"/dev/md2", 12, VSPACE_TYPE_ALL, 1, 0, 0},
        {"/dev/md2", 13, 0, 0, 0, VLIB_ERR_BAD_PARAM},
        {"/dev/md2", -1, VSPACE_TYPE_FCACHE, 0, 0, VLIB_ERR_BAD_PARAM},
        {"/dev/md2", 0, 3, 0, 0, VSPACE_ERR_NO_IMPLEMENT},
    };
    for (const Case &c : cases) {
        // Only the path changes from row to row while the UUID stays old-uuid. The answers still
        // differ by space, so the line is looked up by device and not by UUID.
        snprintf(s->szPath, sizeof(s->szPath), "%s", c.space);
        VLIBCErrSet(0);
        // A value no row expects, which shows that notify is written on refusals too.
        int notify = -7;
        EXPECT_EQ(VELMVSpaceCanDo(s, c.action, c.type, &notify), c.rc) << c.space << " " << c.action << " " << c.type;
        EXPECT_EQ(notify, c.notify) << c.space << " " << c.action << " " << c.type;
        if (c.rc == 0) {
            // A refusal does not always set an error: action 4 on the absent SNAPSHOT_ORG returns
            // 0 and leaves the value at 0.
            EXPECT_EQ(VLIBCErrGet(), c.err) << c.space << " " << c.action << " " << c.type;
        }
    }
    rec.Clear();
    EXPECT_EQ(VELMVSpaceCanDo(s, 13, VSPACE_TYPE_FCACHE, nullptr), 0);
    EXPECT_EQ(rec.Calls(), Lines{});  // no layer is asked about an unknown action
    // A missing space is a failed call and gives -1, which differs from the 0 of an action that is
    // refused. A null notify pointer, as in the call above, is accepted.
    EXPECT_EQ(VELMVSpaceCanDo(nullptr, 0, VSPACE_TYPE_FCACHE, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOps, CanDoAsksTheLayerFirst)
{
    rec.Reply("FCACHE.IsSupport", 0);
    EXPECT_EQ(VELMVSpaceCanDo(s, 0, VSPACE_TYPE_FCACHE, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NOT_SUPPORTED);
    // The suffix .1 limits the reply to action 1, the one that VELMVSpaceDelete asks about. That
    // is why the delete further down is refused as well.
    rec.Reply("SNAPSHOT_ORG.CanDo.1", 0);
    EXPECT_EQ(VELMVSpaceCanDo(s, 1, VSPACE_TYPE_SNAPSHOT_ORG, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_REFUSED);
    // The list fetched for the check is freed on the refusal path too.
    EXPECT_EQ(rec.Calls().back(), "SNAPSHOT_ORG.ConfFree confs-SNAPSHOT_ORG");
    EXPECT_EQ(VELMVSpaceDelete(s, VSPACE_TYPE_SNAPSHOT_ORG, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_REFUSED);
    // Without a configuration list nothing is searched or freed.
    rec.Clear();
    // A reply of 0 makes ConfGet return no list. The layer is still asked, with conf=- and
    // flags=0, and allows the action.
    rec.Reply("HA.ConfGet", 0);
    EXPECT_EQ(VELMVSpaceCanDo(s, 1, VSPACE_TYPE_HA, nullptr), 1);
    EXPECT_EQ(rec.Calls(), (Lines{"HA.ConfGet", "HA.IsSupport", "HA.CanDo type=1 action=1 flags=0 conf=-"}));
    EXPECT_EQ(rec.ConfsLive(), 0);
}

TEST_F(VSpaceOps, ConfigurationsOfEveryLayerAreListedAndFreed)
{
    rec.Reply("HA.ConfGet", 0);
    VSPACE_CONF_ENTRY *entries = nullptr;
    ASSERT_GE(VELMVSpaceConfEnum(&entries), 0);
    ASSERT_NE(entries, nullptr);
    // Entries come in table order, which is also the order of a stack from the bottom up. An entry
    // of type 0 ends the array, and a layer without a list keeps its entry with a null pointer.
    EXPECT_EQ(entries[0].type, VSPACE_TYPE_HA);
    EXPECT_EQ(entries[0].pConfs, nullptr);
    EXPECT_EQ(entries[1].type, VSPACE_TYPE_SNAPSHOT_ORG);
    EXPECT_STREQ(static_cast<VSpaceConf *>(entries[1].pConfs)->name, "confs-SNAPSHOT_ORG");
    EXPECT_EQ(entries[2].type, VSPACE_TYPE_FCACHE);
    EXPECT_EQ(entries[3].type, 0);
    EXPECT_EQ(entries[3].pConfs, nullptr);
    // The two lists belong to the caller until VELMVSpaceConfEnumFree. It hands each back to the
    // layer that made it and skips the null one of HA.
    EXPECT_EQ(rec.ConfsLive(), 2);
    rec.Clear();
    VELMVSpaceConfEnumFree(entries);
    EXPECT_EQ(rec.Calls(), (Lines{"SNAPSHOT_ORG.ConfFree confs-SNAPSHOT_ORG", "FCACHE.ConfFree confs-FCACHE"}));
    EXPECT_EQ(rec.ConfsLive(), 0);
    VELMVSpaceConfEnumFree(nullptr);
    EXPECT_EQ(VELMVSpaceConfEnum(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOps, EmptySlotsAreNeverCalled)
{
    // A table whose every slot is empty.
    std::array<VSPACE_IMPLEMENT, 4> empty{};
    empty[0].type = VSPACE_TYPE_HA;
    empty[0].szName = "HA";
    empty[1].type = VSPACE_TYPE_SNAPSHOT_ORG;
    empty[1].szName = "SNAPSHOT_ORG";
    empty[2].type = VSPACE_TYPE_FCACHE;
    empty[2].szName = "FCACHE";
    rec.Install(empty.data());
    EXPECT_EQ(VELMVSpaceCanDo(s, 0, VSPACE_TYPE_FCACHE, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VSpaceConfGet(VSPACE_TYPE_HA), nullptr);
    // A layer with no size function counts as unable to follow a new size, while type 0, meaning
    // no layer, has nothing that stands in the way and gives 1.
    EXPECT_EQ(VSpaceCanUpdateSize(VSPACE_TYPE_HA), 0);
    EXPECT_EQ(VSpaceCanUpdateSize(0), 1);
    // A missing Change function is no failure: a layer that does not need to hear of changes can
    // leave the slot empty.
    EXPECT_EQ(VSpaceChange(s, VSPACE_CHANGE_REFERENCE, "/volume2", "old-uuid", nullptr, VSPACE_TYPE_ALL), 0);
    PVLIB_SZHASH map = VLIBCSzHashAlloc(1024);
    // The map is a parsed line, layer name to device. A successful create would add its own item,
    // so the absence of HA below shows that a failed one leaves the map alone.
    VLIBCSzHashSetValue(&map, "SPACE", "/dev/md2");
    EXPECT_EQ(VSpaceLayerCreate(VSPACE_TYPE_HA, "/dev/md2", s, nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);
    EXPECT_EQ(VLIBCSzHashGetValue(map, "HA"), nullptr);
    VSPACE_CONF_ENTRY *entries = nullptr;
    ASSERT_GE(VELMVSpaceConfEnum(&entries), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i].pConfs, nullptr);
    EXPECT_EQ(entries[3].type, 0);
    VELMVSpaceConfEnumFree(entries);
    VLIBCSzHashFree(map);
    ExpectFiles("");

    // A recording table missing the cache's Load: the origin's create cannot bring it back.
    table[2].pfnLoad = nullptr;
    rec.Install(table.data());
    Status(kFcacheLine);
    EXPECT_EQ(VELMVSpaceCreate(s, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    ExpectFiles(kStackLine);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");
}

}  // namespace
