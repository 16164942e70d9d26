// Helpers shared by the flash phase's files.
#ifndef UPDT_FLASH_INT_HPP
#define UPDT_FLASH_INT_HPP

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "system_paths.hpp"
#include "updt/flash.h"
#include "vlib/log.h"

// "%s(%d): " with the function and line.
#define FLASH_LOG(fmt, ...) VLIBCLog(LOG_ERR, "%s(%d): " fmt, __func__, __LINE__, ##__VA_ARGS__)
// "%s:%d(%s) " with the source file, line and function.
#define FLASH_LOG_AT(fmt, ...) \
    VLIBCLog(LOG_ERR, "%s:%d(%s) " fmt, VLIB_SRC_FILE, __LINE__, __func__, ##__VA_ARGS__)

namespace updtflash {

// Command lines built by the flash phase must fit this; a longer one is refused, never cut.
inline constexpr size_t kCmdMax = 4096;

// Paths go into command lines in single quotes, so '$', backquotes and quotes stay literal.
using updt::ShellQuote;

// False (with a log line) when the command line does not fit kCmdMax.
bool CommandFits(const std::string &cmd, const char *szFunc, int lineNo);

// Runs a command line that fits kCmdMax (logged as given), its standard error going to the log
// line by line rather than to the updater's own (dd's transfer counts); true when it exits 0.
bool ExecuteLogged(const std::string &cmd, const char *szFunc, int lineNo);

// The host path of a device path of the tables ("/dev/mtd1"), or of one already rooted.
std::string RootedDevice(const char *szDev);

// A file of the patch directory (the current directory) as /proc/<pid>/fd/N of a descriptor
// opened without following a link ("" with errno when it is missing or not a regular file);
// the path of the backup copy of a partition
// ("mtd_<name>" in the backup folder in hand, as /proc/<pid>/fd/N; "" when it has none).
std::string PatchPath(const std::string &name);
std::string BackupPath(const std::string &partName);

// Record name as text (the stored 16 bytes need not end in NUL).
std::string FisName(const FIS_DIR_ENTRY &rec);

// 'P' 60 + 40 x done / total, written when it differs from the last one written here;
// ResetProgress forgets that one (the start of a write phase).
void WriteProgress();
void ResetProgress();

// Erase blocks holding n bytes, rounded up.
uint32_t BlocksFor(uint64_t n, uint32_t ebs);

// The backup folder's absolute path (for logs and the record of a write under way).
std::string BackupDir();

// The backup folder "v@sgoi" of the patch directory (the current directory), reached only by
// descriptor: a folder of this system's, never a link, each file in it opened once without
// following a link and handed on as /proc/<pid>/fd/N. BackupMake removes an earlier folder of
// ours (a name this system did not make is refused), makes it anew (0700) and syncs the patch
// directory; BackupOpen takes the folder that stands at dir (an earlier run's). BackupCopy gives
// the path of one file in it ("mtd_<partition>", "complete"), made empty when create is set, or
// "" (logged) when it is missing or not a regular file of ours. BackupRemove takes away the
// files this system wrote there and the folder, and syncs the patch directory; BackupClose
// forgets the descriptors.
bool BackupMake();
bool BackupOpen(const std::string &dir);
std::string BackupCopy(const std::string &file, bool create);
int BackupDirFd();
bool BackupRemove();
void BackupClose();
// The file that marks a backup complete; it holds the digest of every copy.
inline constexpr const char *kBackupMarker = "complete";

// SHA-256, as 64 lower-case hexadecimal digits.
class Sha256 {
public:
    Sha256();
    void Update(const void *pData, size_t cb);
    std::string Hex();  // ends the digest

private:
    void Block(const unsigned char *p);
    uint32_t h_[8];
    uint64_t bytes_ = 0;
    unsigned char buf_[64];
    size_t fill_ = 0;
};
std::string Sha256Hex(std::string_view bytes);

// One copy of a complete backup as its marker lists it.
struct KeptCopy {
    std::string name;  // the partition's name in its FIS record
    uint32_t size;
    std::string digest;
};
// The marker's text for the copies, and the copies its text lists (false: not a marker).
std::string ManifestText(const std::vector<KeptCopy> &copies);
bool ParseManifest(std::string_view text, std::vector<KeptCopy> &copies);
// The copy of a partition listed in the manifest, or null.
const KeptCopy *FindCopy(const std::vector<KeptCopy> &copies, const std::string &name);
// The manifest of the backup folder in hand (read and parsed), and its digest.
bool ReadManifest(std::vector<KeptCopy> &copies, std::string *pDigest);
// True when the copy of that name in the backup folder holds size bytes whose digest is the
// listed one; logged under szFunc otherwise.
bool CopyIntact(const KeptCopy &copy, const char *szFunc);

// The durable record that this board's flash is being written: where the backup of the flash
// before the write is (its folder and its manifest's digest), which partitions the write
// planned and the images it writes there, the installed version it started from, and what
// the run went on to change that a put-back must undo (the stage folder on the volume, the
// migration copy). Written and synced before the flash is first changed; removed once the
// update can no longer go back. In a network installation it lies on the system partition
// (mounted on "/tmpRoot"), not on the installer's own root.
struct PlannedImage {
    std::string name;  // the partition's name in its FIS record
    uint32_t start, size, datalen;
    std::string digest;  // of the image's datalen bytes
};
struct FlashRecord {
    std::string backupDir;
    std::string manifestDigest;
    std::vector<std::string> parts;
    std::vector<PlannedImage> images;
    // The partitions the write only moves, each with the digest of the old data it writes at
    // its planned place: what completes the write when the backup is gone.
    std::vector<PlannedImage> moved;
    std::string installed, target;  // "4.0.1.3700": the system the run began on, the patch
    std::string placedVolume;  // the volume the run began to place the system archive on
    std::string stage;         // its folder on that volume
    bool migration = false;    // the migration copy was begun
};
std::string FlashRecordPath();
// 1 with the record, 0 when there is none, -1 when one stands there but cannot be read.
int ReadFlashRecord(FlashRecord &rec);
bool WriteFlashRecord(const FlashRecord &rec);
// Changes the record of the write under way, durably; true also when there is none.
template <typename F>
bool NoteInRecord(F change)
{
    FlashRecord rec;
    int found = ReadFlashRecord(rec);
    if (found <= 0)
        return found == 0;
    change(rec);
    return WriteFlashRecord(rec);
}
// The installed system's version and the patch's ("4.1.2.3810"), "" when unreadable.
std::string InstalledVersion();
std::string PatchVersion();
// SHA-256 of the first length bytes of a file; false when it holds fewer.
bool FileDigest(const std::string &path, uint64_t length, std::string &digest);

// fsync of a descriptor, of a folder (or file) by path, and of the folder holding a path.
bool SyncFd(int fd);
bool SyncPath(const std::string &path);
bool SyncParent(const std::string &path);
// Writes text as dir/name through a synced temporary file renamed over it, then syncs dir.
bool WriteDurable(int dirFd, const std::string &name, std::string_view text);

// The chunk of read-backs other than the write path's own: whole erase blocks, 64 KiB at least.
size_t ReadBackChunk();
// True when the first length bytes of two files or devices read the same.
bool SameBytes(const std::string &a, const std::string &b, uint32_t length);
// Puts a copy back onto a device: unlock, erase, write (with dd in blocks of ddBlock, or in
// this process when ddBlock is 0), read back and compare the first length bytes, up to three
// attempts; false (logged under szFunc) when the device never reads back as the copy.
bool RestoreVerified(const std::string &copy, const std::string &dev, uint32_t length,
                     int ddBlock, const char *szFunc);
// Writes length bytes of source onto a device that was erased, then reads them back:
// false when either fails (no progress records).
bool WriteAndCompare(const std::string &source, const std::string &dev, int64_t length,
                     const char *szFunc);

// The records of a FIS directory (a device or a copy of one); false when it cannot be read.
bool ReadFisRecords(const std::string &path, std::vector<FIS_DIR_ENTRY> &out);
// True when two extents of the flash share a byte (an empty one shares none).
bool ExtentsOverlap(uint32_t startA, uint32_t sizeA, uint32_t startB, uint32_t sizeB);
// False, with a log line, when two records overlap or one ends beyond flashEnd.
bool FisRecordsSound(const FIS_DIR_ENTRY *pFis, int count, uint64_t flashEnd);
// The end of the flash: the end of the FIS directory's own partition (0 without one).
uint64_t FlashEnd(const FIS_DIR_ENTRY *pFis, int count);
// False, with a log line, when a planned row's extent is not on erase blocks, leaves the
// flash, meets a record the plan neither writes nor moves, or meets another planned row's
// extent.
bool PlanFitsTheFlash(const PATCHINFO *pRows, int count, const FIS_DIR_ENTRY *pFis, int fisCount,
                      uint64_t flashEnd);

// UPDTCopyFile without the progress records (logged under szFunc).
int CopyWithoutProgress(const std::string &src, const std::string &dst, int64_t length,
                        const char *szFunc);

// A record as it should stand in the directory.
struct FisTarget {
    std::string name;
    uint32_t start, size, datalen;
};
// Rewrites the records that differ from their targets, one request each, in an order in
// which no record ever overlaps another; -1 (logged under szFunc) when one fails.
int ApplyFisRecords(const std::vector<FisTarget> &targets, const char *szFunc);

}  // namespace updtflash

#endif
