// The copy phase of an update: the system archive, the packages and the index archive go
// onto the data volume, and the boot files are kept on the system partition for a later
// system migration.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/blockdev.h"
#include "platform/clock.h"
#include "system_paths.hpp"
#include "updt/analysis.h"
#include "updt/flash.h"
#include "updt/interrupt.h"
#include "updt/relocate.h"
#include "updt/status.h"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/sysinfo.h"
#include "flash_int.hpp"
#include "vlib/walk.hpp"
#include "volume_int.hpp"

namespace {

constexpr long long kSpareKB = 10240;
// The decompression fills the first 70 percent of stage 'C'.
constexpr int kDecompressCeiling = 70;

// Every path goes into a command line as one word the shell takes literally.
using updt::ShellQuote;
using vlib::FdPath;
using vlib::UniqueFd;

// The group install is signalled by its lock file: only a regular file of the updater's own,
// of one name, counts, so that no other local user can plant the signal.
bool GroupInstallSignalled()
{
    std::string tmp = vlib::rooted("/tmp");
    UniqueFd fd(vlib::WalkOpenBelow(tmp.c_str(), "lock.grinst", O_RDONLY, 0, vlib::kWalkOurs));
    if (!fd.Ok() && errno != ENOENT)
        VLOG_ERR("ignoring %s%s: not a regular file of uid %u", tmp.c_str(), "/lock.grinst",
                 (unsigned)geteuid());
    return fd.Ok();
}

// The volume and the patch directory, each walked once without a link on the way, and a
// folder of this run's own on the volume in which everything is made before it is moved in
// place: nothing is ever written through a name others could plant on the volume.
struct Place {
    std::string volume;
    UniqueFd vol, patch, stage;
    std::string stageName;
};

bool OpenPlace(Place &p, const char *szPatchDir, const char *szVolume)
{
    p.volume = szVolume ? szVolume : "";
    if (szVolume)
        p.vol = UniqueFd(vlib::WalkOpen(szVolume, O_RDONLY | O_DIRECTORY));
    // "." is the folder the run entered, held as it was: its name may lead elsewhere by now.
    if (szPatchDir && strcmp(szPatchDir, ".") == 0)
        p.patch = UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    else if (szPatchDir)
        p.patch = UniqueFd(vlib::WalkOpen(szPatchDir, O_RDONLY | O_DIRECTORY));
    if (!p.vol.Ok() || !p.patch.Ok())
        return false;
    p.stage = UniqueFd(updtvol::MakeFreshFolder(p.vol.Get(), ".VelmUpgrade.", p.stageName));
    if (!p.stage.Ok())
        VLOG_ERR("fail to make a folder of the update on %s [%m]", szVolume);
    return p.stage.Ok();
}

// What a run places for the next start of the system goes (the index archive of an earlier
// update stays); false when anything stays.
bool RemovePlaced(Place &p)
{
    bool ok = true;
    for (const char *name : {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ}) {
        if (!updtvol::RemoveTree(p.vol.Get(), name)) {
            VLOG_ERR("unlink %s/%s fail [%m]", p.volume.c_str(), name);
            ok = false;
        }
    }
    if (!updtvol::RemoveTree(p.vol.Get(), UPDT_VOL_PACKAGES)) {
        VLOG_ERR("remove %s/%s fail [%m]", p.volume.c_str(), UPDT_VOL_PACKAGES);
        ok = false;
    }
    return ok;
}

// The stage folder goes, and what this run placed is taken away again.
void Cleanup(Place &p)
{
    if (!p.vol.Ok())
        return;
    RemovePlaced(p);
    if (p.stage.Ok() && !updtvol::RemoveTree(p.vol.Get(), p.stageName))
        VLOG_ERR("remove %s/%s fail [%m]", p.volume.c_str(), p.stageName.c_str());
    fsync(p.vol.Get());
}

bool RunLogged(const std::string &cmd)
{
    if (UPDTExecute(cmd.c_str()) != 0) {
        VLOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
        return false;
    }
    return true;
}

// Whether the volume has room for the extracted archives plus 10 MB.
bool VolumeHasRoom(const char *szVolume, const PATCHVERSIONINFO *pVersion)
{
    long long needed = (long long)pVersion->extractsize + pVersion->packageextractsize +
                       pVersion->indexdbextractsize;
    if (needed <= 0) {
        VLOG_ERR("Bad parameters %lld", needed);
        return false;
    }
    struct statfs sfs;
    if (PLATStatfs(szVolume, &sfs) != 0) {
        VLOG_ERR("Failed to statfs %s [%m]", szVolume);
        return false;
    }
    unsigned long long freeKB = (unsigned long long)sfs.f_bavail * sfs.f_bsize / 1024;
    if ((unsigned long long)(needed + kSpareKB) > freeKB) {
        VLOG_ERR("Require %llu KB > free space %llu KB", (unsigned long long)(needed + kSpareKB),
                 freeKB);
        return false;
    }
    return true;
}

int DecompressProgress(int tarFd, long long extractKB)
{
    struct stat st;
    if (extractKB <= 0 || fstat(tarFd, &st) != 0)
        return 0;
    long long percent = (long long)(st.st_size / 1024) * 100 / extractKB;
    if (percent > 100)
        percent = 100;
    return (int)(percent * kDecompressCeiling / 100);
}

// Ends the decompressing child and everything it runs, and waits for it.
void StopChild(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Polls the decompressing child once a second until it ends, in whatever way, or until a
// signal asks the update to stop.
bool WaitDecompression(pid_t pid, int tarFd, long long extractKB)
{
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status) == 0;
            VLOG_ERR("decompression ended by signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return false;
        }
        if (r < 0) {
            if (errno == EINTR)
                continue;
            VLOG_ERR("waitpid(%d) fail [%m]", (int)pid);
            return false;
        }
        if (UPDTSignalPending()) {
            VLOG_ERR("decompression stopped by signal %d", UPDTSignalPending());
            StopChild(pid);
            return false;
        }
        UPDTSetProgress(UPDT_STAGE_COPY, DecompressProgress(tarFd, extractKB));
        PLATPause(1);
    }
}

