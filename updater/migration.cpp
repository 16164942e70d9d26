// The copy of the boot files kept on the system partition for a later system migration, and
// the hold of the system partition's mount on "/tmpRoot" it is made through.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/blockdev.h"
#include "system_paths.hpp"
#include "updt/analysis.h"
#include "updt/interrupt.h"
#include "updt/relocate.h"
#include "velm/disk.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sysinfo.h"
#include "vlib/walk.hpp"
#include "volume_int.hpp"

using updt::ShellQuote;
using vlib::FdPath;
using vlib::UniqueFd;

namespace {

int gHolds = 0;

constexpr int kNameSlot = 64;
// Beside the copy: the new set while it is made, the old one until the update is past going
// back (an empty folder there: there was none).
constexpr const char *kFresh = "patch.new";
constexpr const char *kOld = "patch.old";

std::string MountPoint()
{
    return vlib::rooted(UPDT_TMP_ROOT);
}

std::string VelmDir()
{
    std::string target = UPDT_MIGRATION_DIR;
    return MountPoint() + target.substr(0, target.rfind('/'));
}

std::string SetName()
{
    std::string target = UPDT_MIGRATION_DIR;
    return target.substr(target.rfind('/') + 1);
}

// The files of the table in the patch directory (the current directory), each opened once
// without following a link; false (logged) when one cannot be.
bool OpenMigrationFiles(const char *names, int count, std::vector<UniqueFd> &files)
{
    for (int i = 0; i < count; ++i) {
        const char *name = names + i * kNameSlot;
        files.emplace_back(vlib::WalkOpenAt(AT_FDCWD, name, O_RDONLY));
        if (!files.back().Ok()) {
            VLOG_ERR("can't stat file %s", name);
            return false;
        }
    }
    return true;
}

// Free bytes of the system partition minus what the files of the table take.
bool MigrationHasRoom(const std::string &mount, const std::vector<UniqueFd> &files)
{
    struct statfs sfs;
    if (PLATStatfs(mount.c_str(), &sfs) != 0) {
        VLOG_ERR("failed to statfs %s", mount.c_str());
        return false;
    }
    long long freeBytes = (long long)sfs.f_bavail * (long long)sfs.f_bsize;
    for (const UniqueFd &fd : files) {
        struct stat st;
        if (fstat(fd.Get(), &st) != 0)
            return false;
        freeBytes -= (long long)st.st_blocks * 512;
    }
    if (freeBytes < 0) {
        VLOG_ERR("not enough space.");
        return false;
    }
    return true;
}

int ShellStatus(const std::string &cmd)
{
    return updt::ExitStatus(UPDTSystemHeld(cmd.c_str()));
}

// Sets of earlier runs beside the copy: by the time this run copies, none is needed.
bool ClearLeftovers(const std::string &velm)
{
    for (const char *name : {kFresh, kOld}) {
        std::string path = velm + "/" + name;
        int status = ShellStatus(ShellQuote(vlib::rooted("/bin/rm")) + " -rf " + ShellQuote(path));
        if (status != 0) {
            VLOG_ERR("fail to clear velm boot folder (%s). WEXITSTATUS()=%d", path.c_str(), status);
            return false;
        }
    }
    return true;
}

// The copies, their folder and the folders that hold it are on disk before the set is
// swapped in: a later migration relies on them.
bool SyncCopies(const std::string &mount, const std::string &dir, const char *names, int count)
{
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = updtflash::SyncPath(dir + "/" + (names + i * kNameSlot)) && ok;
    for (std::string d = dir; ok && d.size() >= mount.size(); d = d.substr(0, d.rfind('/')))
        ok = updtflash::SyncPath(d);
    if (!ok)
        VLOG_ERR("fail to sync the velm boot folder (%s)", dir.c_str());
    return ok;
}

bool CopyInto(const std::string &dir, const char *names, const std::vector<UniqueFd> &files)
{
    int status = ShellStatus(ShellQuote(vlib::rooted("/bin/mkdir")) + " -p " + ShellQuote(dir));
    if (status != 0) {
        VLOG_ERR("fail to create velm boot folder (%s). WEXITSTATUS()=%d", dir.c_str(), status);
        VLOG_ERR("fail to make velm boot folder (%s).", dir.c_str());
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const char *name = names + i * kNameSlot;
        status = ShellStatus(ShellQuote(vlib::rooted("/bin/cp")) + " -f " +
                             ShellQuote(FdPath(files[i].Get())) + " " +
                             ShellQuote(dir + "/" + name));
        if (status != 0) {
            VLOG_ERR("fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", name,
                     dir.c_str(), status);
            VLOG_ERR("fail to back up image to %s", dir.c_str());
            return false;
        }
    }
    return true;
}

// The old set goes aside (an empty folder stands for none), then the new one takes its name.
bool SwapIn(const std::string &velm)
{
    UniqueFd dir(open(velm.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string set = SetName();
    bool ok = dir.Ok();
    if (ok && updtvol::Present(dir.Get(), set))
        ok = renameat(dir.Get(), set.c_str(), dir.Get(), kOld) == 0;
    else if (ok)
        ok = mkdirat(dir.Get(), kOld, 0700) == 0;
    ok = ok && fsync(dir.Get()) == 0 && renameat(dir.Get(), kFresh, dir.Get(), set.c_str()) == 0 &&
         fsync(dir.Get()) == 0;
    if (!ok)
        VLOG_ERR("fail to put the new velm boot folder in place (%s) [%m]", velm.c_str());
    return ok;
}

bool MakeCopy(const std::string &mount, const char *names, const std::vector<UniqueFd> &files)
{
    std::string velm = VelmDir(), fresh = velm + "/" + kFresh;
    if (!ClearLeftovers(velm))
        return false;
    // From here on a put-back of the flash puts the old set back too.
    if (!updtflash::NoteInRecord([](updtflash::FlashRecord &rec) { rec.migration = true; })) {
        VLOG_ERR("fail to note the migration copy in the record of the write");
        return false;
    }
    if (!CopyInto(fresh, names, files) || !SyncCopies(mount, fresh, names, (int)files.size()) ||
        !SwapIn(velm)) {
        ShellStatus(ShellQuote(vlib::rooted("/bin/rm")) + " -rf " + ShellQuote(fresh));
        return false;
    }
    return true;
}

bool IsEmptyFolder(int dirFd, const char *name)
{
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int UPDTHoldSystemPartition(void)
{
    if (gHolds > 0) {
        ++gHolds;
        return 0;
    }
    char dev[32] = "";
    std::string mount = MountPoint();
    if (VELMDiskSysDevicePathGet(dev, sizeof(dev)) != 0 ||
        UPDTMountRootPartition(dev, mount.c_str()) != 0) {
        VLOG_ERR("fail to mount root partition at %s", mount.c_str());
        UPDTUmount(mount.c_str());
        return -1;
    }
    gHolds = 1;
    return 0;
}

void UPDTReleaseSystemPartition(void)
{
    if (gHolds > 0 && --gHolds == 0)
        UPDTUmount(MountPoint().c_str());
}

void UPDTMigrationBackup(void)
{
    char names[1024] = "";
    int count = 0;
    // Nothing is mounted yet: a hold the run keeps (the record's, in a network installation)
    // stays whole.
    if (VELMSystemPatchFileGet(names, sizeof(names), &count) != 0) {
        VLOG_ERR("fail to get system patch file names");
        return;
    }
    if (count > (int)(sizeof(names) / kNameSlot))
        count = (int)(sizeof(names) / kNameSlot);
    if (UPDTHoldSystemPartition() != 0)
        return;
    std::string mount = MountPoint(), target = mount + UPDT_MIGRATION_DIR;
    std::vector<UniqueFd> files;
    if (!OpenMigrationFiles(names, count, files) || !MigrationHasRoom(mount, files)) {
        VLOG_ERR("not enough space for backup velm image.");
    } else if (MakeCopy(mount, names, files)) {
        VLOG(LOG_INFO, "successfully backup image for System Migration in path (%s).",
             target.c_str());
    }
    UPDTReleaseSystemPartition();
}

int UPDTUndoMigrationBackup(void)
{
    if (UPDTHoldSystemPartition() != 0)
        return -1;
    std::string velm = VelmDir(), set = SetName();
    UniqueFd dir(open(velm.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = !dir.Ok() && errno == ENOENT;
    if (dir.Ok()) {
        ok = updtvol::RemoveTree(dir.Get(), kFresh);
        if (ok && updtvol::Present(dir.Get(), kOld)) {
            ok = updtvol::RemoveTree(dir.Get(), set) &&
                 (IsEmptyFolder(dir.Get(), kOld) ||
                  renameat(dir.Get(), kOld, dir.Get(), set.c_str()) == 0);
        }
        ok = ok && fsync(dir.Get()) == 0;
    }
    if (!ok)
        VLOG_ERR("fail to put the velm boot folder (%s) back [%m]", velm.c_str());
    UPDTReleaseSystemPartition();
    return ok ? 0 : -1;
}

int UPDTFinishMigrationBackup(void)
{
    if (UPDTHoldSystemPartition() != 0)
        return -1;
    std::string velm = VelmDir();
    UniqueFd dir(open(velm.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = !dir.Ok() ? errno == ENOENT
                        : updtvol::RemoveTree(dir.Get(), kOld) && fsync(dir.Get()) == 0;
    if (!ok)
        VLOG_ERR("fail to remove the old velm boot folder in %s [%m]", velm.c_str());
    UPDTReleaseSystemPartition();
    return ok ? 0 : -1;
}
