// Recycle-bin switches and their upgrade, and the share map of shares on external disks.
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../share/share_fixture.hpp"
#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "velm/share_recycle.h"
#include "vlib/error.h"
#include "sized_mount.hpp"
#include "volume_view.hpp"

namespace {

using velmtest::ShareHolder;
using velmtest::ShareTemplate;

/* /usr/velm/etc on a tmpfs of 256 KB of its own, holding what it held (Ok() false where no
 * such tmpfs can be made); unmounted when it goes. */
class SmallEtc {
public:
    explicit SmallEtc(const velmtest::Sandbox &box) : dir_(box.Path("/usr/velm/etc"))
    {
        // The files are read into memory first because the mount hides what lies under it. Only
        // regular files directly in the folder are kept, so a subfolder such as private does not
        // come along, and a test that needs private/smbpasswd has to write it again.
        std::vector<std::pair<std::string, std::string>> held;
        for (const auto &e : std::filesystem::directory_iterator(dir_))
            if (e.is_regular_file())
                held.emplace_back(e.path().filename().string(), velmtest::ReadHostFile(e.path().string()));
        ok_ = velmtest::MountSizedTmpfs(dir_, 256, &mounted_);
        for (const auto &[name, bytes] : held)
            if (ok_)
                box.Write("/usr/velm/etc/" + name, bytes);
    }
    // Unmounting uncovers the folder as it was before the constructor ran; what was written to the
    // tmpfs is gone. A test that builds one in a loop body therefore starts its next round from
    // the files on the sandbox's own file system.
    ~SmallEtc() { velmtest::ReleaseSizedTmpfs(dir_, mounted_); }
    // A copy's destructor would release the same mount a second time.
    SmallEtc(const SmallEtc &) = delete;
    SmallEtc &operator=(const SmallEtc &) = delete;
    bool Ok() const { return ok_; }

private:
    std::string dir_;
    bool mounted_ = false;
    bool ok_ = false;
};

class ShareRecycle : public velmtest::Shares {
protected:
    // smb.conf has to exist before the first share is added, since without one no share database
    // can be built (see NoSmbConfMeansNoDatabase in the ShareDb tests).
    ShareRecycle()
    {
        box.Mkdir("/tmp");
        box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\n");
        velmtest::VolumeViewAdd(box, 1, 2);
        Conf("[global]\n");
    }
    void Add(const char *name, const char *path, unsigned status = 0)
    {
        // An ASSERT that fails in here returns from Add alone; the calling test runs on with the
        // failure recorded.
        VELMSHARE t = ShareTemplate(name, path);
        t.status = status;
        ASSERT_EQ(0, SetAndDump(t));
    }
    unsigned Status(const char *name)
    {
        // A share that cannot be read gives all bits set, a value no share added here has, so a
        // check that a bit is clear fails for a missing share instead of passing by accident.
        ShareHolder s;
        s.p = Get(name);
        return s.p ? s.p->status : 0xFFFFFFFF;
    }
    // smb.conf is saved by renaming a new file over it, and that file exists beside the old one,
    // so a single save shows as a changed inode number. An equal number before and after a call
    // means that the call did not save, which comparing the text could not show.
    ino_t ConfInode() const
    {
        struct stat st = {};
        stat(box.Path(VELM_SMB_CONF).c_str(), &st);
        return st.st_ino;
    }
    // A missing map reads as an empty one, so before and after can be compared without asking
    // whether the file exists.
    std::string Map() const { return box.Exists(VELM_SHARE_MAP) ? box.Read(VELM_SHARE_MAP) : ""; }
};

TEST_F(ShareRecycle, HomeSwitchIsASettingAndSharesKeepTheirBit)
{
    Add("docs", "/volume1/docs");
    // Taken after Add, which itself replaces smb.conf.
    ino_t before = ConfInode();
    // The name "home" in any letter case stands for the switch in velminfo.conf rather than for a
    // share: no share of that name is added here, the call still returns 0, and smb.conf keeps its
    // inode.
    EXPECT_EQ(0, VELMShareRecycleStatusSet("Home", 1));
    EXPECT_NE(std::string::npos, box.Read("/etc/velminfo.conf").find("enable_homeshare_recyclebin=\"yes\""));
    EXPECT_EQ(before, ConfInode());
    EXPECT_EQ(0, VELMShareRecycleStatusSet("home", 0));
    EXPECT_NE(std::string::npos, box.Read("/etc/velminfo.conf").find("enable_homeshare_recyclebin=\"no\""));

    EXPECT_EQ(0, VELMShareRecycleStatusSet("docs", 1));
    EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status("docs") & VELM_SHARE_STATUS_RECYCLE);
    EXPECT_EQ(0, VELMShareRecycleStatusSet("docs", 0));
    EXPECT_EQ(0u, Status("docs") & VELM_SHARE_STATUS_RECYCLE);

