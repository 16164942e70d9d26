// Removing a service's data: its shared folder through the share delete, its own data
// folder on the record's volume and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "placement_fixture.hpp"
#include "sized_mount.hpp"

namespace {

using placementtest::Placement;
namespace fs = std::filesystem;
using velmtest::ShareTemplate;

// Fixture for the removal tests. A test usually fills a folder, links a service to it, reads the
// service's record back with Info and hands that record to VELMServiceShareRemove; where the
// record has to hold something else, it is built from Row instead.
class Remove : public Placement {
protected:
    VELM_SERVICE_INFO Info(int id)
    {
        VELM_SERVICE_INFO info{};
        EXPECT_GE(VELMServiceSettingGet(id, &info), 0);
        return info;
    }
    /* Whether the folder is gone within a bound (the share delete removes in the
     * background). */
    bool GoneSoon(const std::string &abs) const
    {
        // At most 500 waits of 10 ms, so about five seconds; the loop ends early once the folder
        // is gone.
        for (int i = 0; i < 500 && box.Exists(abs); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !box.Exists(abs);
    }
};

TEST_F(Remove, OwnDataFolderGoes)
{
    for (int id : {VELM_SERVICE_DOWNLOAD, VELM_SERVICE_MYSQL}) {
        std::string folder = std::string("/volume2/") + (id == VELM_SERVICE_MYSQL ? "@database/mysql" : "@download");
        Fill(folder);
        Link(id, folder);
        VELM_SERVICE_INFO info = Info(id);
        EXPECT_EQ(VELMServiceShareRemove(&info), 0) << folder;
        EXPECT_FALSE(box.Exists(folder));
    }
    EXPECT_TRUE(IsDir("/volume2/@database"));
    // The record is read again after the folder went: removing data that is already gone counts as
    // success, not as an error.
    VELM_SERVICE_INFO gone = Info(VELM_SERVICE_DOWNLOAD);
    EXPECT_EQ(VELMServiceShareRemove(&gone), 0) << "nothing left to remove";
}

// Each record names a target the removal must refuse: a folder that is not the service's own, a
// volume given through "..", or a symbolic link at the right path.
TEST_F(Remove, AFolderOtherThanTheServicesOwnStays)
{
    Fill("/volume1/docs");
    Fill("/elsewhere/@download");
    // The service's real folder name on the same volume as the docs folder. It must survive too,
    // which shows that a refused target is not replaced by the default folder.
    box.Mkdir("/volume1/@download");
    std::filesystem::create_symlink(box.Path("/elsewhere/@download"), box.Path("/volume2/@download"));
    struct Case {
        const char *what, *target, *volume;
    } cases[] = {{"another folder of the volume", "/volume1/docs", "/volume1"},
                 {"a volume that is no root", "/volume1/docs", "/volume1/docs/.."},
                 {"a link in the place of the folder", "/volume2/@download", "/volume2"},
                 {"the volume itself", "/volume1", "/volume1/.."}};
    for (const Case &c : cases) {
        VELM_SERVICE_INFO info = Row(VELM_SERVICE_DOWNLOAD);
        snprintf(info.szLinkTarget, sizeof(info.szLinkTarget), "%s", c.target);
        snprintf(info.szVolume, sizeof(info.szVolume), "%s", c.volume);
        // Cleared for each case, so the 0x0D00 below comes from this call and not from the case
        // before.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceShareRemove(&info), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << c.what;
    }
    EXPECT_TRUE(Whole("/volume1/docs"));
    EXPECT_TRUE(Whole("/elsewhere/@download"));
    EXPECT_TRUE(IsDir("/volume1/@download"));
}

/* Another user's process that swaps a link to target in place of the folder middle and
 * back again, without end; killed by the holder. */
class Swapper {
public:
    // Both names are built before the fork, so the child needs nothing but system calls. The
    // parent returns with the child's pid; the child stays in the loop below and never gets back
    // into the test.
    Swapper(const std::string &middle, const std::string &target) : middle_(middle)
    {
        const std::string real = middle + ".real", link = middle + ".link";
        pid_ = fork();
        if (pid_ != 0)
            return;
        for (;;) {
            symlink(target.c_str(), link.c_str());
            // A swap starts only if the folder could be moved aside; the link then stands in its
            // place for about 50 microseconds before the two renames undo it.
            if (rename(middle.c_str(), real.c_str()) == 0) {
                rename(link.c_str(), middle.c_str());
                usleep(50);
                rename(middle.c_str(), link.c_str());
                rename(real.c_str(), middle.c_str());
            }
            unlink(link.c_str());
        }
    }
    /* Ends it and puts the folder back where a kill in the middle of a swap left it. */
    ~Swapper()
    {
        kill(pid_, SIGKILL);
        // Waits until the child is really dead, so it cannot swap again while the folder is put
        // back.
        waitpid(pid_, nullptr, 0);
        struct stat st;
        if (lstat(middle_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(middle_.c_str());
        // With no ".real" left, because the kill came while the folder was in place, this rename
        // fails and changes nothing.
        rename((middle_ + ".real").c_str(), middle_.c_str());
        unlink((middle_ + ".link").c_str());
    }
    bool Running() const { return pid_ > 0; }

private:
    std::string middle_;
    pid_t pid_;
};

/* On a volume whose root users write, another user swaps a link to root's folder in place
 * of "@database" while the data folder below it is removed, or copied to another volume,
 * again and again: neither the removal nor the copy ever reaches through it. */
TEST_F(Remove, ALinkSwappedInAboveTheDataFolderNeverTakesTheRemovalOrTheCopyElsewhere)
{
    const std::string usb = "/volumeUSB1/usbshare";
    // With the link in place "@database/mysql" resolves to /etc/keep/mysql, so following it would
    // delete this file in the first loop and copy it to /volume2 in the second.
    box.Write("/etc/keep/mysql/x", "root's");
    box.Mkdir(usb + "/@database");
    const std::string middle = box.Path(usb + "/@database");
    VELM_SERVICE_INFO info = Row(VELM_SERVICE_MYSQL);
    snprintf(info.szLinkTarget, sizeof(info.szLinkTarget), "%s/@database/mysql", usb.c_str());
    snprintf(info.szVolume, sizeof(info.szVolume), "%s", usb.c_str());
    {
        Swapper swapper(middle, box.Path("/etc/keep"));
        ASSERT_TRUE(swapper.Running());
        for (int round = 0; round < 300 && box.Exists("/etc/keep/mysql/x"); ++round) {
            std::error_code ec;
            // The removal may have taken the folder, so it is made again each round; errors are
            // ignored because the path may be missing or be the link at that moment.
            fs::create_directories(middle + "/mysql", ec);
            VELMServiceShareRemove(&info);
        }
    }
    EXPECT_EQ(box.Read("/etc/keep/mysql/x"), "root's");
    box.Write(usb + "/@database/mysql/a", "a");
    // Without a swapper the copy must work; otherwise the second loop could find nothing on
    // /volume2 just because no copy succeeds.
    ASSERT_EQ(VELMServiceVolumeChange(&info, "/volume2"), 0) << std::hex << VLIBCErrGet() << log.All();
    {
        Swapper swapper(middle, box.Path("/etc/keep"));
        for (int round = 0; round < 150 && !box.Exists("/volume2/@database/mysql/x"); ++round) {
            std::error_code ec;
            fs::remove_all(box.Path("/volume2/@database/mysql"), ec);
            fs::create_directories(middle + "/mysql", ec);
            VELMServiceVolumeChange(&info, "/volume2");
        }
    }
    EXPECT_FALSE(box.Exists("/volume2/@database/mysql/x")) << "root's file copied onto the volume";
    EXPECT_EQ(box.Read("/etc/keep/mysql/x"), "root's");
}

TEST_F(Remove, AFailingRemovalIsReported)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(box.Path("/volume2"), 1024, &mounted));
    Fill("/volume2/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume2/@download");
    VELM_SERVICE_INFO info = Info(VELM_SERVICE_DOWNLOAD);
    // Remounted read-only after the data is in place, so the removal finds the folder but cannot
    // delete from it.
    ASSERT_EQ(mount(nullptr, box.Path("/volume2").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(VELMServiceShareRemove(&info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x3900);
    EXPECT_TRUE(log.Contains("Failed to rmdir : /volume2/@download")) << log.All();
    EXPECT_TRUE(Whole("/volume2/@download"));
    umount2(box.Path("/volume2").c_str(), MNT_DETACH);
}

TEST_F(Remove, SharedFolderIsDeletedWithItsData)
{
    ASSERT_EQ(SetAndDump(ShareTemplate("Photo", "/volume1/Photo")), 0);
    Fill("/volume1/Photo");
    Link(VELM_SERVICE_PHOTO, "/volume1/Photo");
    VELM_SERVICE_INFO info = Info(VELM_SERVICE_PHOTO);
    ASSERT_EQ(VELMServiceShareRemove(&info), 0) << std::hex << VLIBCErrGet() << log.All();
    velmtest::ShareHolder gone;
    gone.p = Get("photo");
    EXPECT_EQ(gone.p, nullptr);
    EXPECT_TRUE(GoneSoon("/volume1/Photo"));
    EXPECT_TRUE(Reloaded());
}

TEST_F(Remove, SurveillanceShareGoesThoughItsEventToolFails)
{
    fakes.Install("/usr/velm/bin/ssevent", {{"*", "", 1}});
    VELM_SERVICE_INFO surv = Row(VELM_SERVICE_SURVEILLANCE);
    ASSERT_EQ(VELMServiceVolumeSet(&surv, "/volume2/surveillance"), 0) << std::hex << VLIBCErrGet();
    Fill("/volume2/surveillance");
    Link(VELM_SERVICE_SURVEILLANCE, "/volume2/surveillance");
    VELM_SERVICE_INFO info = Info(VELM_SERVICE_SURVEILLANCE);
    ASSERT_EQ(VELMServiceShareRemove(&info), 0) << std::hex << VLIBCErrGet() << log.All();
    velmtest::ShareHolder gone;
    gone.p = Get("surveillance");
    EXPECT_EQ(gone.p, nullptr);
    EXPECT_TRUE(GoneSoon("/volume2/surveillance"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_SURVEILLANCE), "") << "the service link goes with the share";
    // The tool may run after the removal has returned, so its call is awaited for up to about five
    // seconds; exactly one call is expected.
    for (int i = 0; i < 500 && fakes.CallLines("/usr/velm/bin/ssevent").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/ssevent"), (std::vector<std::string>{"-b"}));
}

TEST_F(Remove, MissingSharedFolderOrRecord)
{
    // The record is there but no shared folder was made for it. Unlike a missing data folder,
    // which counts as success, this is an error of its own (0x1400), and nothing may be reloaded.
    VELM_SERVICE_INFO info = Row(VELM_SERVICE_WEB);
    EXPECT_EQ(VELMServiceShareRemove(&info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x1400);
    EXPECT_FALSE(Reloaded());
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceShareRemove(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