// Moves a member extracted into tools ("sbin/lvm") to the same place below the volume; the
// folders on the way are made there when missing and must be this system's own.
bool PlaceMember(Place &p, int toolsFd, const std::string &member)
{
    size_t slash = member.rfind('/');
    UniqueFd from(vlib::WalkOpenAt(toolsFd, member.substr(0, slash), O_RDONLY | O_DIRECTORY));
    UniqueFd to(fcntl(p.vol.Get(), F_DUPFD_CLOEXEC, 0));
    for (size_t at = 0; to.Ok() && at < slash;) {
        size_t next = member.find('/', at);
        to = UniqueFd(vlib::WalkMakeDirAt(to.Get(), member.substr(at, next - at), 0755,
                                          vlib::kWalkOurs));
        at = next + 1;
    }
    UniqueFd file(from.Ok() ? vlib::WalkOpenAt(from.Get(), member.substr(slash + 1), O_RDONLY) : -1);
    if (!to.Ok() || !file.Ok() || fsync(file.Get()) != 0 ||
        !updtvol::PlaceEntry(from.Get(), to.Get(), member.substr(slash + 1))) {
        VLOG_ERR("fail to place %s on %s", member.c_str(), p.volume.c_str());
        return false;
    }
    return true;
}

// The tools a group install needs, extracted from the decompressed archive into a folder of
// the stage and moved from there; the module's extraction is not looked at.
bool GroupInstallTools(Place &p, int tarFd)
{
    VLOG(LOG_INFO, "Get tools for group install");
    UniqueFd tools(vlib::WalkMakeDirAt(p.stage.Get(), "tools", 0700, vlib::kWalkOurs));
    if (!tools.Ok())
        return false;
    std::string tarTool = ShellQuote(vlib::rooted("/bin/tar")) + " -xf " +
                          ShellQuote(FdPath(tarFd)) + " -C " + ShellQuote(FdPath(tools.Get()));
    if (!RunLogged(tarTool + " sbin/lvm usr/velm/bin/spacetool") ||
        !PlaceMember(p, tools.Get(), "sbin/lvm") ||
        !PlaceMember(p, tools.Get(), "usr/velm/bin/spacetool"))
        return false;
    if (UPDTExecute((tarTool + " lib/modules/dm-mod.ko").c_str()) == 0)
        PlaceMember(p, tools.Get(), "lib/modules/dm-mod.ko");
    return true;
}