    EXPECT_EQ(-1, VELMShareRecycleStatusSet("nosuch", 1));
    // Cleared first, so the code read below can only come from the call with the null name and not
    // from the failed "nosuch" call above.
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareRecycleStatusSet(nullptr, 1));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

TEST_F(ShareRecycle, AdminOnlySavesOnlyAChange)
{
    Add("docs", "/volume1/docs", VELM_SHARE_STATUS_RECYCLE_ADMIN);
    ino_t before = ConfInode();
    // The bit is on from Add, so asking for it again must succeed without a save; the call for 0
    // below is the one that changes something.
    EXPECT_EQ(0, VELMShareRecycleAdminOnlySet("docs", 1));
    EXPECT_EQ(before, ConfInode());
    EXPECT_EQ(0, VELMShareRecycleAdminOnlySet("docs", 0));
    EXPECT_EQ(0u, Status("docs") & VELM_SHARE_STATUS_RECYCLE_ADMIN);
    EXPECT_EQ(0, VELMShareRecycleAdminOnlySet("home", 1));
    EXPECT_EQ(-1, VELMShareRecycleAdminOnlySet(nullptr, 1));
}

TEST_F(ShareRecycle, UpgradeSwitchesEveryBinOnAndRetiresTheOldKey)
{
    // Without the old key there is nothing to upgrade: the file stays byte for byte the same, and
    // the home switch is not added either.
    EXPECT_EQ(0, VELMShareRecycleBinConfUpgrade());
    EXPECT_EQ("maxdisks=\"2\"\n", box.Read("/etc/velminfo.conf"));

    Add("docs", "/volume1/docs");
    Add("pics", "/volume1/pics");
    // The value is in capitals here and in small letters in the second run below; both count as
    // on.
    box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"YES\"\n");
    EXPECT_EQ(0, VELMShareRecycleBinConfUpgrade());
    EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status("docs") & VELM_SHARE_STATUS_RECYCLE);
    EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status("pics") & VELM_SHARE_STATUS_RECYCLE);
    std::string conf = box.Read("/etc/velminfo.conf");
    EXPECT_EQ(std::string::npos, conf.find("cifs_recycle_bin_enabled"));
    EXPECT_NE(std::string::npos, conf.find("enable_homeshare_recyclebin=\"yes\""));

    // Run again (as after a cut-off), the shares whose bin is on already are not saved again.
    box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n");
    // Both bins are on by now. The second run still has the old key to remove from velminfo.conf,
    // but no reason to replace smb.conf.
    const ino_t before = ConfInode();
    EXPECT_EQ(0, VELMShareRecycleBinConfUpgrade());
    EXPECT_EQ(before, ConfInode());
    EXPECT_EQ(std::string::npos, box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled"));
}

/* The shares' bins go on as one change, however many shares there are: smb.conf is written
 * once and each share's plugins are told of its own change. */
