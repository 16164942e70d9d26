// The copy phase of an update: the system archive, the packages and the index archive go
// onto the data volume, and the boot files are kept on the system partition for a later
// system migration.
#include <errno.h>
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

#include "platform/blockdev.h"
#include "platform/clock.h"
#include "system_paths.hpp"
#include "updt/analysis.h"
#include "updt/flash.h"
#include "updt/relocate.h"
#include "updt/status.h"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/sysinfo.h"

namespace {

constexpr size_t kPathMax = 4096;
constexpr long long kSpareKB = 10240;
// The decompression fills the first 70 percent of stage 'C'.
constexpr int kDecompressCeiling = 70;

// Every path goes into a command line as one word the shell takes literally.
using updt::ShellQuote;

// "%s/%s" in a buffer of 4096 bytes: a path that would not fit is an error, never cut.
bool JoinPath(std::string &out, const char *szDir, const char *szName)
{
    out = std::string(szDir) + "/" + szName;
    if (out.size() >= kPathMax) {
        VLOG_ERR("path too long: %s/%s", szDir, szName);
        return false;
    }
    return true;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The group install is signalled by its lock file. Only a regular file of the updater's own
// user counts, so that no other local user can plant the signal (or a link in its place).
bool GroupInstallSignalled()
{
    struct stat st;
    std::string lock = vlib::rooted(UPDT_GROUP_INSTALL_LOCK);
    if (lstat(lock.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        VLOG_ERR("ignoring %s: not a regular file of uid %u", lock.c_str(), (unsigned)geteuid());
        return false;
    }
    return true;
}

void Cleanup(const char *szVolume)
{
    if (!szVolume)
        return;
    std::string path;
    for (const char *name : {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ}) {
        if (JoinPath(path, szVolume, name) && Exists(path) && unlink(path.c_str()) != 0)
            VLOG_ERR("unlink %s fail [%m]", path.c_str());
    }
    if (JoinPath(path, szVolume, UPDT_VOL_PACKAGES) &&
        VLIBCExec(vlib::rooted("/bin/rm").c_str(), "-rf", path.c_str(), NULL, NULL) != 0)
        VLOG_ERR("remove %s fail [%m]", path.c_str());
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

int DecompressProgress(const std::string &tar, long long extractKB)
{
    struct stat st;
    if (extractKB <= 0 || stat(tar.c_str(), &st) != 0)
        return 0;
    long long percent = (long long)(st.st_size / 1024) * 100 / extractKB;
    if (percent > 100)
        percent = 100;
    return (int)(percent * kDecompressCeiling / 100);
}

// Polls the decompressing child once a second until it ends, in whatever way.
bool WaitDecompression(pid_t pid, const std::string &tar, long long extractKB)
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
        UPDTSetProgress(UPDT_STAGE_COPY, DecompressProgress(tar, extractKB));
        PLATPause(1);
    }
}

bool Decompress(const std::string &hda1, const char *szVolume, const PATCHVERSIONINFO *pVersion)
{
    std::string tar;
    if (!JoinPath(tar, szVolume, UPDT_VOL_UPGRADE_TAR))
        return false;
    VLOG(LOG_INFO, "Decompress hda1.tgz to VelmUpgrade.tar");
    std::string cmd = ShellQuote(vlib::rooted("/usr/bin/xz")) + " -cd " + ShellQuote(hda1) + " > " +
                      ShellQuote(tar);
    pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLOG_ERR("VLIBCProcFork fail[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet() ? VLIBCErrFileGet() : "", VLIBCErrLineGet());
        return false;
    }
    if (pid == 0)
        _exit(RunLogged(cmd) ? 0 : 1);
    if (!WaitDecompression(pid, tar, pVersion->extractsize))
        return false;
    if (!GroupInstallSignalled())
        return true;
    VLOG(LOG_INFO, "Get tools for group install");
    std::string tarTool = ShellQuote(vlib::rooted("/bin/tar")) + " -xf " + ShellQuote(tar) + " -C " +
                          ShellQuote(szVolume);
    if (!RunLogged(tarTool + " sbin/lvm usr/velm/bin/spacetool"))
        return false;
    UPDTExecute((tarTool + " lib/modules/dm-mod.ko").c_str());
    return true;
}

bool MoveArchive(const std::string &hda1, const char *szVolume)
{
    std::string tgz;
    if (!JoinPath(tgz, szVolume, UPDT_VOL_UPGRADE_TGZ))
        return false;
    VLOG(LOG_INFO, "Move hda1.tgz to VelmUpgrade.tar.gz");
    return RunLogged(ShellQuote(vlib::rooted("/bin/mv")) + " -f " + ShellQuote(hda1) + " " + ShellQuote(tgz));
}

// Moves one item of the patch directory onto the volume; a failure is only logged.
void MoveOptional(const char *szPatchDir, const char *szName, const char *szVolume,
                  const char *szTarget)
{
    std::string from, to;
    if (!JoinPath(from, szPatchDir, szName) || !Exists(from) || !JoinPath(to, szVolume, szTarget))
        return;
    std::string cmd = ShellQuote(vlib::rooted("/bin/mv")) + " -f " + ShellQuote(from) + " " + ShellQuote(to);
    if (UPDTExecute(cmd.c_str()) != 0)
        VLOG_ERR("mv %s to %s/%s fail.", szName, szVolume, szTarget);
}

}  // namespace

int UPDTMoveHda1AndPackages(const char *szPatchDir, const char *szVolume,
                            const PATCHVERSIONINFO *pVersion, int fDecompress)
{
    if (!szPatchDir || !szVolume || !pVersion) {
        VLOG_ERR("bad parameters");
        Cleanup(szVolume);
        return -1;
    }
    std::string hda1;
    if (!JoinPath(hda1, szPatchDir, UPDT_HDA1_ARCHIVE)) {
        Cleanup(szVolume);
        return -1;
    }
    if (Exists(hda1)) {
        bool decompress = fDecompress || VolumeHasRoom(szVolume, pVersion);
        bool ok = decompress ? Decompress(hda1, szVolume, pVersion) : MoveArchive(hda1, szVolume);
        if (!ok) {
            Cleanup(szVolume);
            return -1;
        }
    }
    UPDTSetProgress(UPDT_STAGE_COPY, kDecompressCeiling);

    // A folder left by an earlier update would make mv put the new packages inside it.
    std::string packages;
    if (JoinPath(packages, szPatchDir, "packages") && Exists(packages) &&
        JoinPath(packages, szVolume, UPDT_VOL_PACKAGES) && Exists(packages) &&
        VLIBCExec(vlib::rooted("/bin/rm").c_str(), "-rf", packages.c_str(), NULL, NULL) != 0)
        VLOG_ERR("remove %s fail [%m]", packages.c_str());
    MoveOptional(szPatchDir, "packages", szVolume, UPDT_VOL_PACKAGES);
    MoveOptional(szPatchDir, "indexdb.tgz", szVolume, UPDT_VOL_INDEXDB);
    return 0;
}

namespace {

constexpr int kNameSlot = 64;

// Free bytes of the system partition minus what the files of the table take.
bool MigrationHasRoom(const std::string &mount, const char *names, int count)
{
    struct statfs sfs;
    if (PLATStatfs(mount.c_str(), &sfs) != 0) {
        VLOG_ERR("failed to statfs %s", mount.c_str());
        return false;
    }
    long long freeBytes = (long long)sfs.f_bavail * (long long)sfs.f_bsize;
    for (int i = 0; i < count; ++i) {
        const char *name = names + i * kNameSlot;
        struct stat st;
        if (stat(name, &st) != 0) {
            VLOG_ERR("can't stat file %s", name);
            return false;
        }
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
    return updt::ExitStatus(system(cmd.c_str()));
}

bool CopyForMigration(const std::string &target, const char *names, int count)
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
    for (int i = 0; i < count; ++i) {
        const char *name = names + i * kNameSlot;
        status = ShellStatus(ShellQuote(vlib::rooted("/bin/cp")) + " -f " + ShellQuote(name) + " " +
                             ShellQuote(target));
        if (status != 0) {
            VLOG_ERR("fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", name,
                     target.c_str(), status);
            VLOG_ERR("fail to back up image to %s", target.c_str());
            return false;
        }
    }
    return true;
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
    if (!MigrationHasRoom(mount, names, count)) {
        VLOG_ERR("not enough space for backup velm image.");
    } else if (CopyForMigration(target, names, count)) {
        VLOG(LOG_INFO, "successfully backup image for System Migration in path (%s).",
             target.c_str());
    }
    UPDTUmount(mount.c_str());
}
