// The updater's entry: the start sequence shared by every mode, the disk check (-d), the
// configuration mode (-c) and the update with its end sequence.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/kcall.h"
#include "platform/mtd.h"
#include "system_paths.hpp"
#include "updt/analysis.h"
#include "updt/flash.h"
#include "updt/interrupt.h"
#include "updt/main.h"
#include "updt/mtd.h"
#include "updt/relocate.h"
#include "updt/status.h"
#include "updt/version.h"
#include "velm/disk.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/sysinfo.h"
#include "vlib/walk.hpp"

namespace {

constexpr const char *kRebootMessage = "Please reboot the system and upgrade immediately.";
constexpr const char *kCongratulation = "Congratulation!! The update has been completed!!";
constexpr const char *kBootloaderScript = "uboot_do_upd.sh";
constexpr const char *kBackupKeptMessage =
    "The update failed and the flash could not be put back; its old contents are kept. Do not "
    "restart the system: run the update again to put the flash back.";
constexpr const char *kUnsettledMessage =
    "An earlier update was cut off while it wrote the flash, and this run could not put the "
    "flash in order: nothing was written. Do not restart the system: run the update again to "
    "put the flash back.";
constexpr const char *kConversionLostMessage =
    "The new system is in place, but the record of the settings its update converted is "
    "damaged: the conversions that cannot tell whether they were made before did not run, so "
    "that none is made twice. Please contact support.";

const char *ErrorKey(int code)
{
    return code >= 0 && code < UPDT_ERROR_KEY_COUNT ? gszErrorKey[code] : "";
}

// The volume as a path of this machine: a path of the system goes under the system root.
std::string VolumeHostPath()
{
    return updt::HostPath(gszVolumePath);
}

void SetRebootMessage()
{
    UPDTSetExtraMessage(kRebootMessage);
}

int DiskCheck()
{
    if (!gfNetInstall) {
        VLOG_ERR("Bad parameters: is network install: %d", gfNetInstall);
        return -1;
    }
    int code = 0;
    char dev[32] = "";
    SYSVERSIONINFO sys;
    PATCHVERSIONINFO patch;
    memset(&sys, 0, sizeof(sys));
    memset(&patch, 0, sizeof(patch));
    std::string mount = vlib::rooted(UPDT_TMP_ROOT);
    if (VELMDiskSysDevicePathGet(dev, sizeof(dev)) != 0 ||
        UPDTMountRootPartition(dev, mount.c_str()) != 0) {
        VLOG_ERR("fail to mount root partition at %s", mount.c_str());
        code = 5;
    } else if (UPDTReadSystemVersion(mount.c_str(), &sys, &code) != 0) {
        code = 0;  // a disk without a readable system passes
    } else if (UPDTReadPatchVersion(VolumeHostPath().c_str(), &patch, &code) == 0) {
        UPDTCheckVersion(&sys, &patch, 1, 1, &code);
    }
    UPDTUmount(mount.c_str());
    return code;
}

int ConfigMode(const UPDT_OPTIONS &opt, const CONFIGUPDATESTEP *pUpdateTable,
               const CONFIGUPDATESTEP *pMigrateTable)
{
    CONFIGUPDATEINFO info;
    memset(&info, 0, sizeof(info));
    if (ConfigUpdateGetOrigInfo(opt.szVersionFile, opt.szEvent, &info) != 0)
        return -1;
    int updated = ConfigUpdateRunSteps((uint32_t)info.buildnumber, info.event, pUpdateTable);
    int migrated = ConfigUpdateRunSteps((uint32_t)info.buildnumber, info.event, pMigrateTable);
    return updated != 0 || migrated != 0 ? -1 : 0;
}

// State of one update run, carried from the phases into the end sequence.
struct Update {
    const UPDT_OPTIONS &opt;
    const CONFIGUPDATESTEP *pUpdateTable;
    PATCHVERSIONINFO patch{};
    FIS_DIR_ENTRY *pFis = nullptr;
    int fisCount = 0;
    int startDir = -1;
    UPDTSTAGE stage = UPDT_STAGE_ANALYSIS;
    int code = 0;
    bool removeBackup = false;   // the flash is as it should stay: the copies can go
    bool rollbackFailed = false; // the copies are the only record of the old flash
    bool heldSystem = false;     // the system partition is held mounted for the record
    bool bufferReserved = false; // the MTD driver's buffer is reserved (or the kernel has none)
    bool unsettled = false;      // a cut-off run's write stands and this run could not settle it
    bool placed = false;         // the new system is in place: no way back from here
    std::string stageFolder{};   // the run's folder on the volume once the relocation staged
    // The write of a cut-off run was completed from this patch (its backup was gone): there
    // is no old flash to go back to, and until this run ends well its record stays.
    bool completedForward = false;
    updtflash::FlashRecord forward{};
};

// A stop asked for by a signal, taken where the run can end cleanly.
bool StopAsked(const char *szWhere)
{
    int sig = UPDTSignalPending();
    if (sig == 0)
        return false;
    VLOG_ERR("the update was asked to stop by signal %d %s", sig, szWhere);
    return true;
}

void Progress(Update &u, UPDTSTAGE stage, int value)
{
    u.stage = stage;
    UPDTSetProgress(stage, value);
}

void KeepBackup(Update &u)
{
    u.rollbackFailed = true;
    const char *szVolume = UPDTUnreachableVolume();
    if (!szVolume) {
        UPDTSetExtraMessage(kBackupKeptMessage);
        return;
    }
    std::string text = std::string("The volume ") + szVolume +
                       " on which the update placed the new system cannot be reached, so the "
                       "flash was not put back; its old contents are kept. Do not restart the "
                       "system: mount " + szVolume + " again, then run the update again.";
    UPDTSetExtraMessage(text.c_str());
}

void RollBack(Update &u)
{
    if (UPDTRollBack(u.pFis, u.fisCount) != 0) {
        VLOG_ERR("UPDTRollBack() fail");
        KeepBackup(u);
    }
}

std::string CurrentDir()
{
    char cwd[4096];
    return getcwd(cwd, sizeof(cwd)) ? cwd : "";
}

int EnterPatchDir(const char *szProgram)
{
    std::string dir;
    const char *slash = szProgram ? strrchr(szProgram, '/') : nullptr;
    if (slash)
        dir.assign(szProgram, slash - szProgram);
    else
        dir = VolumeHostPath() + "/upd@te";
    if (dir.empty())
        dir = "/";
    // It lies on a volume others can write: no link on the way into it.
    vlib::UniqueFd fd(vlib::WalkOpen(dir[0] == '/' ? dir : CurrentDir() + "/" + dir,
                                     O_RDONLY | O_DIRECTORY));
    if (!fd.Ok() || fchdir(fd.Get()) != 0 || !getcwd(gszPatchDir, sizeof(gszPatchDir))) {
        VLOG_ERR("fail to chdir, errno = %d, %s", errno, strerror(errno));
        gszPatchDir[0] = '\0';
        return -1;
    }
    return 0;
}

// The bootloader script's own exit status is not looked at: only a failure to run it.
int RunBootloaderScript()
{
    static const char *kStep = "VELMRedBootUpdCheckAndApply";
    // The patch directory lies on a volume: the script is run through the descriptor of a
    // regular file opened without following a link (a FIFO there would hold the shell).
    vlib::UniqueFd script(vlib::WalkOpenAt(AT_FDCWD, kBootloaderScript, O_RDONLY));
    if (!script.Ok() && errno == ENOENT) {
        VLOG(LOG_INFO, "%s(%d): Skip bootloader update, no %s exists", kStep, __LINE__,
             kBootloaderScript);
        return 0;
    }
    std::string cmd = updt::ShellQuote(vlib::rooted("/bin/sh")) + " " +
                      updt::ShellQuote(vlib::FdPath(script.Get()));
    if (!script.Ok() || UPDTSystemHeld(cmd.c_str()) == -1) {
        VLOG_ERR("%s(%d):Execute %s Error", kStep, __LINE__, cmd.c_str());
        VLOG_ERR("fail to check if the uboot update is needed");
        return -1;
    }
    return 0;
}

int ReadFisDirectory(Update &u)
{
    std::string dev = vlib::rooted(gszDevMtdPartition);
    int bytes = 0;
    if (VELMMTDGetPartitionInfo(dev.c_str(), NULL, 0, &bytes) < 0) {
        VLOG_ERR("fail to get partition info");
        return 18;
    }
    u.pFis = (FIS_DIR_ENTRY *)malloc(bytes > 0 ? bytes : 1);
    if (!u.pFis) {
        VLOG_ERR("malloc fail, errno = %d, %s", errno, strerror(errno));
        return 21;
    }
    u.fisCount = VELMMTDGetPartitionInfo(dev.c_str(), u.pFis, bytes > 0 ? bytes : 1, &bytes);
    if (u.fisCount < 0) {
        u.fisCount = 0;
        VLOG_ERR("fail to get partition info");
        return 18;
    }
    VLOG(LOG_INFO, "number of partitions = [%d]", u.fisCount);
    for (int i = 0; i < u.fisCount; ++i)
        VLOG(LOG_INFO, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", u.pFis[i].name,
             (unsigned long)u.pFis[i].flash_base, (unsigned long)u.pFis[i].size,
             (unsigned long)u.pFis[i].data_length);
    return 0;
}

// Whether each partition the record planned lies where it planned it and holds the image it
// names: the put-back then completed that write instead of undoing it.
bool HoldsPlannedImages(const updtflash::FlashRecord &rec)
{
    std::vector<FIS_DIR_ENTRY> recs;
    if (rec.images.empty() ||
        !updtflash::ReadFisRecords(updtflash::RootedDevice(gszDevMtdPartition), recs))
        return false;
    for (const updtflash::PlannedImage &img : rec.images) {
        const char *szDev = SzUPDTGetDeviceByName(img.name.c_str());
        int at = GetIdxByName(img.name.c_str(), recs.data(), (int)recs.size());
        std::unique_ptr<PLAT_MTD, int (*)(PLAT_MTD *)> mtd(
            szDev ? PlatMtdOpen(updtflash::RootedDevice(szDev).c_str(), O_RDONLY) : nullptr,
            PlatMtdClose);
        if (!mtd || at < 0 || recs[(size_t)at].flash_base != img.start ||
            recs[(size_t)at].size != img.size)
            return false;
        updtflash::Sha256 sha;
        std::vector<char> buf(updtflash::ReadBackChunk());
        for (uint32_t done = 0; done < img.datalen;) {
            size_t want = std::min<size_t>(buf.size(), img.datalen - done);
            if (PlatMtdRead(mtd.get(), buf.data(), want) != (ssize_t)want)
                return false;
            sha.Update(buf.data(), want);
            done += (uint32_t)want;
        }
        if (sha.Hex() != img.digest)
            return false;
    }
    return true;
}

// The record of a write completed from this patch, durably, as the next run needs it: it
// completes the write again (the patch holds the images); what the cut-off run placed after
// the flash was taken away already.
bool KeepForwardRecord(Update &u)
{
    if (updtflash::WriteFlashRecord(u.forward))
        return true;
    VLOG_ERR("fail to keep the record of the completed flash write [%m]");
    return false;
}

// A flash write an earlier run left under way is put back first, from the backup it recorded:
// a new backup is never taken over a flash that run left half written. 0 or 1 (nothing to put
// back, or put back), or the negated exit code.
int PutBackInterruptedWrite(Update &u)
{
    updtflash::FlashRecord before;
    bool recorded = updtflash::ReadFlashRecord(before) == 1;
    int kept = UPDTRestoreKeptBackup();
    if (kept == 1 && recorded && HoldsPlannedImages(before)) {
        u.completedForward = true;
        u.forward = before;
        u.forward.placedVolume.clear();
        u.forward.stage.clear();
        u.forward.migration = false;
        KeepForwardRecord(u);
    }
    if (kept == -2) {
        VLOG_ERR("an earlier update left the flash half written without a sound backup: "
                 "refused");
        return -15;
    }
    if (kept < 0) {
        VLOG_ERR("fail to put the flash back from the kept backup");
        KeepBackup(u);
        return -20;
    }
    return kept;
}

// Kernel call 405 reserves the MTD driver's buffer for the flash requests; a kernel without
// the call (ENOSYS) needs none. False when it is refused.
bool ReserveMtdBuffer(Update &u)
{
    if (u.bufferReserved)
        return true;
    if (PlatKcallMtdBuffer(1) != 0) {
        int err = errno;
        VLOG_ERR("fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
        if (err != ENOSYS)
            return false;
    }
    u.bufferReserved = true;
    return true;
}

// The system partition, which in a network installation holds the record of a write, held
// mounted for the run (false when it cannot be mounted).
bool HoldSystemPartition(Update &u)
{
    if (!gfNetInstall || u.heldSystem)
        return true;
    if (UPDTHoldSystemPartition() != 0)
        return false;
    u.heldSystem = true;
    return true;
}

void ReleaseSystemPartition(Update &u)
{
    if (u.heldSystem)
        UPDTReleaseSystemPartition();
    u.heldSystem = false;
}

// Whether the record of a write (this run's or a cut-off run's) stands: the flash is then
// not known to hold the old images nor the new ones.
bool RecordStands(Update &u)
{
    updtflash::FlashRecord rec;
    bool held = u.heldSystem;
    if (!HoldSystemPartition(u))
        return false;
    bool stands = updtflash::ReadFlashRecord(rec) != 0;
    if (!held)
        ReleaseSystemPartition(u);
    return stands;
}

// A run that cannot settle a cut-off run's write, or cannot go on before it settled it, does
// not end with the code and message of an untouched flash.
int Unsettled(Update &u, const char *szWhy)
{
    VLOG_ERR("an earlier update left the flash half written, and %s: nothing was written", szWhy);
    u.unsettled = true;
    UPDTSetExtraMessage(kUnsettledMessage);
    return 20;
}

// A flash write an earlier run left cut off is settled (put back from its backup, or
// completed from this patch) before any check that can refuse and before anything writes:
// a refusal then says what the flash holds, and a new backup is never taken over a flash that
// run left half written. 0, or the exit code.
int SettleEarlierRun(Update &u, bool bantam)
{
    if (!bantam)
        return 0;
    // In a network installation the record lies on the system partition; the analysis mounts
    // it on its own, so the hold ends with the settling and the flash phase takes it again.
    if (!HoldSystemPartition(u))
        return 5;
    updtflash::FlashRecord rec;
    int code = 0;
    if (updtflash::ReadFlashRecord(rec) != 0) {
        Progress(u, UPDT_STAGE_PATCH, 0);
        if (!ReserveMtdBuffer(u)) {
            code = Unsettled(u, "the MTD driver's buffer cannot be reserved");
        } else {
            int kept = PutBackInterruptedWrite(u);
            code = kept < 0 ? -kept : 0;
            // What the earlier run told the user ("Do not restart the system") is no longer
            // true once its write is put back.
            if (kept >= 0 && !u.completedForward && UPDTClearExtraMessage() != 0)
                VLOG_ERR("fail to clear the message of an earlier update");
        }
    }
    ReleaseSystemPartition(u);
    return code;
}

// Steps 8 to 13: bootloader script, FIS directory, plan, backup, write. A write an earlier
// run left under way was settled before: nothing that writes runs before.
int FlashPhase(Update &u, bool bantam)
{
    if (bantam && !HoldSystemPartition(u))
        return 5;
    if (RunBootloaderScript() != 0)
        return 19;
    if (!bantam)
        return 0;
    int code = ReadFisDirectory(u);
    if (code != 0)
        return code;
    Progress(u, UPDT_STAGE_PATCH, 10);
    if (UPDTInitPatchInfo(u.pFis, u.fisCount) != 0) {
        VLOG_ERR("fail to initialize patch info ");
        return 19;
    }
    Progress(u, UPDT_STAGE_PATCH, 20);
    if (!gfGroupUpdate && UPDTBackupOldPartition(u.pFis, u.fisCount) != 0) {
        VLOG_ERR("fail to backup old patch info ");
        return 15;
    }
    Progress(u, UPDT_STAGE_PATCH, 60);
    if (UPDTDoPatch(u.pFis, u.fisCount) != 0) {
        VLOG_ERR("fail to patch new binaries!!");
        if (!gfGroupUpdate)
            RollBack(u);
        u.removeBackup = true;
        return 20;
    }
    Progress(u, UPDT_STAGE_PATCH, 100);
    return 0;
}

// A relocation that cannot be completed: what it (and the migration copy) changed is undone
// first, then the flash goes back. When the volume or the migration copy cannot be put
// back, the flash is left new too, and the record and the backup are kept for the next run.
int FailRelocation(Update &u)
{
    VLOG_ERR("Fail to move/extract hda1 and packages!!");
    if (UPDTUndoRecordedSteps() != 0 ||
        (!u.stageFolder.empty() &&
         UPDTUndoPlacement(VolumeHostPath().c_str(), u.stageFolder.c_str(), ".") != 0)) {
        KeepBackup(u);
        return 26;
    }
    RollBack(u);
    u.removeBackup = true;
    return 26;
}

// Step 15: the archives are staged on the volume, the migration copy is made, then the
// archives are put in place. Until the record goes, a put-back undoes all three.
int Relocate(Update &u)
{
    char stage[64] = "";
    if (StopAsked("before the system archive is placed") ||
        UPDTStageHda1AndPackages(".", VolumeHostPath().c_str(), &u.patch, u.opt.fDecompress,
                                 stage, sizeof(stage)) != 0)
        return FailRelocation(u);
    u.stageFolder = stage;
    UPDTMigrationBackup();
    if (StopAsked("before the archives are placed") ||
        UPDTPlaceStaged(VolumeHostPath().c_str(), stage) != 0)
        return FailRelocation(u);
    return 0;
}

// The point of no return: the flash is written and verified, the archives and the migration
// copy are in place. The record goes (synced) before anything that follows, so that no
// later run puts the old flash back under the new system; then what was kept to go back.
bool Commit(Update &u)
{
    if (UPDTClearFlashRecord() != 0) {
        KeepBackup(u);
        return false;
    }
    if (!u.stageFolder.empty()) {
        UPDTFinishPlacement(VolumeHostPath().c_str(), u.stageFolder.c_str(), ".");
        UPDTFinishMigrationBackup();
    }
    return true;
}

bool SyncFileSystem(const std::string &path)
{
    vlib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Ok() && syncfs(fd.Get()) == 0)
        return true;
    VLOG_ERR("fail to sync %s [%m]", path.c_str());
    return false;
}

// What the run wrote is on disk before it is announced: the system's file system (the
// converted settings) and the volume the archives were placed on.
bool SyncWritten(const Update &u)
{
    bool ok = SyncFileSystem(vlib::rooted("/"));
    if (!gfGroupUpdate && !u.opt.fRollbackVolume)
        ok = SyncFileSystem(VolumeHostPath()) && ok;
    return ok;
}

// Steps 14 to 18: relocation, migration backup, conversion.
int CopyPhase(Update &u)
{
    Progress(u, UPDT_STAGE_COPY, 0);
    if (!gfGroupUpdate && !u.opt.fRollbackVolume) {
        int code = Relocate(u);
        if (code != 0)
            return code;
    }
    // From here on a signal is held until the run ends: the flash and the archives are in
    // place, and the conversion is not left half done.
    if (!Commit(u))
        return 20;
    u.removeBackup = true;
    u.placed = true;
    if (!gfNetInstall && !gfGroupUpdate) {
        CONFIGUPDATEINFO info;
        memset(&info, 0, sizeof(info));
        if (ConfigUpdateGetOrigInfo(vlib::rooted("/etc.defaults/VERSION").c_str(), "all",
                                    &info) != 0)
            return 0;
        int converted = ConfigUpdateRunSteps((uint32_t)info.buildnumber, CONFIG_UPDATE_ALL,
                                             u.pUpdateTable);
        if (converted == CONFIG_UPDATE_UNDECIDED) {
            // Not a failing step: the conversion cannot be made whole, by this run or another.
            UPDTSetExtraMessage(kConversionLostMessage);
            return 20;
        }
        if (converted != 0)
            VLOG_ERR("faile to do config update");
    }
    Progress(u, UPDT_STAGE_COPY, 100);
    // The update is in place whatever the sync gives; it is only not announced unsynced.
    if (!SyncWritten(u))
        return 0;
    Progress(u, UPDT_STAGE_RESULT, 0);
    VLOG(LOG_INFO, "%s", kCongratulation);
    UPDTWriteUpdateLog(kCongratulation);
    return 0;
}

// Steps 2 to 18; every failure returns its exit code.
int UpdatePhases(Update &u, const char *szProgram, bool bantam)
{
    if (EnterPatchDir(szProgram) != 0)
        return bantam && RecordStands(u) ? Unsettled(u, "the patch directory cannot be entered")
                                         : 3;
    Progress(u, UPDT_STAGE_ANALYSIS, 10);
    int settled = SettleEarlierRun(u, bantam);
    if (settled != 0)
        return settled;
    if (!gfGroupUpdate && !u.opt.fRollbackVolume) {
        int code = UPDTAnalyze(gfNetInstall, &u.patch);
        if (code != 0) {
            VLOG_ERR("fail to analyze, error = %d, %s", code, ErrorKey(code));
            return code;
        }
        Progress(u, UPDT_STAGE_ANALYSIS, 100);
    }
    if (!ReserveMtdBuffer(u)) {
        SetRebootMessage();
        return 23;
    }
    if (StopAsked("before the flash phase"))
        return 20;
    Progress(u, UPDT_STAGE_PATCH, 0);
    int code = FlashPhase(u, bantam);
    if (code != 0)
        return code;
    return CopyPhase(u);
}

// The record of the write goes first: a backup is never removed while a record points at it.
// A record that cannot be removed fails the run with 20, whatever it was to end with.
void RemoveBackup(Update &u)
{
    std::string backup = std::string(gszPatchDir) + "/" + UPDT_BACKUP_DIR;
    if (!gszPatchDir[0] || backup.size() >= 4096)
        return;
    if (!u.rollbackFailed && UPDTClearFlashRecord() != 0) {
        KeepBackup(u);
        u.code = 20;
    }
    if (u.rollbackFailed) {
        VLOG_ERR("the flash was not restored; its old contents are kept in %s", backup.c_str());
        return;
    }
    if (UPDTRemoveBackup() != 0)
        VLOG_ERR("fail to remove %s [%d]", backup.c_str(), -1);
}

// Steps 4 to 6 of the end sequence. A run that succeeds leaves no message of an earlier
// one that failed ("Do not restart the system" is no longer true).
int Finish(Update &u)
{
    if (u.code == 0 && UPDTClearExtraMessage() != 0)
        VLOG_ERR("fail to clear the message of an earlier update");
    if (u.code != 0) {
        char szText[128];
        snprintf(szText, sizeof(szText), "Failed to accomplish the update! (errno = %d)", u.code);
        VLOG_ERR("%s", szText);
        UPDTWriteUpdateLog(szText);
    }
    UPDTSetProgress(u.stage, -u.code);
    return u.code;
}

// A run that completed an earlier write and then fails ends with the flash new under the old
// system, whatever its own roll-back did: the record stays for the next run, and the user is
// told.
void SayFlashCompleted(Update &u)
{
    std::string text = "An earlier update";
    if (!u.forward.target.empty())
        text += " to version " + u.forward.target;
    text += " was cut off while it wrote the flash; its write was completed from this patch, "
            "and then this update failed: the flash holds the new images while the system is "
            "still the old one.";
    if (!KeepForwardRecord(u))
        text += " The record of it could not be kept.";
    text += " Do not restart the system: run the update again to complete it.";
    UPDTSetExtraMessage(text.c_str());
}

// The codes the exit table gives for a run that changed the flash.
bool ChangedFlashCode(int code)
{
    return code == 15 || code == 20 || code == 26;
}

int EndSequence(Update &u)
{
    if (u.removeBackup || u.rollbackFailed)
        RemoveBackup(u);
    // A run that completed an earlier write and failed before its point of no return leaves
    // the flash new under the old system; past it, the system is new too.
    bool forwardOnly = u.completedForward && u.code != 0 && !u.placed;
    if (forwardOnly && !u.rollbackFailed) {
        // A refusal after the write was completed does not end with the code of an untouched
        // flash.
        if (!ChangedFlashCode(u.code))
            u.code = 20;
        HoldSystemPartition(u);
        SayFlashCompleted(u);
    }
    // Whether the flash is left neither old nor new: then no message tells the user to
    // restart the system.
    bool unsettled = u.unsettled || u.rollbackFailed || forwardOnly || RecordStands(u);
    ReleaseSystemPartition(u);
    if (PlatKcallMtdBuffer(0) != 0) {
        int err = errno;
        VLOG_ERR("fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
        if (err != ENOSYS && unsettled && u.code != 0) {
            VLOG_ERR("the flash is not in order: its message stays");
        } else if (err != ENOSYS) {
            SetRebootMessage();
            u.code = 23;
        }
    }
    free(u.pFis);
    u.pFis = nullptr;
    if (fchdir(u.startDir) != 0)
        u.code = 2;
    close(u.startDir);
    return Finish(u);
}

void SetUpBantam()
{
    strcpy(gszDevMtdPartition, "/dev/mtd5");
    UPDTLoadBantamLayout();
    VLOG(LOG_INFO, "This is bantam, gszDevMtdPartition=[%s]", gszDevMtdPartition);
}

int UpdateRun(const UPDT_OPTIONS &opt, const char *szProgram, int modelFlag,
              const CONFIGUPDATESTEP *pUpdateTable)
{
    Update u{opt, pUpdateTable};
    bool bantam = modelFlag == 0;
    if (bantam)
        SetUpBantam();
    u.startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (u.startDir < 0) {
        VLOG_ERR("fail to open current directory. errno=%d, %s", errno, strerror(errno));
        u.code = bantam && RecordStands(u)
                     ? Unsettled(u, "the folder the program started in cannot be opened")
                     : 1;
        ReleaseSystemPartition(u);
        return Finish(u);
    }
    u.code = UpdatePhases(u, szProgram, bantam);
    return EndSequence(u);
}

// While an update runs, SIGTERM, SIGHUP and SIGINT ask it to stop at its next safe point
// instead of ending it wherever it is.
int UpdateMode(const UPDT_OPTIONS &opt, const char *szProgram, int modelFlag,
               const CONFIGUPDATESTEP *pUpdateTable)
{
    UPDTSignalsHold();
    int code = UpdateRun(opt, szProgram, modelFlag, pUpdateTable);
    UPDTSignalsRelease();
    return code;
}

constexpr const char *kRunLock = "/tmp/lock/lock_updater";

// One updater at a time: an exclusive flock on a lock file of the superuser's, held until
// the run returns; -1 when another run holds it or the file cannot be trusted.
int TakeRunLock()
{
    std::string path = vlib::rooted(kRunLock);
    if (VLIBCFileLockCheckDir() != 0)
        return -1;
    std::string dir = path.substr(0, path.rfind('/'));
    int fd = vlib::WalkOpenBelow(dir.c_str(), "lock_updater", O_RDWR | O_CREAT, 0600,
                                 vlib::kWalkOurs);
    if (fd < 0) {
        VLOG_ERR("the lock file %s is not a file of this system", path.c_str());
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// fLocked: the run lock is held; without it nothing of the running update is touched (its
// progress record, its log).
int RunUpdater(int argc, char *argv[], const CONFIGUPDATESTEP *pUpdateTable,
               const CONFIGUPDATESTEP *pMigrateTable, bool fLocked);

// Whether the command line asks only for the usage lines or for the configuration mode:
// neither touches what an update changes, so neither waits for the run lock.
bool NeedsNoRunLock(int argc, char *argv[])
{
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    int savedErr = opterr;
    opterr = 0;
    optind = 0;
    bool help = false, config = false, other = false;
    for (int opt; !help && (opt = getopt(argc, args.data(), UPDT_OPTION_STRING)) != -1;) {
        help = opt == 'h';
        config = config || opt == 'c';
        other = other || opt == 'd' || opt == '?' || opt == ':';
    }
    optind = 0;
    opterr = savedErr;
    return help || (config && !other);
}

}  // namespace

int UPDTMain(int argc, char *argv[], const CONFIGUPDATESTEP *pUpdateTable,
             const CONFIGUPDATESTEP *pMigrateTable)
{
    int lock = TakeRunLock();
    if (lock < 0 && argc > 0 && NeedsNoRunLock(argc, argv))
        return RunUpdater(argc, argv, pUpdateTable, pMigrateTable, false);
    if (lock < 0) {
        // Nothing of the running update is touched: no progress record, no log truncation.
        const char *szText = "Another update is running or the update lock cannot be taken; "
                             "nothing was done";
        fprintf(stderr, "updater: %s (%s)\n", szText, kRunLock);
        VLOG_ERR("%s (%s)", szText, kRunLock);
        UPDTWriteUpdateLog(szText);
        return UPDT_EXIT_APPLY_LOCK;
    }
    int code = RunUpdater(argc, argv, pUpdateTable, pMigrateTable, true);
    close(lock);
    return code;
}

namespace {

int RunUpdater(int argc, char *argv[], const CONFIGUPDATESTEP *pUpdateTable,
               const CONFIGUPDATESTEP *pMigrateTable, bool fLocked)
{
    int modelFlag = VELMModelFlagGet();
    VLOG(LOG_INFO, "Start of the updater...");
    if (fLocked) {
        UPDTSetProgress(UPDT_STAGE_ANALYSIS, 0);
        UPDTTruncateUpdateLog();
        UPDTWriteUpdateLog("Start of the update...");
    }

    strcpy(gszVolumePath, "/volume1");
    gszPatchDir[0] = '\0';
    gszDevMtdPartition[0] = '\0';
    gfGroupUpdate = 0;
    UPDT_OPTIONS opt;
    int parsed = UPDTParseOptions(argc, argv, &opt);
    if (parsed < 0)
        return -1;
    if (parsed > 0) {
        VLIBBannerPrint();
        UPDTPrintUsage();
        return 0;
    }
    gfNetInstall = access(vlib::rooted("/initrd").c_str(), F_OK) != 0 ? 1 : 0;

    if (opt.fDiskCheck)
        return DiskCheck();
    if (opt.fConfigMode)
        return ConfigMode(opt, pUpdateTable, pMigrateTable);
    return UpdateMode(opt, argc > 0 ? argv[0] : nullptr, modelFlag, pUpdateTable);
}

}  // namespace