// A staged file or folder is synced whole, then moved in place.
bool PlaceStaged(Place &p, const char *szName, bool folder)
{
    UniqueFd fd(vlib::WalkOpenAt(p.stage.Get(), szName, O_RDONLY | (folder ? O_DIRECTORY : 0)));
    if (!fd.Ok() || !updtvol::SyncTree(fd.Get()) || !updtvol::PlaceEntry(p.stage.Get(), p.vol.Get(), szName)) {
        VLOG_ERR("fail to place %s on %s [%m]", szName, p.volume.c_str());
        return false;
    }
    return true;
}

bool Decompress(Place &p, int hda1Fd, const PATCHVERSIONINFO *pVersion)
{
    UniqueFd tar(vlib::WalkOpenAt(p.stage.Get(), UPDT_VOL_UPGRADE_TAR, O_RDWR | O_CREAT | O_TRUNC,
                                  0644, vlib::kWalkOurs));
    if (!tar.Ok())
        return false;
    VLOG(LOG_INFO, "Decompress hda1.tgz to VelmUpgrade.tar");
    std::string cmd = ShellQuote(vlib::rooted("/usr/bin/xz")) + " -cd " +
                      ShellQuote(FdPath(hda1Fd)) + " > " + ShellQuote(FdPath(tar.Get()));
    pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLOG_ERR("VLIBCProcFork fail[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet() ? VLIBCErrFileGet() : "", VLIBCErrLineGet());
        return false;
    }
    if (pid == 0) {
        // A group of its own, which a stop of the update ends whole.
        setpgid(0, 0);
        UPDTSignalsDefaultInChild();
        _exit(RunLogged(cmd) ? 0 : 1);
    }
    setpgid(pid, pid);
    if (!WaitDecompression(pid, tar.Get(), pVersion->extractsize))
        return false;
    if (GroupInstallSignalled() && !GroupInstallTools(p, tar.Get()))
        return false;
    return PlaceStaged(p, UPDT_VOL_UPGRADE_TAR, false);
}

// mv of name in the patch directory into the stage as target, both reached through the
// descriptors held: a move within the volume renames, one from elsewhere copies.
bool MoveIntoStage(Place &p, const char *szName, const char *szTarget)
{
    std::string cmd = ShellQuote(vlib::rooted("/bin/mv")) + " -f " +
                      ShellQuote(FdPath(p.patch.Get()) + "/" + szName) + " " +
                      ShellQuote(FdPath(p.stage.Get()) + "/" + szTarget);
    if (UPDTExecute(cmd.c_str()) != 0)
        return false;
    fsync(p.patch.Get());
    return true;
}

bool MoveArchive(Place &p)
{
    VLOG(LOG_INFO, "Move hda1.tgz to VelmUpgrade.tar.gz");
    if (!MoveIntoStage(p, UPDT_HDA1_ARCHIVE, UPDT_VOL_UPGRADE_TGZ)) {
        VLOG_ERR("UPDTExecute(mv %s) fail.", UPDT_HDA1_ARCHIVE);
        return false;
    }
    return PlaceStaged(p, UPDT_VOL_UPGRADE_TGZ, false);
}

// Moves one item of the patch directory onto the volume, when it is there: a folder
// (packages) or a file (the index archive); false (logged) when it cannot be placed whole.
bool MoveOptional(Place &p, const char *szName, const char *szTarget, bool folder)
{
    struct stat st;
    if (fstatat(p.patch.Get(), szName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return true;
    bool kindOk = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!kindOk || UPDTSignalPending() || !MoveIntoStage(p, szName, szTarget) ||
        !PlaceStaged(p, szTarget, folder)) {
        VLOG_ERR("mv %s to %s/%s fail.", szName, p.volume.c_str(), szTarget);
        return false;
    }
    return true;
}

bool Relocate(Place &p, const PATCHVERSIONINFO *pVersion, int fDecompress)
{
    UniqueFd hda1(vlib::WalkOpenAt(p.patch.Get(), UPDT_HDA1_ARCHIVE, O_RDONLY));
    if (!hda1.Ok() && errno != ENOENT)
        return false;
    if (hda1.Ok()) {
        bool decompress = fDecompress || VolumeHasRoom(p.volume.c_str(), pVersion);
        if (UPDTSignalPending() || !(decompress ? Decompress(p, hda1.Get(), pVersion) : MoveArchive(p)))
            return false;
    }
    UPDTSetProgress(UPDT_STAGE_COPY, kDecompressCeiling);
    return MoveOptional(p, "packages", UPDT_VOL_PACKAGES, true) &&
           MoveOptional(p, "indexdb.tgz", UPDT_VOL_INDEXDB, false);
}

}  // namespace

