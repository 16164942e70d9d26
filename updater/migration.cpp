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
#include "migration_int.hpp"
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

namespace updtmig {
SwapCalls gSwapCalls = {::renameat, ::fsync};
}  // namespace updtmig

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

bool IsEmptyFolder(int dirFd, const char *name)
{
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

// A swap that failed half-way: the new set goes back beside the name (newIn: it had taken
// it), and the old one takes the name again (an empty folder stood for none), synced.
void PutOldSetBack(int dirFd, const std::string &velm, bool hadSet, bool newIn)
{
    const updtmig::SwapCalls &calls = updtmig::gSwapCalls;
    std::string set = SetName();
    bool ok = !newIn || calls.renameat(dirFd, set.c_str(), dirFd, kFresh) == 0;
    ok = ok && (hadSet ? calls.renameat(dirFd, kOld, dirFd, set.c_str()) == 0
                       : IsEmptyFolder(dirFd, kOld));
    ok = ok && calls.fsync(dirFd) == 0;
    if (ok)
        VLOG_ERR("the old velm boot folder (%s/%s) is kept", velm.c_str(), set.c_str());
    else
        VLOG_ERR("fail to put the old velm boot folder back (%s) [%m]: it waits in %s/%s",
                 velm.c_str(), velm.c_str(), kOld);
}

// The old set goes aside (an empty folder stands for none), then the new one takes its name;
// a failure on the way puts the old set back, so that a whole set stands at the name.
bool SwapIn(const std::string &velm)
{
    const updtmig::SwapCalls &calls = updtmig::gSwapCalls;
    UniqueFd dir(open(velm.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string set = SetName();
    bool hadSet = dir.Ok() && updtvol::Present(dir.Get(), set);
    bool aside = dir.Ok() && (hadSet ? calls.renameat(dir.Get(), set.c_str(), dir.Get(), kOld) == 0
                                     : mkdirat(dir.Get(), kOld, 0700) == 0);
    bool newIn = aside && calls.fsync(dir.Get()) == 0 &&
                 calls.renameat(dir.Get(), kFresh, dir.Get(), set.c_str()) == 0;
    if (newIn && calls.fsync(dir.Get()) == 0)
        return true;
    VLOG_ERR("fail to put the new velm boot folder in place (%s) [%m]", velm.c_str());
    if (aside)
        PutOldSetBack(dir.Get(), velm, hadSet, newIn);
    return false;
}

// The old set goes once a set stands at the name. Without one (a swap whose put-back failed)
// the old set takes the name again: it is the only one.
bool DropOldSet(int dirFd, const std::string &velm)
{
    std::string set = SetName();
    if (!updtvol::Present(dirFd, set) && updtvol::Present(dirFd, kOld) &&
        !IsEmptyFolder(dirFd, kOld)) {
        VLOG_ERR("no velm boot folder stands in %s: the old one takes its place again",
                 velm.c_str());
        return renameat(dirFd, kOld, dirFd, set.c_str()) == 0 && fsync(dirFd) == 0;
    }
    return updtvol::RemoveTree(dirFd, kOld) && fsync(dirFd) == 0;
}

// Sets of earlier runs beside the copy: by the time this run copies, none is needed, but for
// an old set that an earlier run could not put back at the name, which is the only one.
bool ClearLeftovers(const std::string &velm)
{
    UniqueFd dir(open(velm.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = !dir.Ok() ? errno == ENOENT
                        : updtvol::RemoveTree(dir.Get(), kFresh) && DropOldSet(dir.Get(), velm);
    if (!ok)
        VLOG_ERR("fail to clear velm boot folder (%s) [%m]", velm.c_str());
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
    bool ok = !dir.Ok() ? errno == ENOENT : DropOldSet(dir.Get(), velm);
    if (!ok)
        VLOG_ERR("fail to remove the old velm boot folder in %s [%m]", velm.c_str());
    UPDTReleaseSystemPartition();
    return ok ? 0 : -1;
}