TEST_F(ShareRecycle, UpgradeSwitchesManyBinsOnInOneChange)
{
    constexpr int kShares = 30;
    {
        // All thirty shares go in through one handle and one dump, where Add would write smb.conf
        // thirty times.
        velmtest::DbHolder db;
        db.p = VELMShareDBOpenDefault();
        ASSERT_NE(nullptr, db.p);
        for (int i = 0; i < kShares; ++i) {
            const std::string name = "s" + std::to_string(i), path = "/volume1/" + name;
            VELMSHARE t = ShareTemplate(name.c_str(), path.c_str());
            // s0 and s1 start with their bin on, so the upgrade does not change them and their
            // plugins must hear nothing.
            t.status = i < 2 ? VELM_SHARE_STATUS_RECYCLE : 0;
            ASSERT_EQ(0, VELMShareDBSet(db.p, nullptr, &t));
        }
        ASSERT_EQ(0, VELMShareDBDump(db.p));
    }
    box.Mkdir("/out");
    // The plugin answers the version query and otherwise leaves one file per share and stage. For
    // s5 that is "s5.--pre" holding "s5 " (RESULT is still empty before the change) and
    // "s5.--post" holding "s5 0".
    box.Script("/usr/libexec/share_set/record", "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                                                "echo \"$SHARE_NAME $RESULT\" > " + box.Path("/out") + "/$SHARE_NAME.$1\n");
    box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n");
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for another event.
    const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(in, 0);
    const std::string conf = box.Path(VELM_SMB_CONF);
    // The folder is watched, not smb.conf: a watch on the file would stay with the old inode when
    // a new file is renamed over it. The upgrade runs in this process, so its events are queued by
    // the time it returns.
    ASSERT_GE(inotify_add_watch(in, conf.substr(0, conf.rfind('/')).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    EXPECT_EQ(0, VELMShareRecycleBinConfUpgrade());
    int writes = 0;
    alignas(struct inotify_event) char events[8192];
    for (ssize_t n; (n = read(in, events, sizeof(events))) > 0;)
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event *ev = (const struct inotify_event *)(events + at);
            // Only a rename onto smb.conf counts as a write of it; a temporary file being closed
            // is passed over. An event without a name has len 0 and must not have its name read.
            writes += ev->len && strcmp(ev->name, "smb.conf") == 0 && (ev->mask & IN_MOVED_TO);
            // Records vary in size: the fixed header, then len bytes of name with its padding.
            // Stepping by the header alone would land inside a name.
            at += (ssize_t)(sizeof(*ev) + ev->len);
        }
    close(in);
    EXPECT_EQ(1, writes) << "smb.conf written once";
    for (int i = 0; i < kShares; ++i) {
        const std::string name = "s" + std::to_string(i);
        EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status(name.c_str()) & VELM_SHARE_STATUS_RECYCLE) << name;
        // A missing file counts as "", which is what s0 and s1 must give; a file for either would
        // mean a plugin was told of a change that did not happen.
        EXPECT_EQ(i < 2 ? "" : name + " \n", box.Exists("/out/" + name + ".--pre") ? box.Read("/out/" + name + ".--pre") : "") << name;
        EXPECT_EQ(i < 2 ? "" : name + " 0\n", box.Exists("/out/" + name + ".--post") ? box.Read("/out/" + name + ".--post") : "") << name;
    }
    EXPECT_EQ(std::string::npos, box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled"));

    // A share its own save would refuse (its volume read-only, a path no share is set to) keeps
    // its bin and the old key for the next run; the others go on.
    velmtest::VolumeViewAdd(box, 2, 3, "raid1", false);
    Add("late", "/volume1/late");
    Add("stuck", "/volume2/stuck");
    // Put into the file by hand, because setting a share with "/./" in its path is refused. Shares
    // already in smb.conf are read as they stand, so the upgrade does meet it.
    box.Write(VELM_SMB_CONF, box.Read(VELM_SMB_CONF) + "[odd]\n\tpath=/volume1/./odd\n");
    box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n");
    // The result is -1 although "late" was switched on: one share left behind is enough to fail
    // the run and keep the old key, so that a later run tries again.
    EXPECT_EQ(-1, VELMShareRecycleBinConfUpgrade());
    EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status("late") & VELM_SHARE_STATUS_RECYCLE);
    EXPECT_EQ(0u, Status("stuck") & VELM_SHARE_STATUS_RECYCLE);
    EXPECT_EQ(0u, Status("odd") & VELM_SHARE_STATUS_RECYCLE);
    // The save made for "late" writes the refused section back with its path as it was, not tidied
    // to /volume1/odd.
    EXPECT_NE(std::string::npos, ConfText().find("\tpath=/volume1/./odd\n"));
    EXPECT_NE(std::string::npos, box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled"));

    std::string mounts = box.Read("/proc/mounts");
    // The search text is 18 characters long, as is its replacement, so only "ro" turns into "rw"
    // and the rest of the mount line stays.
    mounts.replace(mounts.find(" /volume2 ext4 ro,"), 18, " /volume2 ext4 rw,");
    box.Write("/proc/mounts", mounts);
    // With volume 2 writable "stuck" goes through, but "odd" is refused as before and keeps the
    // result at -1.
    EXPECT_EQ(-1, VELMShareRecycleBinConfUpgrade());
    EXPECT_EQ(VELM_SHARE_STATUS_RECYCLE, Status("stuck") & VELM_SHARE_STATUS_RECYCLE);
    EXPECT_EQ(0u, Status("odd") & VELM_SHARE_STATUS_RECYCLE);
}

/* The upgrade killed before each of its steps (a sample in CI, every step with
 * VELM_CUT_SWEEP=full): the next share change finds every bin as it was or every bin on, never
 * some, and the upgrade run again ends with every bin on and the old key gone. */
TEST_F(ShareRecycle, AnUpgradeKilledAtAnyStepLeavesNoBinHalfWay)
{
    // One-letter names let bins() give one character per share: "a----" is the state prepare()
    // sets up, where only a is on, and "abcde" is the finished upgrade.
    const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    for (const std::string &name : names)
        Add(name.c_str(), ("/volume1/" + name).c_str(), name == "a" ? VELM_SHARE_STATUS_RECYCLE : 0);
    const std::string conf = ConfText();
    // Puts both files back before each run, since the run before has switched the bins on and may
    // have removed the old key.
    auto prepare = [&] {
        box.Write(VELM_SMB_CONF, conf);
        box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n");
    };
    auto bins = [&] {
        std::string on;
        for (const std::string &name : names)
            on += Status(name.c_str()) & VELM_SHARE_STATUS_RECYCLE ? name : "-";
        return on;
    };
    // The upgrade runs as a program of its own, so that stopping it does not stop the test.
    // VELM_ROOT in its environment points it at this sandbox.
    const std::vector<std::string> road = {VELM_RUN_ROAD, "0", "recycle-upgrade"};
    prepare();
    size_t steps = 0;
    {
        // A first run without a cut counts the steps, which gives the sweep its range.
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + box.Root());
        ASSERT_EQ(0, velmtest::RunWithEnv(road, env));
        steps = power.Steps();
    }
    ASSERT_EQ("abcde", bins());
    // A guard against an empty sweep: if hardly any steps were counted, the loop below would pass
    // while testing next to nothing.
    ASSERT_GT(steps, 10u);
    std::vector<size_t> all;
    for (size_t k = 1; k <= steps; ++k)
        all.push_back(k);
    for (size_t k : velmtest::SweepSample(all, 4)) {
        SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
        prepare();
        {
            velmtest::PowerCut power(box.Path("/.powercut"), {});
            std::vector<std::string> env = power.EnvStoppingAt(k);
            env.push_back("VELM_ROOT=" + box.Root());
            // The exit status is left unchecked because the run is meant to be cut short; what
            // counts is the state it leaves.
            velmtest::RunWithEnv(road, env);
        }
        VELMSHARE other = ShareTemplate("x", "/volume1/x");
        // This change names a share that does not exist, so it fails and alters no share itself.
        // It is made only so that the bins are read after another share change has met what the
        // killed run left.
        EXPECT_EQ(-1, VELMShareSet("nosuch", &other, nullptr));
        const std::string after = bins();
        EXPECT_TRUE(after == "a----" || after == "abcde") << after;
        EXPECT_EQ(0, VELMShareRecycleBinConfUpgrade());
        EXPECT_EQ("abcde", bins());
        EXPECT_EQ(std::string::npos, box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled"));
    }
}

/* An upgrade that cannot write smb.conf, or the share map after it (their file system full),
 * changes no share's bin: both files stay as they were, the database is read from smb.conf
 * again, and the old key stays. */
TEST_F(ShareRecycle, AnUpgradeThatCannotWriteItsFilesChangesNoBin)
{
    // In the first case two free pages take the short smb.conf, but not a map padded to three
    // pages or more, so the second write fails. In the second, the sections of some thirty shares
    // do not fit in the one free page, so smb.conf itself fails.
    const struct {
        const char *what;
        int shares;
        bool external;
        off_t freePages;
        const char *logged;
    } cases[] = {
        {"the share map", 2, true, 2, "Failed to set share right map: [usbshare1]"},
        {"smb.conf", 30, false, 1, "No space left on device"},
    };
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    std::vector<std::string> names;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.shares; ++i) {
            // The first case's shares are still in smb.conf during the second, so the prefixes m
            // and c keep the names apart, and names goes on growing to cover both.
            names.push_back(std::string(c.external ? "m" : "c") + std::to_string(i));
            Add(names.back().c_str(), ("/volume1/" + names.back()).c_str());
        }
        if (c.external) {
            names.push_back("usbshare1");
            Add("usbshare1", "/volumeUSB1/usbshare");
        }
        const std::string etc = box.Path("/usr/velm/etc");
        SmallEtc small(box);
        if (!small.Ok())
            GTEST_SKIP() << "no tmpfs of an exact size here";
        // The accounts the share database is built again with.
        box.Write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
        box.Write("/etc/shadow", "root:*:1:0:99999:7:::\n", 0600);
        box.Write("/etc/group", "users:x:100:\n");
        for (const char *f : {"/etc/velmuser.conf", "/etc/velmappprivilege.conf", "/etc/group_desc",
                              "/usr/velm/etc/private/smbpasswd"})
            box.Write(f, "");
        if (c.external) {
            // Sections of unrelated disks pad the map to at least 12288 bytes, which is more than
            // the 8192 that will be free.
            std::string map = Map();
            for (int i = 0; map.size() < 3 * 4096; ++i)
                map += "[G-DISK" + std::to_string(i) + "]\n\tpath=/volumeUSB9/usbshare\n\tdisplay name=other\n";
            box.Write(VELM_SHARE_MAP, map);
        }
        const std::string conf = ConfText(), map = Map();
        // Full but for a few pages: room for a new smb.conf of a few shares, none for a whole map.
        const std::string filler = etc + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        // Whole pages are written until one comes back short or fails, which means the tmpfs is
        // full.
        while (write(fd, page.data(), page.size()) == (ssize_t)page.size()) {
        }
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        // Cutting the filler's tail gives back the wanted room: two pages make it 8192 bytes
        // shorter. The lower bound of 0 keeps the length from going negative.
        ASSERT_EQ(0, ftruncate(fd, std::max<off_t>(0, st.st_size - c.freePages * 4096)));
        close(fd);
        box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n");
        velmtest::LogCapture log;
        EXPECT_EQ(-1, VELMShareRecycleBinConfUpgrade());
        // The logged text shows which write failed, so a case cannot pass because the upgrade
        // stopped somewhere else.
        EXPECT_NE(std::string::npos, log.All().find(c.logged));
        EXPECT_EQ(conf, ConfText());
        EXPECT_EQ(map, Map());
        for (const std::string &name : names)
            EXPECT_EQ(0u, Status(name.c_str()) & VELM_SHARE_STATUS_RECYCLE) << name;
        EXPECT_NE(std::string::npos, box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled"));
        ASSERT_EQ(0, unlink(filler.c_str()));
    }
}

