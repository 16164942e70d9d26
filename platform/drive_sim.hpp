// The simulated drive behind a regular file that stands for a disk.
#ifndef PLATFORM_DRIVE_SIM_HPP
#define PLATFORM_DRIVE_SIM_HPP

#include <stdint.h>

#include <string>

namespace platsim {

/* The ATA registers of one command as an interface sends them. */
struct AtaTaskFile {
    uint8_t command = 0, feature = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, count = 0;
    bool lbaMidHighGiven = false;  // only the SCSI pass-through carries them
};

/* What the drive did with a command: the data it returned (count × 512 bytes) and the
 * sector-count register afterwards; aborted when the command failed. */
struct AtaOutcome {
    bool aborted = false;
    std::string data;
    uint8_t countOut = 0;
};

/* The drive of the regular file fd: its folder under the root ("/simdrive/<name>"),
 * empty when the file stands for no simulated drive. */
std::string DriveFolder(int fd);

/* Runs one ATA command on the drive whose folder is given. */
AtaOutcome DriveAtaCommand(const std::string &folder, const AtaTaskFile &tf);

/* The failure the drive's "fail" file sets for a command: 0 none, else 1 (aborted), 2 (the
 * SCSI host reports an error), 3 (the SCSI driver reports an error). "identity" stands for
 * the kernel's identify request (command 0). */
int DriveFailure(const std::string &folder, uint8_t command, uint8_t feature, bool identity = false);

/* Reads a 512-byte block file of the drive; false when missing. Short files are padded. */
bool DriveBlockRead(const std::string &folder, const char *name, std::string &block);

/* Appends "REQUEST<TAB>BYTES<TAB>RESULT" to the drive's journal. */
void DriveJournal(const std::string &folder, const char *request, const void *bytes, size_t size,
                  const std::string &result);

/* Answers a request on the simulated drive of the regular file fd; -1 with errno. */
int DriveSimulate(int fd, unsigned long request, void *pArg);

}  // namespace platsim

#endif
