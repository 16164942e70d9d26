// Pieces shared by the share record, the share database and the look-ups.
#ifndef VELM_SHARES_SHARE_INT_HPP
#define VELM_SHARES_SHARE_INT_HPP

#include <stddef.h>

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "velm/share.h"

namespace velm {

/* Buffer of the upper-cased share name that keys the database; longer names are
 * refused, never cut. */
constexpr size_t kShareKeyMax = 492;
/* Buffer of a section name read from a header line. */
constexpr size_t kSectionNameMax = 495;
/* The named lock of the share database and smb.conf. */
constexpr unsigned kLockSmb = 0x40;

/* The database key of a share name: the UTF-8 upper-cased name (without its NUL);
 * false with the error record set (0xC300 too long). */
bool ShareKey(const char *szName, std::string &key);

/* A value that cannot break a line of smb.conf: no line feed, no carriage return, and,
 * unless it is written between double quotes, no backslash at its end (a line
 * continuation). NULL counts as safe. */
bool ShareValueIsSafe(const char *szValue, bool quoted = false);
/* 1 when the name is one of the reserved sections (global, home, printers) in any case. */
bool ShareNameIsReserved(const char *szName);
/* What every stored record must be, whatever smb.conf held: its comment, path and lists
 * are all safe (nothing written back can add a line) and its name is no reserved
 * section's; else false with 0x0D00 or 0x1200. A share read from smb.conf is stored as it
 * stands (its path outside a volume, say): the rules of what may be set are not its. */
bool ShareRecordIsStorable(const VELMSHARE &share);
/* What a share may be set to: a storable record whose path passes SharePathLineOk, no
 * list entry holding a double quote, '%', a blank or tab at either end or a run of them,
 * and a name without a run of blanks; else false with 0x0D00 or 0x1200. */
bool ShareRecordIsWritable(const VELMSHARE &share);
/* Whether the file server reads a comment written as it stands (testparm: white space at
 * its ends dropped, a run of it folded into its first, a backslash at its end joining the
 * next line, the double quotes kept) as the very text this library reads back (which drops
 * one pair of double quotes around it). */
bool ShareCommentIsHeld(const char *szComment);
/* The comment's value in smb.conf: as it stands; a stored one the file server cannot hold
 * (ShareCommentIsHeld) between double quotes, so that this library reads it back whole. */
std::string ShareCommentToConf(const char *szComment);
/* A record's comma list as smb.conf's list line: every entry holding a blank, a tab or
 * ';' (which the file server splits at, as at ',') between double quotes. */
std::string ShareListToConf(const char *szList);
/* A list line of smb.conf as a record's comma list: split at the commas outside double
 * quotes, the quotes dropped, each entry's blanks as the file server reads them (a run
 * folded, none at the ends); an entry holding a comma (no account name does) is
 * dropped. */
std::string ShareListFromConf(const char *szText);
/* Why a share section of smb.conf cannot be stored, from the code its failed store set,
 * when the fault is the section's own text: a value that breaks a line or no path
 * (0x0D00), a name that is no share name (0x1200), repeats an earlier one (0x1300), is
 * too long (0xC300) or no UTF-8 (0x8000), a relative path (0x9A00). NULL for any other
 * code: the system failed (a cache, a lock, memory, the database), not the section. */
const char *ShareSectionFault(int code);

/* What the lists of shares read from smb.conf are resolved with: the group and user caches
 * and the domain state, opened and read by the first share that needs them and kept for
 * the next, so that a build opens the caches and reads smb.conf once, not once a share
 * (nine cache files opened a share, each checked whole, and [global] read three times). */
struct ShareLists {
    PVELMGROUPDB pGroup = nullptr;
    PVELMUSERDB pUser = nullptr;
    UserDomainNames domain;
    ShareLists() = default;
    ShareLists(const ShareLists &) = delete;
    ShareLists &operator=(const ShareLists &) = delete;
    ~ShareLists();
};
/* ShareAllocFromConf and ShareDBSetOne with the caller's ShareLists. */
PVELMSHARE ShareFromConf(const char *szName, const VLIB_SZHASH *pSection, ShareLists &lists);
int ShareDBStoreSection(PVELMSHAREDB pDb, const VLIB_SZLIST *pLines, const VLIB_SZHASH *pKeys,
                        const char *szName, int secType, ShareLists &lists);

/* How the file server reads a boolean setting: 1 true, 0 false, -1 not a boolean. */
int ShareBoolParse(const char *szValue);

/* The item list holds the item (whole comma-separated items compared exactly). */
bool ShareListHasItem(const char *szList, std::string_view item);

/* The share lock (lock_smb) held shared for the life of the holder. */
class ShareLock {
public:
    explicit ShareLock(bool exclusive = false);
    ~ShareLock();
    ShareLock(const ShareLock &) = delete;
    ShareLock &operator=(const ShareLock &) = delete;
    bool Held() const { return held_; }
    /* 0, or -1 with 0x0500. */
    int Release();

private:
    bool held_ = false;
};

/* Holds an open share database and closes it. */
struct ShareDBHolder {
    PVELMSHAREDB p = nullptr;
    ~ShareDBHolder()
    {
        if (p)
            VELMShareDBClose(p);
    }
};

/* A model capability of the factory defaults, asked once per process (once again after
 * the defaults are reset): the whole value, read into 8 bytes, is "yes" in any case. */
struct CapabilityCache {
    int value = -1;
    unsigned generation = 0;
};
bool CapabilityYes(const char *szKey, CapabilityCache &cache);

/* Longest path of a share folder. */
constexpr size_t kSharePathMax = 4095;
/* A path that names one folder inside a volume in one spelling: absolute, at most
 * kSharePathMax bytes, no empty, "." or ".." component, no component beginning or ending
 * with a blank, no control byte, and a first component that is a volume's name
 * ("volume1", "volume1.snap_2", "volumeX1", "volumeUSB1", "volumeSATA1", "volumeSATA"),
 * numbers without leading zeros. Compared by component, never by prefix. */
bool VolumePathIsClean(const char *szPath);
/* A path that the file server reads back as written on smb.conf's path line: a clean
 * volume path without '%' (a macro the server expands on every connection), without a
 * double quote (it drops those at the value's ends: "/volume1/a\"" serves /volume1/a)
 * and without a run of blanks (which it folds into one). */
bool SharePathLineOk(const char *szPath);

/* Kinds of a share path: on an eSATA volume ("/volumeSATA" ...), and the whole of a USB
 * volume (under "/volumeUSB" and equal to its volume's root). */
bool SharePathIsOnESATA(const char *szPath);
bool SharePathIsWholeUSBVolume(const char *szPath);

/* The yes/no keys of a share section that carry status bits and FTP flags. */
struct ShareKeyBit {
    const char *key;
    unsigned bit;
};
extern const ShareKeyBit kShareStatusKeys[6];
extern const ShareKeyBit kShareFtpKeys[3];

/* After the share database could not be opened: 0x0900, or 0x4000 kept when the build
 * failed on a section of smb.conf that cannot be stored (its log line names the section),
 * so that the administrator learns what to mend. */
void ShareDBOpenFailed();

/* The share lock taken shared and the database opened (rebuilt first when stale), for
 * one read; both let go when it goes. Open: false with 0x0400, 0x0900 or 0x4000 set. */
class ShareReadSession {
public:
    bool Open();
    PVELMSHAREDB Db() const { return db_.p; }

private:
    ShareLock lock_;
    ShareDBHolder db_;
};

/* The main database file and its source, under the system root. */
std::string ShareDBPath();
std::string SmbConfPath();
/* Clears the sync time of an open database, so that its next open check rebuilds it
 * from smb.conf: after a failed regeneration the database may hold a change that
 * smb.conf does not. */
void ShareDBSyncTimeClear(VLIB_BDB *pDb);
/* Stores smb.conf's modification time as the sync time of an open database, which then
 * counts as current: for a database put back to what smb.conf holds, with states that
 * smb.conf could not be told. 0 / -1 (the error record kept). */
int ShareDBSyncTimeKeep(VLIB_BDB *pDb);
/* Records in an open database that it reflects the smb.conf of st: its whole-second time
 * as the sync time, and beside it what any other change moves, even in the same second
 * (the file's device, inode, size and time to the nanosecond). 0 / -1. */
int ShareDBConfStamp(VLIB_BDB *pDb, const struct stat &st);
/* The meta key that marks a database key two sections of smb.conf fold to ("[straße]"
 * and "[STRASSE]"): neither is handed out under it, and smb.conf, which holds both, is not
 * regenerated while it stands. */
std::string ShareKeyTwiceMark(const std::string &key);
constexpr const char kShareKeyTwicePrefix[] = "#VELM@TWICE@";
/* 1 the database key is marked so, 0 not, -1. */
int ShareKeyIsTwice(VLIB_BDB *pDb, const std::string &key);
/* 1 the database reflects the smb.conf of st, 0 it does not (or says nothing), -1. */
int ShareDBConfIsCurrent(VLIB_BDB *pDb, const struct stat &st);
/* The stored value's size: 4 bytes, the 52-byte fixed part of the stored record and its
 * strings. */
constexpr size_t kPackHead = 56;
constexpr size_t kPackRecordHead = 52;

}  // namespace velm

#endif