TEST_F(ShareRecycle, MapHoldsExternalSharesOnly)
{
    Add("docs", "/volume1/docs");
    ShareHolder docs;
    docs.p = Get("docs");
    ASSERT_NE(nullptr, docs.p);
    // For a share on an internal volume the call succeeds and writes nothing; not even an empty
    // map is created.
    EXPECT_EQ(0, VELMShareMapSet("docs", docs.p, nullptr));
    EXPECT_FALSE(box.Exists(VELM_SHARE_MAP));

    Add("usbshare1", "/volumeUSB1/usbshare", VELM_SHARE_STATUS_MEDIAINDEX);
    ShareHolder usb;
    usb.p = Get("usbshare1");
    ASSERT_NE(nullptr, usb.p);
    EXPECT_EQ(0, VELMShareMapSet("usbshare1", usb.p, nullptr));
    std::string map = Map();
    EXPECT_NE(std::string::npos, map.find("[usbshare1]\n"));
    EXPECT_NE(std::string::npos, map.find("\tpath=/volumeUSB1/usbshare\n"));
    EXPECT_NE(std::string::npos, map.find("\tdisplay name=usbshare1\n"));
    EXPECT_NE(std::string::npos, map.find("\tindexed=yes\n"));
    struct stat st;
    ASSERT_EQ(0, stat(box.Path(VELM_SHARE_MAP).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);

    PVELMSHARE got = nullptr;
    VLIBCErrSet(0);
    // The result tells the cases apart: 2 for a section whose share exists, with the error code
    // set as well, 1 for a section without such a share ("old" in MapReadFollowsOneGuidStepOnly),
    // 0 for no usable section and -1 for a failure.
    EXPECT_EQ(2, VELMShareMapGet("usbshare1", &got));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("/volumeUSB1/usbshare", got->szPath);
    VELMShareFree(got);

    // A shallow copy: its other strings still belong to usb.p, so the copy must not be freed.
    VELMSHARE nosuch = *usb.p;
    nosuch.szName = const_cast<char *>("nosuch");
    EXPECT_EQ(-1, VELMShareMapSet("nosuch", &nosuch, nullptr));
    // Written as it is, this GUID would close its header at the bracket and open a section "[x" on
    // the next line.
    EXPECT_EQ(-1, VELMShareMapSet("usbshare1", usb.p, "G]\n[x"));
}

TEST_F(ShareRecycle, ExternalShareCreatedIsReadBackFromTheMap)
{
    box.Mkdir("/simkernel");
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    VELMSHARE t = ShareTemplate("usbshare1", "/volumeUSB1/usbshare");
    ASSERT_EQ(0, VELMShareSet(nullptr, &t, nullptr));
    PVELMSHARE got = nullptr;
    // No VELMShareMapSet is called in this test: creating the share through VELMShareSet has to
    // write the map by itself.
    EXPECT_EQ(2, VELMShareMapGet("usbshare1", &got));
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("usbshare1", got->szName);
    EXPECT_STREQ("/volumeUSB1/usbshare", got->szPath);
    VELMShareFree(got);
}

/* The map's reader trims values and drops one pair of quotes: a comment with blanks at
 * its ends is written so that it reads back whole. Share names and disk GUIDs name the
 * same sections: neither overwrites the other's. */
TEST_F(ShareRecycle, TheMapKeepsCommentsWholeAndDisksApartFromShares)
{
    box.Mkdir("/simkernel");
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    /* smb.conf holds such a comment between quotes; the writer keeps a stored one. */
    VELMSHARE t = ShareTemplate("usbshare1", "/volumeUSB1/usbshare");
    t.szComment = const_cast<char *>("  spaced  ");
    ASSERT_EQ(0, SetAndDump(t));
    ASSERT_EQ(0, VELMShareSet("usbshare1", &t, nullptr));
    // Without the quotes the reader would trim the value to "spaced".
    EXPECT_NE(std::string::npos, Map().find("\tcomment=\"  spaced  \"\n")) << Map();
    PVELMSHARE got = nullptr;
    EXPECT_EQ(2, VELMShareMapGet("usbshare1", &got));
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("  spaced  ", got->szComment);
    VELMShareFree(got);

    // A disk's section as another disk would have left it, under a GUID that the calls below try
    // to take as a share name.
    box.Write(VELM_SHARE_MAP, Map() + "[G-DISK]\n\tpath=/volumeUSB2/usbshare\n\tdisplay name=photos\n");
    const std::string before = Map();
    VELMSHARE other = ShareTemplate("G-DISK", "/volumeUSB1/usbshare/other");
    EXPECT_EQ(-1, VELMShareSet(nullptr, &other, nullptr));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    ShareHolder rec;
    rec.p = Get("usbshare1");
    ASSERT_NE(nullptr, rec.p);
    VELMSHARE renamed = *rec.p;
    renamed.szName = const_cast<char *>("G-DISK");
    // Renaming a share onto the GUID is refused just as creating one with that name is, and so is
    // the direct map call below; the map must then equal its copy in before.
    EXPECT_EQ(-1, VELMShareSet("usbshare1", &renamed, nullptr));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareMapSet("G-DISK", &other, nullptr));
    EXPECT_EQ(before, Map());
    /* A disk whose GUID is another share's name does not take that share's section. */
    VELMSHARE second = ShareTemplate("second", "/volumeUSB1/usbshare/second");
    ASSERT_EQ(0, VELMShareSet(nullptr, &second, nullptr));
    const std::string withSecond = Map();
    EXPECT_EQ(-1, VELMShareMapSet("usbshare1", rec.p, "second"));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    EXPECT_EQ(withSecond, Map());
    // The search starts at [G-DISK], so another section's display name cannot match. 13 is the
    // length of "display name=" and 6 that of "photos".
    EXPECT_EQ("photos", std::string(withSecond.substr(withSecond.find("display name=", withSecond.find("[G-DISK]")) + 13, 6)));
}

