// The first half of the copy phase: the system archive, the packages and the index archive
// are made or moved into a folder of the run's own on the data volume and synced there, so
// that nothing the next start of the system looks for stands on the volume until all of it
// is whole (relocate_place.cpp puts it in place).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/blockdev.h"
#include "platform/clock.h"
#include "system_paths.hpp"
#include "updt/flash.h"
#include "updt/interrupt.h"
#include "updt/relocate.h"
#include "updt/status.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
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

// The volume and the patch directory, each walked once without a link on the way, and the
// run's own folder on the volume in which everything is made: nothing is ever written
// through a name others could plant on the volume.
struct Place {
    std::string volume;
    UniqueFd vol, patch, stage;
    std::string stageName;
    bool sameFs = true;  // a move out of the patch directory is a rename
};

// Folders of this kind that an earlier run left (a cut-off decompression's partial archive):
// by now the record of that run has been settled, so they hold nothing anyone needs, but for
// one that keeps what stood at a name another user took since.
bool KeepsOldEntries(int volFd, const char *szName)
{
    UniqueFd stage(vlib::WalkOpenAt(volFd, szName, O_RDONLY | O_DIRECTORY, 0, vlib::kWalkOurs));
    return stage.Ok() && updtvol::Present(stage.Get(), updtvol::kKept);
}

