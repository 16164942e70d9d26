// A simulated flash under a sandbox root: one file per MTD device, a FIS directory of
// the board's six partitions in the last one, and the files of the simulated flash
// (erase block size, flash size, offsets, journal, faults) in "/simflash".
#ifndef VELM_TEST_FLASHSIM_HPP
#define VELM_TEST_FLASHSIM_HPP

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace velmtest {

struct SimFlashPart {
    std::string name;   // FIS name; the part's index N gives its device "/dev/mtdN"
    uint32_t offset;    // flash address
    uint32_t size;      // bytes, whole erase blocks
    uint32_t datalen;   // bytes of data written by the builder, 0xFF after them
};

struct SimFlashLayout {
    uint32_t eraseSize;
    uint32_t flashSize;
    std::vector<SimFlashPart> parts;
};

/* "RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory" on
 * /dev/mtd0 to /dev/mtd5, erase blocks of 4 KiB. */
SimFlashLayout DefaultSimFlashLayout();

/* Builds the devices, the FIS directory (in the device of "FIS Directory", when the
 * layout has it) and the settings under root. Each partition holds
 * SimFlashPattern(name, datalen) and 0xFF after it. */
void BuildSimFlash(const std::string &root, const SimFlashLayout &layout = DefaultSimFlashLayout());

/* Deterministic bytes for a seed: test images and partition contents. */
std::string SimFlashPattern(const std::string &seed, size_t length);

/* One stored FIS record, as bytes (big-endian words) and decoded. */
struct SimFisRecord {
    std::string name;
    uint32_t flashBase;
    uint32_t size;
    uint32_t dataLength;
};
std::string EncodeFisRecord(const SimFisRecord &rec);
/* The records of a device up to the first erased one (or its end). */
std::vector<SimFisRecord> ReadSimFis(const std::string &root, int device = 5);

/* The bytes of "/dev/mtdN". */
std::string ReadSimDevice(const std::string &root, int device);
/* The recorded flash address of "/dev/mtdN" (-1 when none). */
long long SimDeviceOffset(const std::string &root, int device);

/* The whole chip ("/simflash/chip"): every byte of the flash, whichever window covers it. */
std::string ReadSimChip(const std::string &root);

/* The chip and its FIS directory as they stand, to check a run against later. */
struct SimChipState {
    std::string chip;
    std::vector<SimFisRecord> fis;
};
SimChipState SnapshotSimChip(const std::string &root, int fisDevice = 5);

/* The check after a run, read through the windows of the final FIS directory on the one
 * chip: every record of before.fis is still there, the records lie apart inside the flash,
 * and each partition holds, byte for byte, either its old bytes (its old data at its new
 * place, the rest erased, or the whole old partition where its record did not change) or
 * the image given for it in images (by FIS name; its length as the record's data length,
 * the rest erased). The directory's own partition is checked only for its records.
 * "" when all holds, else what does not. */
std::string CheckSimChip(const std::string &root, const SimChipState &before,
                         const std::map<std::string, std::string> &images = {}, int fisDevice = 5);

/* The start of the board after a cut: as the kernel does at boot, each window is laid again
 * from the FIS records on the chip (the Nth record gives /dev/mtdN its offset and size, as
 * the builder numbers them), whatever window a cut-off run had moved, every device unlocked,
 * and each device file shows its window's bytes. */
void SimFlashRestart(const std::string &root, int fisDevice = 5);

/* The journal's lines ("device<TAB>request<TAB>args<TAB>result"), and emptying it. */
std::vector<std::string> SimFlashJournal(const std::string &root);
void SimFlashClearJournal(const std::string &root);

/* Appends a fault line: "fail REQUEST DEVICE N ERRNO" or "corrupt DEVICE N". */
void SimFlashAddFault(const std::string &root, const std::string &line);

/* Answers of the simulated kernel call 405 for an argument (0: success, else errno). */
void SimKernelAnswer405(const std::string &root, int arg, int err);

}  // namespace velmtest

#endif