// A change of the map takes its steps (a section added, one taken out, one added again) on
// a copy that replaces the map whole: a step that fails, here for want of room, leaves the
// map byte for byte as it was, never with a section taken out or added alone.
TEST_F(ShareRecycle, AMapChangeThatFailsLeavesTheMapAsItWas)
{
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    Add("usbshare1", "/volumeUSB1/usbshare");
    /* Read before the folder is remounted: the files put back there are another smb.conf
     * to the share database, which the sandbox's accounts could not be read for again. */
    ShareHolder usb;
    usb.p = Get("usbshare1");
    ASSERT_NE(nullptr, usb.p);
    std::string map = "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n\tdisplay name=usbshare1\n";
    for (int i = 0; map.size() < 3 * 4096; ++i)
        map += "[G-DISK" + std::to_string(i) + "]\n\tpath=/volumeUSB9/usbshare\n\tdisplay name=other\n";
    // The folder on a small file system of its own, holding what it held.
    const std::string etc = box.Path("/usr/velm/etc");
    SmallEtc small(box);
    if (!small.Ok())
        GTEST_SKIP() << "no tmpfs of an exact size here";
    // Written only after the mount, so that the map lies on the small file system and takes up its
    // room.
    box.Write(VELM_SHARE_MAP, map);

    // Full but for one page: room to add a section in place, none for a whole map.
    const std::string filler = etc + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) == (ssize_t)page.size()) {
    }
    // Single bytes use up what a whole page no longer fits into, so the page given back below is
    // all the room there is.
    while (write(fd, "f", 1) == 1) {
    }
    struct stat st;
    ASSERT_EQ(0, fstat(fd, &st));
    ASSERT_EQ(0, ftruncate(fd, st.st_size > 4096 ? st.st_size - 4096 : 0));
    close(fd);
    EXPECT_EQ(-1, VELMShareMapSet("usbshare1", usb.p, "G1"));
    EXPECT_EQ(map, Map());

    unlink(filler.c_str());
    // The same call with the filler gone must succeed, which shows that the lack of room was what
    // made it fail.
    ASSERT_EQ(0, VELMShareMapSet("usbshare1", usb.p, "G1"));
    const std::string now = Map();
    // With a GUID the entry is split in two: the section of the share's name holds only the GUID,
    // and the GUID's section holds the path and the rest. The search for the path starts at [G1],
    // so a path elsewhere does not count.
    EXPECT_NE(std::string::npos, now.find("[usbshare1]\n\tguid=G1\n")) << now;
    EXPECT_NE(std::string::npos, now.find("\tpath=/volumeUSB1/usbshare\n", now.find("[G1]\n"))) << now;
    for (const auto &e : std::filesystem::directory_iterator(etc))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".share_right.map.")) << "left behind";
}

