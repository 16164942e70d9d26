// Pieces shared by the domain join and leave: the tools and files of a join, the checks
// on every value that reaches a configuration file or a tool's arguments.
#ifndef VELM_SHARES_WINS_JOIN_INT_HPP
#define VELM_SHARES_WINS_JOIN_INT_HPP

#include <memory>
#include <string>
#include <vector>

#include "group/nsswitch_int.hpp"
#include "velm/wins.h"
#include "vlib/changeset.h"
#include "vlib/filelock.hpp"
#include "vlib/lockdir.hpp"
#include "vlib/szhash.h"
#include "wins_int.hpp"

namespace velm {

constexpr const char *kNmblookup = "/usr/velm/bin/nmblookup";
constexpr const char *kKinit = "/usr/velm/sbin/kinit";
constexpr const char *kSyncDcTime = "/usr/velm/bin/velmsyncdctime";
constexpr const char *kDcTest = "/usr/velm/bin/velmdctest";
constexpr const char *kSambaScript = "/usr/velm/etc/rc.d/S80samba.sh";
constexpr const char *kSmbAds = "/usr/velm/etc/smb.ads";
constexpr const char *kKrb5Conf = "/etc/krb5.conf";
constexpr const char *kSmbInfoConf = "/usr/velm/etc/smbinfo.conf";

/* Messages of the state file. */
constexpr const char *kErrSystem = "Error System.";
constexpr const char *kErrWorkgroup = "Invalid workgroup name.";

/* No control character (a line end would start a new line of a configuration file). */
bool JoinTextClean(const char *szText);
/* A realm: letters, digits, '.', '-' and ':', not empty, not starting with '-'. */
bool JoinRealmValid(const char *szRealm);
/* A controller list: comma-separated entries of the realm's characters and '*', empty
 * entries allowed, none starting with '-'. */
bool JoinHostListValid(const char *szList);
/* The controller list as a join uses it: a list holding a control character is refused
 * (false, 0x0D00); an entry that cannot be a controller (a blank, '_', a leading '-' ...)
 * is logged and left out, so that it never reaches a file or a command line. */
bool JoinHostListUsable(const char *szList, std::string &out);
/* The record with its controller list made usable as above (the list must be terminated). */
bool JoinRecordUsable(const VELMWINJOIN &in, VELMWINJOIN &out);
/* A NetBIOS name or workgroup: not empty, no control character, none of the characters
 * the leave refuses in a workgroup, not starting with '-' (it would read as an option),
 * no blank at either end and no run of blanks (the file server would read another name). */
bool JoinNetbiosNameValid(const char *szName);
/* The characters a workgroup may not hold, in the order of the leave's test. */
extern const char kWorkgroupBadChars[];

/* The account of the domain tools: not like an option, no control character, and no '%',
 * which the join tool reads as the start of the password ("-U user%password"), so that
 * the text after it would stand on a command line. */
bool JoinUserValid(const char *szUser);

/* Every text field of the record ends within its size. */
bool JoinRecordTerminated(const VELMWINJOIN &join);

/* The entries of a controller list that name one controller: entries holding '*' (with
 * bareStarOnly, only the entries "*") skipped, a colon and what follows it cut, empty
 * ones dropped. */
std::vector<std::string> ControllerEntries(const char *szList, bool bareStarOnly = false);

/* A string map of the library held for a scope. */
struct HashFree {
    void operator()(VLIB_SZHASH *p) const { VLIBCSzHashFree(p); }
};
using HashPtr = std::unique_ptr<VLIB_SZHASH, HashFree>;
/* Sets a key of the held map, which may move. false when memory runs out. */
bool HashSet(HashPtr &hash, const char *szKey, const char *szValue);
/* Reads a section of a sectioned file into a new map (null with the error record set). */
HashPtr SectionRead(const std::string &file, const char *szSection);

/* The inner steps of a join (VELMWinJoin1). */
/* The ADS attempt: realm, controllers, NetBIOS name, Kerberos login, join tool and
 * [global]. 0 joined, -1 given up (the NT4 attempt follows). */
int WINIAdsJoin(VELMWINJOIN &join);
/* The "Realm" of "adsinfo" (a line "Realm: X"); "" when it cannot be read or is no
 * realm. */
std::string AdsInfoRealm();
/* Logs when the DNS name of the appliance in the realm resolves to an address that none
 * of its interfaces holds; never stops the join. */
void CheckDNSHostConflict(const VELMWINJOIN &join);
/* Ends running domain list builders and removes the temporary lists and databases they
 * leave half made; the lists and databases in place stay. */
void WINIDomainListBuildersStop();
/* Runs the "dirsvs" plugins of a membership change. */
void WINIDirSvsPluginNotify(const char *szOldName, const char *szOldSid, bool wasMember,
                            bool haveOldSid);

/* Opens a file of a tool's output for writing, truncated or appended; -1. */
int ToolOutputFile(const std::string &path, bool append);

/* The journal of a join or leave, beside smb.conf; the change holds the directory lock
 * (kLockDirectory) that guards its files for its whole run. */
constexpr const char *kJoinJournal = "/usr/velm/etc/.join.journal";
/* What a made join or leave still has to do after its commit (a file of the change, removed
 * once done): the next join or leave finishes a change cut off after its commit. */
constexpr const char *kJoinFinish = "/usr/velm/etc/.join.finish";

/* lock_smb: the file service's settings are rewritten under it. */
constexpr unsigned kLockSmbSettings = 0x40;

/* Named locks (bits of the table) held exclusively for the holder's life, waited for as the
 * directory lock is; a join, which holds them, takes them again at no cost. */
class JoinFileLock : public vlib::NamedLocks {
public:
    explicit JoinFileLock(unsigned bits) : NamedLocks(bits, kLockDirectoryTimeout) {}
};

/* The join's records of its state (VELM_WIN_STATE_FILE) and of the domain ("domain_info")
 * are rewritten under a lock file of their own: a join refused the directory lock still
 * records its failure, beside the join that holds it. */
class JoinRecordsLock : public vlib::NamedFlock {
public:
    JoinRecordsLock() : NamedFlock("/tmp/lock/lock_winrecords", "join records") {}
};

/* The change of the join or leave running in this process, null when none runs: its steps
 * write their files through it, so that a failed join or leave puts every one back. */
VLIB_CHANGE_SET *JoinChanges();
/* The running change of a join or leave, put back unless made. */
class JoinChange {
public:
    JoinChange() = default;
    ~JoinChange() { Abort(); }
    JoinChange(const JoinChange &) = delete;
    JoinChange &operator=(const JoinChange &) = delete;
    /* Takes the domain lock and starts the change (putting back one cut off earlier). */
    bool Begin();
    /* Makes it: -1 when it could not be recorded, and then it is put back. */
    int Commit();
    /* Puts every file back; -1 when one could not be (the next Begin finishes it). */
    int Abort();
};
/* A write of the running change failed: the change is put back whole and takes no more
 * files, so the join goes no further. */
bool JoinChangesFailed();
void JoinChangesFailedSet();
/* Replaces a whole file of a join: as part of the running change, else alone. 0 / -1. */
int JoinFileWrite(const std::string &path, const std::string &text);
/* Runs a domain tool and writes what it printed on its standard output to the file as
 * JoinFileWrite does, when it exits 0; a tool that fails leaves the file empty, as its
 * redirected output would, never a part of its answer. The tool's status, or -1 when it
 * could not be run or the file not written. */
int ToolOutputInto(const std::vector<std::string> &argv, const std::string &path);

}  // namespace velm

#endif
