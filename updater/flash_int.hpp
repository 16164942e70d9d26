// Helpers shared by the flash phase's files.
#ifndef UPDT_FLASH_INT_HPP
#define UPDT_FLASH_INT_HPP

#include <stdint.h>

#include <string>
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

// The host path of a device path of the tables ("/dev/mtd1"), or of one already rooted.
std::string RootedDevice(const char *szDev);

// "%s/%s" of the patch directory and name; "%s/%s/mtd_%s" of the backup of a partition.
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

// The backup folder, and the mark that says every copy in it was read back and checked.
std::string BackupDir();
std::string BackupMarker();

// The records of a FIS directory (a device or a copy of one); false when it cannot be read.
bool ReadFisRecords(const std::string &path, std::vector<FIS_DIR_ENTRY> &out);
// True when two extents of the flash share a byte (an empty one shares none).
bool ExtentsOverlap(uint32_t startA, uint32_t sizeA, uint32_t startB, uint32_t sizeB);
// False, with a log line, when two records overlap or one ends beyond flashEnd.
bool FisRecordsSound(const FIS_DIR_ENTRY *pFis, int count, uint64_t flashEnd);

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