TEST_F(ShareRecycle, RenameOfAShareWithAGuidKeepsBothSections)
{
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    Add("usbshare1", "/volumeUSB1/usbshare");
    box.Write(VELM_SHARE_MAP, "[usbshare1]\n\tguid=G1\n[G1]\n\tpath=/volumeUSB1/usbshare\n"
                              "\tdisplay name=usbshare1\n\tindexed=yes\n");
    ShareHolder rec;
    rec.p = Get("usbshare1");
    ASSERT_NE(nullptr, rec.p);
    VELMSHARE renamed = *rec.p;
    renamed.szName = const_cast<char *>("usb2");
    renamed.szComment = const_cast<char *>("moved");
    ASSERT_EQ(0, VELMShareSet("usbshare1", &renamed, nullptr));
    // The map is given the old name with the renamed record. The section that points to the GUID
    // moves to [usb2], while [G1] keeps its name and takes the new display name. Its "indexed=yes"
    // stays although the share was added with status 0.
    ASSERT_EQ(0, VELMShareMapSet("usbshare1", &renamed, nullptr));
    std::string map = Map();
    EXPECT_EQ(std::string::npos, map.find("[usbshare1]"));
    EXPECT_NE(std::string::npos, map.find("[usb2]\n\tguid=G1\n"));
    EXPECT_NE(std::string::npos, map.find("\tdisplay name=usb2\n"));
    EXPECT_NE(std::string::npos, map.find("\tindexed=yes\n"));

    PVELMSHARE got = nullptr;
    EXPECT_EQ(2, VELMShareMapGet("usb2", &got));
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("usb2", got->szName);
    EXPECT_STREQ("moved", got->szComment);
    VELMShareFree(got);
    got = nullptr;
    // The GUID's own section can be read directly too, without the step from the share's name.
    EXPECT_EQ(2, VELMShareMapGet("G1", &got));
    VELMShareFree(got);
}

