// Internal helpers of the RAID family.
#ifndef VELM_RAID_INT_HPP
#define VELM_RAID_INT_HPP

#include <unistd.h>

#include <string>
#include <vector>

#include "velm/raid.h"

namespace velm {

/* N of "/dev/mdN": "/dev/md" followed by decimal digits and nothing else. */
bool RaidPathNumber(const char *szPath, int &number);

/* An array path argument: false with 0x0D00 for null, or logged with 0xBE00 for a path
 * not of the form "/dev/mdN". */
bool RaidPathArg(const char *szPath, int &number);

/* One md request through the stand-in layer: 0, or -1 with 0x0600 when the array is not
 * active (no log line) or 0x8000 (logged with what). */
int RaidMdRequest(int fd, unsigned long request, void *pArg, const char *szWhat);

/* The array a change is made to, or null (logged) when it cannot be read. */
RAID_INFO *RaidReadForChange(const char *szPath);

/* The level bit of an md level number; false for a level without one. */
bool RaidLevelBit(int mdLevel, RAID_LEVEL_BIT &bit);

/* The names in dir that begin with prefix, in byte order. A missing folder has none (and
 * sets *pMissing when given); false (errno set) when it cannot be listed for another reason. */
bool RaidListNames(const std::string &dir, const char *szPrefix, std::vector<std::string> &names,
                   bool *pMissing = nullptr);

/* The member folders ("dev-...") of array /dev/md<mdNum>, in byte order. An array that is
 * active has its member folder: one missing lists no members only for an array that is not
 * (any more). False (logged, 0x8000) when they cannot be listed. */
bool RaidMemberNames(const char *szPath, int mdNum, std::vector<std::string> &names);

/* The rooted sysfs entry "/sys/block/md<N>/md/<entry>". */
std::string RaidSysfsPath(int mdNum, const char *szEntry);

/* The first line of a sysfs entry (at most cbBuf - 1 characters) without its line end.
 * 0, or -1 with 0x0900 (cannot be opened) or 0x0A00 (nothing read), logged. */
int RaidSysfsLineRead(const char *szPath, char *szBuf, int cbBuf);

/* The array's sync action: 0 idle, 1 frozen, 2 reshape, 3 resync, 4 check, 5 repair,
 * 6 recover; -1 for other text, a negative number or an unreadable entry. */
int RaidSyncActionGet(int mdNum);

/* A member status other than faulty, error or not a member. */
bool RaidDiskStatusIsHealthy(int status);

/* The major number of the partitionable md driver from the rooted /proc/devices, read
 * once per process (-1 when it has none). Reset forgets it (tests). */
int RaidMdpMajor();
void RaidMdpMajorReset();

/* Reads an md examine text ("mdadm -E") into the record: 1 when it holds a super
 * block's "Version" line, 0 when not, -1 for a malformed version or device role. */
int RaidExamineParse(const std::string &text, RAID_SUPERBLOCK *pSb);

/* Erases the md super block of every partition of /proc/partitions that carries the UUID
 * (removable disks left alone). False when one could not be examined or erased, or the
 * list could not be read: a super block left may assemble the array again. */
bool RaidSuperblocksClean(const RAID_INFO *pInfo, const char *szUUID);

/* Whether a failed read of an array listed a moment ago only means that it went away
 * (not of the form, no device node, not active), rather than that it could not be read. */
bool RaidReadVanished(int code);

/* A descriptor closed when the holder goes. */
struct RaidFd {
    int fd = -1;
    explicit RaidFd(int f) : fd(f) {}
    ~RaidFd()
    {
        if (fd >= 0)
            close(fd);
    }
    RaidFd(const RaidFd &) = delete;
    RaidFd &operator=(const RaidFd &) = delete;
};

/* One run of /sbin/mdadm (at its rooted path) with these arguments, no shell between.
 * Standard output and error go to outFd, or to the null device when outFd is -1.
 * exitCode is the program's exit status, -1 when it could not run or was killed; raw
 * is the wait status. */
struct RaidRunResult {
    int exitCode = -1;
    int raw = -1;
    bool Ok() const { return exitCode == 0; }
};
RaidRunResult RaidMdadm(const std::vector<std::string> &args, int outFd = -1);

/* The command as it reads in the log: "/sbin/mdadm ARG ...". */
std::string RaidMdadmText(const std::vector<std::string> &args);

}  // namespace velm

#endif