void RemoveStaleStages(int volFd, const std::string &volume)
{
    int fd = fcntl(volFd, F_DUPFD_CLOEXEC, 0);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (struct dirent *e = readdir(d)) {
        struct stat st;
        if (strncmp(e->d_name, updtvol::kStagePrefix, strlen(updtvol::kStagePrefix)) == 0 &&
            fstatat(volFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            vlib::OursStat(st) && (st.st_mode & 077) == 0 && !KeepsOldEntries(volFd, e->d_name))
            stale.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string &name : stale) {
        VLOG(LOG_NOTICE, "removing %s/%s left by an earlier update", volume.c_str(), name.c_str());
        if (!updtvol::RemoveTree(volFd, name))
            VLOG_ERR("remove %s/%s fail [%m]", volume.c_str(), name.c_str());
    }
    fsync(volFd);
}

bool OpenPlace(Place &p, const char *szPatchDir, const char *szVolume)
{
    p.volume = szVolume ? szVolume : "";
    if (szVolume)
        p.vol = UniqueFd(vlib::WalkOpen(szVolume, O_RDONLY | O_DIRECTORY));
    p.patch = UniqueFd(updtvol::OpenPatchDir(szPatchDir));
    struct stat vst, pst;
    if (!p.vol.Ok() || !p.patch.Ok() || fstat(p.vol.Get(), &vst) != 0 ||
        fstat(p.patch.Get(), &pst) != 0)
        return false;
    p.sameFs = vst.st_dev == pst.st_dev;
    // A volume that is not mounted is the folder it would be mounted on, on the system's own
    // file system: the archives would fill that, and the next start would not find them.
    if (updtvol::VolumeMounted(p.volume) != 1) {
        VLOG_ERR("the volume %s is not a mounted file system", szVolume);
        return false;
    }
    RemoveStaleStages(p.vol.Get(), p.volume);
    p.stage = UniqueFd(updtvol::MakeFreshFolder(p.vol.Get(), updtvol::kStagePrefix, p.stageName));
    if (!p.stage.Ok()) {
        VLOG_ERR("fail to make a folder of the update on %s [%m]", szVolume);
        return false;
    }
    // A put-back after a cut-off from here on knows where to look.
    if (!updtflash::NoteInRecord([&](updtflash::FlashRecord &rec) {
            rec.placedVolume = p.volume;
            rec.stage = p.stageName;
        })) {
        VLOG_ERR("fail to note the folder %s/%s in the record of the write", szVolume,
                 p.stageName.c_str());
        return false;
    }
    return fsync(p.vol.Get()) == 0;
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

// Polls the decompressing child until it ends, in whatever way, or until a signal asks the
// update to stop: the progress once a second, the child's end looked for ten times as often,
// so that a short decompression does not hold the update for a second.
bool WaitDecompression(pid_t pid, int tarFd, long long extractKB)
{
    for (unsigned tick = 0;; ++tick) {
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
        if (tick % 10 == 0)
            UPDTSetProgress(UPDT_STAGE_COPY, DecompressProgress(tarFd, extractKB));
        PLATPauseMs(100);
    }
}

// The tools a group install needs, extracted from the decompressed archive into a folder
// of their own in the stage (placed on the volume as "VelmUpgradeTools"): no folder of the
// volume that another user may own is written into. The module's extraction is not looked
// at.
bool GroupInstallTools(Place &p, int tarFd)
{
    VLOG(LOG_INFO, "Get tools for group install");
    UniqueFd tools(vlib::WalkMakeDirAt(p.stage.Get(), UPDT_VOL_TOOLS, 0755, vlib::kWalkOurs));
    if (!tools.Ok())
        return false;
    std::string tarTool = ShellQuote(vlib::rooted("/bin/tar")) + " -xf " +
                          ShellQuote(FdPath(tarFd)) + " -C " + ShellQuote(FdPath(tools.Get()));
    if (!RunLogged(tarTool + " sbin/lvm usr/velm/bin/spacetool"))
        return false;
    UPDTExecute((tarTool + " lib/modules/dm-mod.ko").c_str());
    return updtvol::SyncTree(tools.Get());
}

// A staged file or folder, synced whole with the stage that holds it.
bool SyncStaged(Place &p, const char *szName, bool folder)
{
    UniqueFd fd(vlib::WalkOpenAt(p.stage.Get(), szName, O_RDONLY | (folder ? O_DIRECTORY : 0)));
    if (!fd.Ok() || !updtvol::SyncTree(fd.Get()) || fsync(p.stage.Get()) != 0) {
        VLOG_ERR("fail to sync %s in %s/%s [%m]", szName, p.volume.c_str(), p.stageName.c_str());
        return false;
    }
    return true;
}

void EndGroup(int)
{
    kill(0, SIGKILL);
}

// In the decompressing child: an update that ends without stopping it (killed) ends it too,
// with everything it runs, so that nothing of the run holds the update's lock or goes on
// writing on the volume.
void EndWithUpdate(pid_t parent)
{
    signal(SIGTERM, EndGroup);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        EndGroup(SIGTERM);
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
    const pid_t parent = getpid();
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
        EndWithUpdate(parent);
        _exit(RunLogged(cmd) ? 0 : 1);
    }
    setpgid(pid, pid);
    if (!WaitDecompression(pid, tar.Get(), pVersion->extractsize))
        return false;
    if (GroupInstallSignalled() && !GroupInstallTools(p, tar.Get()))
        return false;
    return SyncStaged(p, UPDT_VOL_UPGRADE_TAR, false);
}

// Adds a source to the stage's list of those copied (not moved) out of the patch directory.
bool NoteCopied(Place &p, const char *szName)
{
    std::string text;
    updtvol::ReadSmall(p.stage.Get(), updtvol::kCopied, text);
    return updtflash::WriteDurable(p.stage.Get(), updtvol::kCopied, text + szName + "\n");
}

// Moves name of the patch directory into the stage as target, both reached through the
// descriptors held. Within one file system the move is a rename; across two it is a copy,
// and the source stays in the patch directory until the update can no longer go back, so
// that a cut-off copy never leaves the patch without it.
bool MoveIntoStage(Place &p, const char *szName, const char *szTarget, bool folder)
{
    std::string from = ShellQuote(FdPath(p.patch.Get()) + "/" + szName);
    std::string to = ShellQuote(FdPath(p.stage.Get()) + "/" + szTarget);
    std::string cmd = p.sameFs ? ShellQuote(vlib::rooted("/bin/mv")) + " -f " + from + " " + to
                               : ShellQuote(vlib::rooted("/bin/cp")) + " -a " + from + " " + to;
    if (UPDTExecute(cmd.c_str()) != 0)
        return false;
    if (!SyncStaged(p, szTarget, folder) || (!p.sameFs && !NoteCopied(p, szName)))
        return false;
    return fsync(p.patch.Get()) == 0;
}

bool MoveArchive(Place &p)
{
    VLOG(LOG_INFO, "Move hda1.tgz to VelmUpgrade.tar.gz");
    if (!MoveIntoStage(p, UPDT_HDA1_ARCHIVE, UPDT_VOL_UPGRADE_TGZ, false)) {
        VLOG_ERR("UPDTExecute(mv %s) fail.", UPDT_HDA1_ARCHIVE);
        return false;
    }
    return true;
}

// Moves one item of the patch directory into the stage, when it is there: a folder
// (packages) or a file (the index archive); false (logged) when it cannot be moved whole.
bool MoveOptional(Place &p, const char *szName, const char *szTarget, bool folder)
{
    struct stat st;
    if (fstatat(p.patch.Get(), szName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return true;
    bool kindOk = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (UPDTSignalPending())
        VLOG_ERR("stopped by signal %d before %s is moved", UPDTSignalPending(), szName);
    if (!kindOk || UPDTSignalPending() || !MoveIntoStage(p, szName, szTarget, folder)) {
        VLOG_ERR("mv %s to %s/%s fail.", szName, p.volume.c_str(), szTarget);
        return false;
    }
    return true;
}

bool Stage(Place &p, const PATCHVERSIONINFO *pVersion, int fDecompress)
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

int UPDTStageHda1AndPackages(const char *szPatchDir, const char *szVolume,
                             const PATCHVERSIONINFO *pVersion, int fDecompress, char *szStage,
                             size_t cbStage)
{
    if (!szPatchDir || !szVolume || !pVersion || !szStage || cbStage == 0) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    szStage[0] = '\0';
    Place p;
    bool ok = OpenPlace(p, szPatchDir, szVolume) && p.stageName.size() < cbStage &&
              Stage(p, pVersion, fDecompress);
    if (!ok) {
        if (!p.stageName.empty() &&
            UPDTUndoPlacement(szVolume, p.stageName.c_str(), szPatchDir) != 0)
            VLOG_ERR("fail to undo the relocation in %s/%s", szVolume, p.stageName.c_str());
        return -1;
    }
    snprintf(szStage, cbStage, "%s", p.stageName.c_str());
    return 0;
}

int UPDTMoveHda1AndPackages(const char *szPatchDir, const char *szVolume,
                            const PATCHVERSIONINFO *pVersion, int fDecompress)
{
    char stage[64];
    if (UPDTStageHda1AndPackages(szPatchDir, szVolume, pVersion, fDecompress, stage,
                                 sizeof(stage)) != 0)
        return -1;
    if (UPDTPlaceStaged(szVolume, stage) != 0) {
        UPDTUndoPlacement(szVolume, stage, szPatchDir);
        return -1;
    }
    UPDTFinishPlacement(szVolume, stage, szPatchDir);
    return 0;
}