TEST_F(ShareRecycle, MapReadFollowsOneGuidStepOnly)
{
    PVELMSHARE got = nullptr;
    EXPECT_EQ(0, VELMShareMapGet("gone", &got));
    // a and b point at each other. Reading a goes one step to b, finds another GUID instead of a
    // share and gives -1, so such a ring cannot keep the reader going round.
    box.Write(VELM_SHARE_MAP, "[old]\n\tpath=/volumeUSB2/old\n\tdisplay name=old\n"
                              "[a]\n\tguid=b\n[b]\n\tguid=a\n[nameless]\n\tpath=/x\n"
                              "[blank]\n\tpath=/volumeUSB2/blank\n\tdisplay name=\n");
    EXPECT_EQ(1, VELMShareMapGet("old", &got));
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("old", got->szName);
    VELMShareFree(got);
    got = nullptr;
    EXPECT_EQ(-1, VELMShareMapGet("a", &got));
    // A section with no display name, or an empty one, counts as absent rather than damaged: the
    // result is 0 and no error code is set.
    for (const char *absent : {"nameless", "blank"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(0, VELMShareMapGet(absent, &got)) << absent;
        EXPECT_EQ(0, VLIBCErrGet()) << absent;
    }
    EXPECT_EQ(0, VELMShareMapGet("missing", &got));
    EXPECT_EQ(nullptr, got);
    for (const char *bad : {"", static_cast<const char *>(nullptr)}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareMapGet(bad, &got));
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VELMShareMapGet("old", nullptr));
}

}  // namespace