int UPDTMoveHda1AndPackages(const char *szPatchDir, const char *szVolume,
                            const PATCHVERSIONINFO *pVersion, int fDecompress)
{
    Place p;
    bool opened = OpenPlace(p, szPatchDir, szVolume);
    if (!szPatchDir || !szVolume || !pVersion)
        VLOG_ERR("bad parameters");
    if (!opened || !pVersion || !Relocate(p, pVersion, fDecompress)) {
        Cleanup(p);
        return -1;
    }
    if (!updtvol::RemoveTree(p.vol.Get(), p.stageName) || fsync(p.vol.Get()) != 0)
        VLOG_ERR("remove %s/%s fail [%m]", p.volume.c_str(), p.stageName.c_str());
    return 0;
}

int UPDTRemovePlacedArchives(const char *szVolume)
{
    Place p;
    p.volume = szVolume ? szVolume : "";
    p.vol = UniqueFd(vlib::WalkOpen(p.volume, O_RDONLY | O_DIRECTORY));
    if (!p.vol.Ok())
        return errno == ENOENT ? 0 : -1;
    return RemovePlaced(p) && fsync(p.vol.Get()) == 0 ? 0 : -1;
}

namespace {

constexpr int kNameSlot = 64;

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

// The copies, their folder and the folders that hold it are on disk before the update
// reports success: a later migration relies on them.
bool SyncMigration(const std::string &mount, const std::string &target, const char *names,
                   int count)
{
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = updtflash::SyncPath(target + "/" + (names + i * kNameSlot)) && ok;
    for (std::string dir = target; ok && dir.size() >= mount.size(); dir = dir.substr(0, dir.rfind('/')))
        ok = updtflash::SyncPath(dir);
    if (!ok)
        VLOG_ERR("fail to sync the velm boot folder (%s)", target.c_str());
    return ok;
}

bool CopyForMigration(const std::string &mount, const std::string &target, const char *names,
                      const std::vector<UniqueFd> &files)
{
    int status = ShellStatus(ShellQuote(vlib::rooted("/bin/rm")) + " -rf " + ShellQuote(target));
    if (status != 0)
        VLOG_ERR("fail to clear velm boot folder (%s). WEXITSTATUS()=%d", target.c_str(), status);
    status = ShellStatus(ShellQuote(vlib::rooted("/bin/mkdir")) + " -p " + ShellQuote(target));
    if (status != 0) {
        VLOG_ERR("fail to create velm boot folder (%s). WEXITSTATUS()=%d", target.c_str(), status);
        VLOG_ERR("fail to make velm boot folder (%s).", target.c_str());
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const char *name = names + i * kNameSlot;
        status = ShellStatus(ShellQuote(vlib::rooted("/bin/cp")) + " -f " +
                             ShellQuote(FdPath(files[i].Get())) + " " +
                             ShellQuote(target + "/" + name));
        if (status != 0) {
            VLOG_ERR("fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", name,
                     target.c_str(), status);
            VLOG_ERR("fail to back up image to %s", target.c_str());
            return false;
        }
    }
    return SyncMigration(mount, target, names, (int)files.size());
}

}  // namespace

void UPDTMigrationBackup(void)
{
    char names[1024] = "";
    int count = 0;
    std::string mount = vlib::rooted(UPDT_TMP_ROOT);
    if (VELMSystemPatchFileGet(names, sizeof(names), &count) != 0) {
        VLOG_ERR("fail to get system patch file names");
        UPDTUmount(mount.c_str());
        return;
    }
    if (count > (int)(sizeof(names) / kNameSlot))
        count = (int)(sizeof(names) / kNameSlot);
    std::string target = mount + UPDT_MIGRATION_DIR;
    char dev[32] = "";
    if (VELMDiskSysDevicePathGet(dev, sizeof(dev)) != 0 ||
        UPDTMountRootPartition(dev, mount.c_str()) != 0) {
        VLOG_ERR("fail to mount root partition at %s", mount.c_str());
        UPDTUmount(mount.c_str());
        return;
    }
    std::vector<UniqueFd> files;
    if (!OpenMigrationFiles(names, count, files) || !MigrationHasRoom(mount, files)) {
        VLOG_ERR("not enough space for backup velm image.");
    } else if (CopyForMigration(mount, target, names, files)) {
        VLOG(LOG_INFO, "successfully backup image for System Migration in path (%s).",
             target.c_str());
    }
    UPDTUmount(mount.c_str());
}
